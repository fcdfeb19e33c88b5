// The sibling libraries' calls, shared by the converter (which loads the
// libraries by name from the program folder and looks the functions up) and
// the libraries themselves. Texts are the program's narrow texts (UTF-8),
// zero-terminated; nothing is kept after a call returns, except the
// powered-by text. Every call returns 0 on success and never lets an
// exception out.
#ifndef LEAFWRIGHT_SIBLINGS_SIBLING_API_H
#define LEAFWRIGHT_SIBLINGS_SIBLING_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LW_SIBLING_EXPORT __attribute__((visibility("default")))

// libLoomwork.so ("Loomwork.dll"): the publication's main movie.

// Keeps the text shown in the reader's about box. Always 0.
LW_SIBLING_EXPORT int setPoweredbyString(const char* text);
// Writes the reader movie for 3D page flipping (work) or scrolling (work2).
// moviePath is the output folder followed by the document's base name and
// ".swf"; the movie is written as main.swf in that folder, which is what the
// viewer opens. pageWidth and pageHeight are in points, background a Windows
// colour value (0x00BBGGRR). setting.xml must already be in the folder.
// 0 on success, -1 on failure.
LW_SIBLING_EXPORT int work(const char* moviePath, int pageWidth, int pageHeight, uint32_t background);
LW_SIBLING_EXPORT int work2(const char* moviePath, int pageWidth, int pageHeight, uint32_t background);

// libPackage.so ("Package.dll"): one executable holding the publication.

// Zips the tree of outputFolder into zipPath, then writes exePath: the
// package stub program, the archive and a trailer. Runs to completion; the
// caller may delete zipPath when it returns. 0 on success, -1 on failure.
LW_SIBLING_EXPORT int DoPackage(const char* outputFolder, const char* zipPath, const char* exePath);

typedef int (*LoomworkSetPoweredbyStringFn)(const char*);
typedef int (*LoomworkWorkFn)(const char*, int, int, uint32_t);
typedef int (*PackageDoPackageFn)(const char*, const char*, const char*);

#ifdef __cplusplus
}
#endif

#endif
