/*
 * Cuts the document's path out of the raw command line, searching an upper-cased copy but slicing
 * the original.
 */
#include "app/core/command_line.h"

BOOL ExtractCommandLineDocument(const char* commandLine, CString* document) {
  const CString line = commandLine ? commandLine : "";
  CString upper = line;
  upper.MakeUpper();
  const int at = upper.Find(".EXE");
  if (at < 0) return FALSE;
  CString text = line.Mid(at + 4);
  text.Remove('"');
  text.Trim();
  *document = text;
  return TRUE;
}
