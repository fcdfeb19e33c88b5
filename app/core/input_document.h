// What the input file is, by its content rather than its name: the
// converter opens only word-processing documents (Word's binary and XML
// formats, RTF and OpenDocument text) and refuses anything else at once,
// before the word processor is started for it.
#pragma once

#include <string>

enum class InputKind {
  kWordBinary,     // an OLE2 compound file with a WordDocument stream (.doc, .dot)
  kWordXml,        // an Office Open XML package with a word/ part (.docx, .docm, .dotx)
  kWordXml2003,    // a Word 2003 XML document
  kRtf,            // "{\rtf"
  kOpenDocument,   // an OpenDocument text package or flat XML (.odt, .ott, .fodt)
  kProtected,      // a Word document protected by a password
  kEmpty,          // a file of no bytes
  kMissing,        // no such file, or not a file that can be read
  kOther,          // anything else
};

// The kind of the file at path. Reads only the few parts it needs; any
// damage it meets makes the file kOther, never a failure of its own.
InputKind SniffInputDocument(const std::string& path);

// The same for bytes held in memory (for tests and the fuzz target).
InputKind SniffInputBytes(const std::string& bytes);
