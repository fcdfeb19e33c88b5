#include "app/core/clipboard_picture.h"

#include <cstring>

#include "platform/com/clipboard.h"
#include "platform/com/global_memory.h"
#include "platform/core/files.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/objects.h"
#include "platform/metafile/recorder.h"
#include "platform/metafile/win_metafile.h"

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;

// Closes the recording and lets the metafile handle go; whether the file
// is there afterwards.
bool FinishMetafile(HDC dc, LPCSTR path) {
  if (HMETAFILE done = CloseMetaFile(dc)) DeleteMetaFile(done);
  return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

BOOL SaveClipboardPicture(LPCSTR path, int cx, int cy, float* width, float* height) {
  if (!path || std::strlen(path) > kMaxPicturePath) return FALSE;
  cx /= 3;
  cy /= 3;

  // The file of an earlier page must not stand in for this one.
  DeleteFileA(path);
  HDC dc = CreateMetaFileA(path);
  if (!dc) return FALSE;

  if (!IsClipboardFormatAvailable(CF_METAFILEPICT)) {
    FinishMetafile(dc, path);
    return FALSE;
  }
  if (!OpenClipboard(nullptr)) {
    FinishMetafile(dc, path);
    return FALSE;
  }
  HANDLE data = GetClipboardData(CF_METAFILEPICT);
  const auto* picture = data ? static_cast<const METAFILEPICT*>(GlobalLock(data)) : nullptr;
  if (!picture) {
    if (data) GlobalUnlock(data);
    EmptyClipboard();
    CloseClipboard();
    FinishMetafile(dc, path);
    return FALSE;
  }

  SaveDC(dc);
  SetMapMode(dc, picture->mm);
  // The box takes the picture's aspect; a box or picture without a size
  // keeps the box as it is.
  if (cx > 0 && cy > 0 && picture->xExt > 0 && picture->yExt > 0) {
    const float boxAspect = static_cast<float>(cx) / static_cast<float>(cy);
    const float pictureAspect = static_cast<float>(picture->xExt) / static_cast<float>(picture->yExt);
    if (boxAspect > pictureAspect) {
      cx = static_cast<int>(static_cast<float>(cy) * pictureAspect + 0.5f);
    } else {
      cy = static_cast<int>(static_cast<float>(cx) / pictureAspect + 0.5f);
    }
  }
  HBRUSH white = CreateSolidBrush(kWhite);
  const RECT box{0, 0, cx, cy};
  FillRect(dc, &box, white);
  SetViewportExtEx(dc, cx, cy, nullptr);
  SetViewportOrgEx(dc, 0, 0, nullptr);
  PlayMetaFile(dc, picture->hMF);
  const float pictureWidth = static_cast<float>(picture->xExt);
  const float pictureHeight = static_cast<float>(picture->yExt);

  RestoreDC(dc, -1);
  GlobalUnlock(data);
  EmptyClipboard();
  CloseClipboard();
  const bool written = FinishMetafile(dc, path);
  DeleteObject(white);
  if (!written) return FALSE;
  if (width) *width = pictureWidth;
  if (height) *height = pictureHeight;
  return TRUE;
}
