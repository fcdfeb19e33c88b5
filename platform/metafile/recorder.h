// Recording device contexts and the drawing calls.
//
// CreateEnhMetaFile and CreateMetaFile give a device context whose state
// changes (made through the GDI calls of platform/gdi) and drawing calls
// (declared here) are written as records; CloseEnhMetaFile and CloseMetaFile
// finish the metafile. Objects are written when they are first selected.
// On any other device context the drawing calls draw nothing (the contexts
// of this port have no pixels); they move the current position where GDI
// would and succeed.
//
// PlayMetaFile into a Windows-metafile recording context copies the records
// with their object indexes renumbered into the recorder's table (objects
// the played metafile leaves behind are deleted at its end); on any other
// context it plays the state and object records.
#pragma once

#include "platform/metafile/emf_records.h"
#include "platform/metafile/wmf_records.h"

// ---------------------------------------------------------------------------
// Recording

// ref: the reference device (the screen when null). path: the file written
// when the metafile is closed (memory only when null). frame: the picture
// frame in 0.01 mm (taken from the drawing's bounds when null).
// description: "application\0picture\0\0" (UTF-8) or null.
HDC CreateEnhMetaFileA(HDC ref, LPCSTR path, const RECT* frame, LPCSTR description);
HENHMETAFILE CloseEnhMetaFile(HDC dc);
HDC CreateMetaFileA(LPCSTR path);
HMETAFILE CloseMetaFile(HDC dc);
BOOL PlayMetaFile(HDC dc, HMETAFILE mf);

// ---------------------------------------------------------------------------
// Drawing

BOOL LineTo(HDC dc, int x, int y);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
BOOL Polyline(HDC dc, const POINT* pts, int count);
BOOL PolylineTo(HDC dc, const POINT* pts, DWORD count);
BOOL Polygon(HDC dc, const POINT* pts, int count);
BOOL PolyPolygon(HDC dc, const POINT* pts, const INT* counts, int polygons);
BOOL PolyBezier(HDC dc, const POINT* pts, DWORD count);
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx);
// Program text (UTF-8), recorded as UTF-16.
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const INT* dx);
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count);
int StretchDIBits(HDC dc, int x_dest, int y_dest, int cx_dest, int cy_dest, int x_src, int y_src, int cx_src,
                  int cy_src, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
// Fills with the brush (records the brush's selection, a pattern blit and
// the selection of the previous brush).
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL GdiComment(HDC dc, UINT size, const BYTE* data);
