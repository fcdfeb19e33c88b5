// The font cache: a small table of fonts with their files' stamps, used
// least recently first out, under one lock. Fonts handed out shared carry a
// count of their users and outlive their place in the table until the last
// user gives them back.
#include "swfwriter/tags/font_cache.h"

#include <sys/stat.h>

#include <cstring>
#include <mutex>

namespace {

// What tells one state of a file from another.
struct file_stamp {
  dev_t dev;
  ino_t ino;
  off_t size;
  struct timespec mtime;
  struct timespec ctime;
};

bool get_stamp(const char *path, file_stamp *stamp) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  memset(stamp, 0, sizeof *stamp);
  stamp->dev = st.st_dev;
  stamp->ino = st.st_ino;
  stamp->size = st.st_size;
  stamp->mtime = st.st_mtim;
  stamp->ctime = st.st_ctim;
  return true;
}

bool same_stamp(const file_stamp &a, const file_stamp &b) {
  return a.dev == b.dev && a.ino == b.ino && a.size == b.size &&
         a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec &&
         a.ctime.tv_sec == b.ctime.tv_sec && a.ctime.tv_nsec == b.ctime.tv_nsec;
}

// A font with the number of its shared users; `cached` while the table
// holds it.
struct shared_font {
  SWFFONT *font;
  int users;
  bool cached;
  shared_font *next;
};

struct cache_entry {
  char *path;  // null for a free slot
  int index;   // the face in the file
  file_stamp stamp;
  shared_font *held;
  size_t bytes;
  unsigned long long lastUse;
};

std::mutex g_lock;
cache_entry g_entries[SWF_FONT_CACHE_MAX_FONTS];
// Every font handed out shared and not yet given back, and every font of
// the table.
shared_font *g_fonts = nullptr;
unsigned long long g_clock = 0;
unsigned long g_hits = 0;
unsigned long g_loads = 0;

// What a font holds, roughly: its records and arrays and its glyph shapes.
size_t font_bytes(const SWFFONT *font) {
  const size_t n = font->numchars > 0 ? (size_t)font->numchars : 0;
  size_t bytes = sizeof(SWFFONT);
  if (font->name) bytes += strlen(font->name) + 1;
  if (font->layout)
    bytes += sizeof(SWFLAYOUT) + n * sizeof(SRECT) +
             font->layout->kerningcount * sizeof(SWFKERNING);
  if (font->glyph2ascii) bytes += n * sizeof(U16);
  if (font->ascii2glyph && font->maxascii > 0) bytes += (size_t)font->maxascii * sizeof(int);
  if (font->face2glyph && font->numfaceglyphs > 0) bytes += (size_t)font->numfaceglyphs * sizeof(int);
  if (font->glyphs) {
    bytes += n * sizeof(SWFGLYPH);
    for (size_t i = 0; i < n; i++) {
      const SHAPE *s = font->glyphs[i].shape;
      if (s) bytes += sizeof(SHAPE) + (s->bitlen + 7) / 8;
    }
  }
  if (font->glyphnames) {
    bytes += n * sizeof(char *);
    for (size_t i = 0; i < n; i++)
      if (font->glyphnames[i]) bytes += strlen(font->glyphnames[i]) + 1;
  }
  return bytes;
}

shared_font *new_shared(SWFFONT *font, bool cached) {
  shared_font *s = (shared_font *)mem_calloc(sizeof(shared_font));
  s->font = font;
  s->cached = cached;
  s->next = g_fonts;
  g_fonts = s;
  return s;
}

// Frees a font that neither the table nor a user holds any more.
void free_if_unused(shared_font *s) {
  if (s->cached || s->users > 0) return;
  for (shared_font **link = &g_fonts; *link; link = &(*link)->next) {
    if (*link != s) continue;
    *link = s->next;
    break;
  }
  swf_FontFree(s->font);
  mem_free(s);
}

void drop_entry(cache_entry *e) {
  e->held->cached = false;
  free_if_unused(e->held);
  mem_free(e->path);
  memset(e, 0, sizeof *e);
}

cache_entry *find_entry(const char *path, int index) {
  for (cache_entry &e : g_entries)
    if (e.path && e.index == index && !strcmp(e.path, path)) return &e;
  return nullptr;
}

size_t held_bytes() {
  size_t bytes = 0;
  for (const cache_entry &e : g_entries)
    if (e.path) bytes += e.bytes;
  return bytes;
}

// The least recently used entry; null when the table is empty.
cache_entry *oldest_entry() {
  cache_entry *oldest = nullptr;
  for (cache_entry &e : g_entries)
    if (e.path && (!oldest || e.lastUse < oldest->lastUse)) oldest = &e;
  return oldest;
}

// Takes over `font` as the font of path in the state `stamp`; the lock is
// held. Returns its record, or null when the font is too large to keep (it is
// then neither kept nor freed).
shared_font *insert_font(const char *path, int index, const file_stamp &stamp, SWFFONT *font) {
  const size_t bytes = font_bytes(font);
  // An older state of the file, or the same one loaded meanwhile by another
  // thread, gives way.
  if (cache_entry *e = find_entry(path, index)) drop_entry(e);
  if (bytes > SWF_FONT_CACHE_MAX_BYTES) return nullptr;
  while (held_bytes() + bytes > SWF_FONT_CACHE_MAX_BYTES) drop_entry(oldest_entry());
  cache_entry *slot = nullptr;
  for (cache_entry &e : g_entries)
    if (!e.path) {
      slot = &e;
      break;
    }
  if (!slot) {
    slot = oldest_entry();
    drop_entry(slot);
  }
  const size_t len = strlen(path) + 1;
  slot->path = (char *)mem_alloc(len);
  memcpy(slot->path, path, len);
  slot->index = index;
  slot->stamp = stamp;
  slot->held = new_shared(font, true);
  slot->bytes = bytes;
  slot->lastUse = ++g_clock;
  return slot->held;
}

// The cached font of `path` when the file is as it was when loaded; counts
// the hit. The lock is held.
shared_font *cached_font(const char *path, int index, const file_stamp &stamp) {
  cache_entry *e = find_entry(path, index);
  if (!e || !same_stamp(e->stamp, stamp)) return nullptr;
  e->lastUse = ++g_clock;
  g_hits++;
  return e->held;
}

}  // namespace

SWFFONT *swf_FontCacheLoad(const char *path, swf_font_loader load, int index) {
  if (!path || !load) return nullptr;
  file_stamp before;
  const bool stamped = get_stamp(path, &before);
  if (stamped) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (shared_font *s = cached_font(path, index, before)) return swf_FontClone(s->font);
  }
  // Loaded without the lock: another thread may load another file meanwhile.
  SWFFONT *font = load(path, index);
  std::lock_guard<std::mutex> guard(g_lock);
  g_loads++;
  if (!font) {
    // A file that no longer loads keeps no older font either.
    if (cache_entry *e = find_entry(path, index)) drop_entry(e);
    return nullptr;
  }
  // Kept only when the file stayed the same while it was read.
  file_stamp after;
  if (stamped && get_stamp(path, &after) && same_stamp(before, after)) {
    SWFFONT *copy = swf_FontClone(font);
    if (!insert_font(path, index, before, copy)) swf_FontFree(copy);
  }
  return font;
}

const SWFFONT *swf_FontCacheAcquire(const char *path, swf_font_loader load, int index) {
  if (!path || !load) return nullptr;
  file_stamp before;
  const bool stamped = get_stamp(path, &before);
  if (stamped) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (shared_font *s = cached_font(path, index, before)) {
      s->users++;
      return s->font;
    }
  }
  SWFFONT *font = load(path, index);
  std::lock_guard<std::mutex> guard(g_lock);
  g_loads++;
  if (!font) {
    if (cache_entry *e = find_entry(path, index)) drop_entry(e);
    return nullptr;
  }
  file_stamp after;
  shared_font *s = nullptr;
  if (stamped && get_stamp(path, &after) && same_stamp(before, after))
    s = insert_font(path, index, before, font);
  // A font the table does not keep lives as long as its user.
  if (!s) s = new_shared(font, false);
  s->users++;
  return s->font;
}

void swf_FontCacheRelease(const SWFFONT *font) {
  if (!font) return;
  std::lock_guard<std::mutex> guard(g_lock);
  for (shared_font *s = g_fonts; s; s = s->next) {
    if (s->font != font) continue;
    if (s->users > 0) s->users--;
    free_if_unused(s);
    return;
  }
}

void swf_FontCacheGetStats(SWFFONTCACHESTATS *stats) {
  if (!stats) return;
  std::lock_guard<std::mutex> guard(g_lock);
  memset(stats, 0, sizeof *stats);
  for (const cache_entry &e : g_entries)
    if (e.path) stats->fonts++;
  for (const shared_font *s = g_fonts; s; s = s->next) stats->users += s->users;
  stats->bytes = held_bytes();
  stats->hits = g_hits;
  stats->loads = g_loads;
}

void swf_FontCacheReset(void) {
  std::lock_guard<std::mutex> guard(g_lock);
  for (cache_entry &e : g_entries)
    if (e.path) drop_entry(&e);
  g_clock = 0;
  g_hits = 0;
  g_loads = 0;
}
