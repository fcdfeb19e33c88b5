// The font cache: fonts loaded from files, kept for the whole process.
//
// Every page has its own device, and each device loads the fonts it needs
// anew; turning every glyph of a face into a shape is the dearest step of a
// page. The cache keeps the fonts of the files loaded last and hands out
// copies of them, or the fonts themselves to users that only read them (a
// page's device, which keeps the glyphs it draws apart). An entry belongs to a path together with the file's
// identity (device and inode), size and change times, so a file that is
// rewritten is loaded again. It holds at most SWF_FONT_CACHE_MAX_FONTS fonts
// and about SWF_FONT_CACHE_MAX_BYTES of them; the least recently used go
// first. A file that fails to load is not kept. Every function may be called
// from any thread.
#ifndef LEAFWRIGHT_SWFWRITER_TAGS_FONT_CACHE_H
#define LEAFWRIGHT_SWFWRITER_TAGS_FONT_CACHE_H

#include <cstddef>

#include "swfwriter/tags/font.h"

// Room for a few families in their four styles each and the symbol fonts;
// the byte bound keeps large faces (a few megabytes of shapes each) in check.
enum { SWF_FONT_CACHE_MAX_FONTS = 16 };
constexpr size_t SWF_FONT_CACHE_MAX_BYTES = (size_t)64 << 20;

// Makes a font of a file; null when it cannot.
typedef SWFFONT *(*swf_font_loader)(const char *path, int index);

// A font of the caller's own (free with swf_FontFree): a copy of the cached
// font of `path` when the file has not changed since, else what `load`
// makes of the file, a copy of which is kept. Null when `load` gives null
// (nothing is kept then).
SWFFONT *swf_FontCacheLoad(const char *path, swf_font_loader load, int index = 0);

// The font of `path` itself, shared: the caller only reads it and gives it
// back with swf_FontCacheRelease. It is the cached font when the file has
// not changed since it was loaded, else what `load` makes of the file (kept
// in the cache when the file stays the same while it is read). A font the
// cache drops meanwhile lives on until its last user gives it back. Null
// when `load` gives null.
const SWFFONT *swf_FontCacheAcquire(const char *path, swf_font_loader load, int index = 0);
// Gives back a font of swf_FontCacheAcquire; null is ignored.
void swf_FontCacheRelease(const SWFFONT *font);

typedef struct SWFFONTCACHESTATS {
  int fonts;            // fonts held
  size_t bytes;         // their approximate size
  unsigned long hits;   // loads answered from the cache
  unsigned long loads;  // loads that read the file
  int users;            // shared fonts not given back yet
} SWFFONTCACHESTATS;

void swf_FontCacheGetStats(SWFFONTCACHESTATS *stats);

// Drops every font and sets the counts back to zero (for tests); shared
// fonts still in use stay until they are given back.
void swf_FontCacheReset(void);

#endif
