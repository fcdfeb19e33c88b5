/*
 * Calls the two helper libraries and saves JPEG pictures. CallLoomwork and PackageOutput each load
 * their DLL from the program folder, look up the export by name, pass it writable text copies and
 * unload the DLL again, reporting whether the call took place apart from what it returned.
 * SaveThumbnail builds on SaveJpeg and separates an unreadable picture from a file that could not
 * be written.
 */
#include "app/core/sibling_calls.h"

#include <errno.h>

#include <memory>
#include <string>
#include <vector>

#include "pageconv/util/encoder.h"
#include "platform/core/files.h"
#include "platform/core/module.h"
#include "platform/core/temp_folder.h"
#include "platform/gdiplus/image.h"
#include "siblings/sibling_api.h"

namespace {

// Texts go to the libraries as writable copies, whose changes are discarded.
std::vector<char> Buffer(const CString& text) {
  // The extra 1 takes in the terminating zero, which the libraries need to find the end of the
  // text.
  return std::vector<char>(text.GetString(), text.GetString() + text.GetLength() + 1);
}

// The private temporary folder with its trailing separator; empty when it
// cannot be had.
CString TempFolder() {
  std::vector<char> buffer(4096);
  const DWORD n = GetTempPathA(static_cast<DWORD>(buffer.size()), buffer.data());
  // With too small a buffer the return value is the size needed, not a length, so a value of 4096
  // or more means the buffer holds no usable path.
  if (n == 0 || n >= buffer.size()) return CString();
  return CString(std::string(buffer.data(), n));
}

}  // namespace

int CallLoomwork(const CString& programFolder, BOOL flip3d, const CString& moviePath, int width, int height,
                 COLORREF background, bool* called) {
  // -1 stands when the library or its export is missing; since work may return any int, callers
  // need called to tell the cases apart.
  int result = -1;
  if (called) *called = false;
  // The name is appended directly, so programFolder must end with a separator.
  HMODULE library = LoadLibraryA((programFolder + "Loomwork.dll").GetString());
  if (!library) return result;
  if (auto setPoweredby = reinterpret_cast<LoomworkSetPoweredbyStringFn>(GetProcAddress(library, "setPoweredbyString"))) {
    std::vector<char> text = Buffer(kPoweredByText);
    setPoweredby(text.data());
  }
  // Looked up after the text was set, so that the text is in place when the work function runs.
  if (auto work = reinterpret_cast<LoomworkWorkFn>(GetProcAddress(library, flip3d ? "work" : "work2"))) {
    std::vector<char> path = Buffer(moviePath);
    result = work(path.data(), width, height, background);
    if (called) *called = true;
  }
  FreeLibrary(library);
  return result;
}

bool PackageOutput(const CString& programFolder, const CString& outputDir, const CString& baseName, int* result) {
  const CString temp = TempFolder();
  if (temp.IsEmpty()) return false;
  HMODULE library = LoadLibraryA((programFolder + "Package.dll").GetString());
  if (!library) return false;
  const CString archive = temp + "package.zip";
  CString executable;
  // No separator is put in, so outputDir must bring its own: "C:\out\" and "book" give
  // "C:\out\book.exe".
  executable.Format("%s%s.exe", outputDir.GetString(), baseName.GetString());
  bool called = false;
  if (auto doPackage = reinterpret_cast<PackageDoPackageFn>(GetProcAddress(library, "DoPackage"))) {
    std::vector<char> folder = Buffer(outputDir), zip = Buffer(archive), exe = Buffer(executable);
    const int packaged = doPackage(folder.data(), zip.data(), exe.data());
    if (result) *result = packaged;
    // The archive is only an intermediate file and is removed whatever DoPackage returned.
    DeleteFileA(archive.GetString());
    called = true;
  }
  FreeLibrary(library);
  // True means that DoPackage ran, not that it succeeded; its own verdict is in result, which
  // stays untouched when this is false.
  return called;
}

BOOL SaveJpeg(Gdiplus::Image* image, const CString& path) {
  if (!image) return FALSE;
  CLSID encoder{};
  // A negative index means no JPEG encoder was found, and encoder then holds no usable class id.
  if (GetEncoderClsid(u"image/jpeg", &encoder) < 0) return FALSE;
  const std::u16string name = path.ToUtf16();
  return image->Save(name.c_str(), &encoder, nullptr) == Gdiplus::Ok ? TRUE : FALSE;
}

BOOL SaveThumbnail(const CString& pictureFile, const CString& jpegPath, int* writeError) {
  if (writeError) *writeError = 0;
  const std::u16string name = pictureFile.ToUtf16();
  auto bitmap = std::make_unique<Gdiplus::Bitmap>(name.c_str(), FALSE);
  if (bitmap->GetLastStatus() != Gdiplus::Ok || bitmap->GetWidth() == 0 || bitmap->GetHeight() == 0) return FALSE;
  // Cleared so that an error left by an earlier call is not reported as the reason this save
  // failed.
  errno = 0;
  if (SaveJpeg(bitmap.get(), jpegPath)) return TRUE;
  // The picture was there: the file could not be written (a full disk).
  if (writeError && bitmap->GetLastStatus() == Gdiplus::Win32Error) *writeError = errno != 0 ? errno : EIO;
  return FALSE;
}
