// The document named on Leafwright's command line. The platform hands the
// program a command line shaped as on Windows: the program's path with
// ".exe", in quotes, then the arguments. The document is everything after
// the first ".EXE" (any case), with every double quote removed and the
// blanks around it trimmed.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/win_types.h"

// TRUE when the command line holds ".EXE" (whether or not text follows),
// with the extracted text in *document; FALSE otherwise, *document untouched.
BOOL ExtractCommandLineDocument(const char* commandLine, CString* document);
