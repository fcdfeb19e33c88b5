// What the input file is, by its content rather than its name: the
// converter opens only word-processing documents (Word's binary formats
// from Word for Windows 1.0 on, its XML formats, RTF and OpenDocument text)
// and refuses anything else at once, before the word processor is started
// for it.
#pragma once

#include <string>

enum class InputKind {
  kWordBinary,     // an OLE2 compound file with a WordDocument stream (.doc, .dot; Word 6 on)
  kWordEarly,      // Word for Windows 1.x or 2.0 (a file of its own, not a compound file)
  kWordXml,        // an Office Open XML package with a word/ part (.docx, .docm, .dotx)
  kWordXml2003,    // a Word 2003 XML document
  kRtf,            // "{\rtf"
  kOpenDocument,   // an OpenDocument text package or flat XML (.odt, .ott, .fodt)
  kProtected,      // a Word document protected by a password
  kDamaged,        // a Word package that is broken (its zip directory cannot be read)
  kEmpty,          // a file of no bytes
  kMissing,        // no such file, or not a file that can be read
  kOther,          // anything else
};

// The kind of the file at path. Reads only the few parts it needs; any
// damage it meets makes the file kOther, never a failure of its own.
InputKind SniffInputDocument(const std::string& path);

// The same for bytes held in memory (for tests and the fuzz target).
InputKind SniffInputBytes(const std::string& bytes);
