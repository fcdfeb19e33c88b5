// The calls into the sibling libraries, loaded by name from the program
// folder and unloaded right after the call ("Loomwork.dll" is
// libLoomwork.so there, "Package.dll" libPackage.so), and the JPEG
// thumbnail writer. A missing library or function skips the step silently.
#pragma once

#include <cstdint>

#include "platform/core/cstring.h"
#include "platform/core/win_types.h"

namespace Gdiplus {
class Image;
}

inline constexpr const char* kPoweredByText = "Powered by Tamsel";

// The main movie: setPoweredbyString, then work (3D flipping) or work2
// (scrolling) with the movie path, the page size in points and the
// background colour. The entry's result, or -1 when it was not called
// (*called, when given, says whether it was).
int CallLoomwork(const CString& programFolder, BOOL flip3d, const CString& moviePath, int width, int height,
                 COLORREF background, bool* called = nullptr);

// The executable: DoPackage with the output folder, the temporary archive
// "package.zip" in the private temporary folder and the executable path
// (output folder + base name + ".exe"); the archive is deleted afterwards.
// Nothing happens when the temporary folder cannot be had. Returns whether
// DoPackage was called; *result, when given, gets its result.
bool PackageOutput(const CString& programFolder, const CString& outputDir, const CString& baseName,
                   int* result = nullptr);

// Saves an image as a JPEG file with the encoder's default quality; FALSE
// (and nothing written) when there is no JPEG encoder or the save fails.
BOOL SaveJpeg(Gdiplus::Image* image, const CString& path);

// The page's thumbnail: the body picture file rasterised and saved as JPEG.
// When the picture was read but the JPEG file could not be written,
// *writeError (when given) gets the cause (an errno value); otherwise 0.
BOOL SaveThumbnail(const CString& pictureFile, const CString& jpegPath, int* writeError = nullptr);
