// Paths of a publication: the output folder as the driver uses it, the
// folders it creates, the names taken from the input document and the
// program's own folder.
#pragma once

#include <string>

#include "platform/core/cstring.h"
#include "platform/core/win_types.h"

// The most folders CreateFolderPath tries to create (or finds) in one call.
inline constexpr int kCreateFolderAttempts = 10;

// Creates every missing folder of the path, walking back to the deepest
// existing folder and then forward again, in at most 10 creation attempts.
// TRUE when the whole path is a folder afterwards (a file in its place is
// a failure). Paths of any length.
BOOL CreateFolderPath(const CString& path);

// The output folder as every file of a publication is put in it: trailing
// white space removed and exactly one trailing separator ("/" added when it
// ends without one; several collapse to one). Empty stays empty.
CString NormaliseOutputFolder(const CString& folder);

// The folder named after a document, beside it: the path up to the last '.'
// of its file name, then "/". `*folder` is left as it was when the file
// name has no '.'; returns whether it was set.
bool OutputFolderForInput(const CString& inputFile, CString* folder);

// The chosen folder with one trailing separator added when it has none.
// Nothing else changes: blanks are part of a POSIX name.
CString FolderWithSeparator(const CString& folder);

// The input document's base name: with a folder in the path, the file name
// up to its last '.' (empty when it has none); without one, the whole text.
CString DocumentBaseName(const CString& inputFile);

// The text after the last separator (the whole text when it has none).
CString FileNameOf(const CString& path);

// The folder of a path, up to and including its last separator; empty when
// it has none.
CString FolderOf(const CString& path);

// The program's own folder with a trailing separator: the program file's
// path up to its last separator (empty when it has none).
CString GetProgramFolder();
