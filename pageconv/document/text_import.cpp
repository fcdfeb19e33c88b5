// Text and RTF files as documents: not available yet, so such a file does
// not open.

#include "pageconv/document/emf_document.h"

int CEmfDocument::ImportText(const char* /*path*/, int /*append*/, int /*isRtf*/) { return 0; }
