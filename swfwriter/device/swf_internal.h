// The swf device's own state and the operations its source files share.
//
// The device turns drawing operations into one SWF movie: swf_device.cpp
// holds the state, options, IDs and depths, pages, finish and save;
// swf_shapes.cpp the open shape, the pen, fills, gradients, clipping, lines
// and the background; swf_images.cpp bitmaps and link buttons; swf_text.cpp
// fonts and text runs; swf_stroke.cpp the stroke operation.
//
// Units: the general operations take pixels, the system's own ones (drawline,
// drawpolyline, fillpolygon, drawglyph, drawtext) twips. The pen and all shape
// records work in twips; a pixel value v becomes trunc(v * 20).
//
// Invariants kept by every operation:
// - `tag` is the last tag of the drawing order; every new tag goes directly
//   behind it (swf_inserttag), so the movie stays in drawing order.
// - A shape is open exactly when shape_id >= 0; its DefineShape3 tag is then
//   `tag`, bounds_pos is the byte position of its placeholder bounds and
//   shape_bbox the bounds of every edge written so far.
// - A text run is open exactly when text_id >= 0; its characters wait in
//   `chars` until swf_endtext writes them.
// - Every operation that writes a tag of its own first ends the open shape
//   and the open text run (swf_endshape, swf_endtext).
//
// For the stroke operation (swf_stroke.cpp): it reads disable_polygon_conversion
// and caplinewidth, ends the text run with swf_endtext, draws a filled
// outline through the device record's own `fill` slot, and otherwise draws
// SWF lines with swf_setlinecolor, swf_setlinewidth, swf_startpathshape,
// swf_stopfill and swf_drawgfxline(dev, path, 0), where path is the copy
// swf_startpathshape returns, if any, as swf_fill does.
#ifndef LEAFWRIGHT_SWFWRITER_DEVICE_SWF_INTERNAL_H
#define LEAFWRIGHT_SWFWRITER_DEVICE_SWF_INTERNAL_H

#include <cstdint>

#include "swfwriter/device/swf_device.h"
#include "swfwriter/gfx/gfx_device.h"
#include "swfwriter/gfx/gfx_types.h"
#include "swfwriter/tags/shape.h"
#include "swfwriter/tags/swf.h"

struct SWFFONT;

// A pen coordinate that means "no position": the next move is always written
// (the same value tells the shape record writer "no move").
constexpr int SWF_NO_POS = SWF_NO_MOVE;
// Open clip levels the device keeps at most.
constexpr int SWF_MAX_CLIPS = 128;
// Characters buffered in one text run.
constexpr int SWF_CHAR_BUFFER = 8192;

// Tag codes the device writes beyond those the tag library names.
enum {
  SWF_TAG_FREECHARACTER = 3,
  SWF_TAG_PROTECT = 24,
  SWF_TAG_CSMTEXTSETTINGS = 74
};

// trunc() of a double as an int; values beyond the int range are clamped and
// NaN gives 0, so no outside number can make the conversion undefined.
int swf_trunc(double v);

// One buffered character of the open text run.
struct swf_charrecord {
  int glyph;
  int fontid;
  int x;  // twips, relative to text_matrix
  int y;
  int size;  // text height in twips
  RGBA color;
};

// A loaded font; `file` is the font file it came from (null for fonts given
// as outlines through addfont). Fonts loaded from files are told apart by
// their file, never by their name. A font from a file is the font cache's
// font `shared`, which every page reads and none changes: `font` is a copy of
// its record that shares its glyphs, codes and layout and has the movie's own
// id and usage.
struct swf_fontentry {
  SWFFONT *font;
  const SWFFONT *shared;  // null for fonts of the movie's own
  char *file;
  int face_index;  // the face in the file
  // Per glyph, the character it was first drawn for when that is not the
  // code the font's table gives it (a glyph that several characters share,
  // such as an ideograph and its radical); 0 for none. Null until needed.
  U16 *drawncodes;
  swf_fontentry *next;
};

struct swf_internal {
  gfxdevice *device;

  // Options (setparameter).
  double dumpfonts;
  double ppmsubpixels;
  double jpegsubpixels;
  U8 has_links;
  int dots;
  int simpleviewer;
  int linksopennewwindow;
  int ignoredraworder;
  int drawonlyshapes;
  int frameresets;
  int linknameurl;
  int jpegquality;
  int storeallcharacters;
  int next_face_index;  // the face the next loadfont takes in its file
  // The glyph of the current font's face the next drawglyph draws (its code
  // then only names the character), when next_glyph_set.
  int next_glyph_index;
  bool next_glyph_set;
  // How drawglyph's glyphs are turned and stretched about their origin
  // (m00 m01 m10 m11 of a gfxmatrix of unit size), while glyph_turned; set
  // by "glyphmatrix", kept until set again.
  double glyph_turn[4];
  bool glyph_turned;
  int enablezlib;
  int insertstop;
  int wxwindowparams;
  int flashversion;
  int reordertags;
  int showclipshapes;
  int splinequality;
  int fontquality;
  int filloverlap;
  int protect;
  int bboxvars;
  int disable_polygon_conversion;
  int normalize_polygon_positions;
  U8 disablelinks;
  RGBA linkcolor;
  float minlinewidth;
  double caplinewidth;
  char *linktarget;
  char *internallinkfunction;
  char *externallinkfunction;
  U8 animate;
  double framerate;

  // The movie and its fonts.
  SWF *swf;
  swf_fontentry *fonts;  // in loading order
  MATRIX page_matrix;
  TAG *tag;

  // Characters and depths.
  int id_counter;
  int id_base;
  int depth_counter;
  int depth_base;

  // The open shape and the pen.
  int line_width;  // twips
  SHAPE *shape;
  int shape_id;
  int text_id;
  int fill_style;
  int line_style;
  int pen_x;
  int pen_y;
  int style_mode;  // 1 fill, 0 line, -1 not yet chosen
  int shape_empty;
  U8 dot_shape;

  // Clip levels.
  TAG *clip_tags[SWF_MAX_CLIPS];
  int clip_ids[SWF_MAX_CLIPS];
  int clip_depths[SWF_MAX_CLIPS];
  int clip_count;

  int frame_count;
  U8 force_move;
  int next_bitmap_is_jpeg;
  int bounds_pos;
  SRECT shape_bbox;
  SRECT page_clip;

  // The open text run.
  swf_charrecord chars[SWF_CHAR_BUFFER];
  int char_count;

  int first_page;
  U8 page_closed;
  U8 overflow;
  int font_size;
  MATRIX text_matrix;
  double font_matrix[4];
  SWFFONT *current_font;
  RGBA line_color;
  RGBA fill_color;
  int shift_x;
  int shift_y;
  char *mark;

  // A Protect tag stands in the movie already.
  U8 protect_written;
  // The pictures this movie has made, made at the first drawing.
  struct SWFBITMAPMEMO *bitmaps;
};

inline swf_internal *swf_state(gfxdevice *dev) { return (swf_internal *)dev->internal; }

// Trace messages of the per-character and per-path work are formatted only
// at verbosity 5 or more (the library runs at 1, where they would be
// discarded anyway).
inline bool swf_tracing() { return GetLogLevel() >= 5; }

// ---- State, IDs and depths, pages (swf_device.cpp)
swf_internal *swf_new_internal(gfxdevice *dev);
U16 swf_getnewid(gfxdevice *dev);
U16 swf_getnewdepth(gfxdevice *dev);
void swf_closepage(gfxdevice *dev);
// A new tag directly behind `tag`, which then points to it.
TAG *swf_inserttag(swf_internal *i, U16 id);
// A new tag directly behind the movie's first tag; `tag` stays where it is
// unless it was the first tag itself.
TAG *swf_inserttag_afterfirst(swf_internal *i, U16 id);

int swf_setparameter(gfxdevice *dev, const char *key, const char *value);
void swf_startpage(gfxdevice *dev, int width, int height);
void swf_endpage(gfxdevice *dev);
gfxresult *swf_finish(gfxdevice *dev);

int swf_result_save(gfxresult *result, const char *filename);
void *swf_result_get(gfxresult *result, const char *key);
void swf_result_destroy(gfxresult *result);

// ---- Shapes, fills, gradients, clipping (swf_shapes.cpp)
void swf_startshape(gfxdevice *dev);
void swf_endshape(gfxdevice *dev);
void swf_cancelshape(gfxdevice *dev);
void swf_startfill(gfxdevice *dev);
void swf_stopfill(gfxdevice *dev);
void swf_setfillcolor(gfxdevice *dev, U8 r, U8 g, U8 b, U8 a);
void swf_setlinecolor(gfxdevice *dev, U8 r, U8 g, U8 b, U8 a);
void swf_setlinewidth(gfxdevice *dev, double width);
// The pen, in pixels; edges go into `tag` with the style bits of `shape`.
int swf_moveto(gfxdevice *dev, double x, double y);
void swf_lineto(gfxdevice *dev, double x, double y);
void swf_splineto(gfxdevice *dev, double cx, double cy, double x, double y);
void swf_drawgfxline(gfxdevice *dev, gfxline *line, int dot);
// Bounds of a path in twips: the gfxline_getbbox box times 20, truncated.
SRECT swf_linebbox(gfxline *line);
// A copy of `line` moved by (dx, dy); free with gfxline_free.
gfxline *swf_shiftedline(gfxline *line, double dx, double dy);
// A shape of its own (clip shapes, gradients, bitmaps, link states, the
// system's lines) is written directly into its tag: swf_beginshapetag writes
// into `tag`, a DefineShape tag just inserted, the character `id`, `bounds`
// (twips) within the page clip, `shape`'s styles and a first record that
// selects line style `ls` and fill style `fs` with a move to (x, y) twips
// (SWF_NO_POS: none), where it puts the pen; swf_drawintoshape draws `line`
// into it as swf_drawgfxline does.
void swf_beginshapetag(gfxdevice *dev, TAG *tag, SHAPE *shape, int id, SRECT bounds, int ls, int fs,
                       int x, int y);
void swf_drawintoshape(gfxdevice *dev, SHAPE *shape, gfxline *line, int dot);
// Opens a shape with the current styles for drawing `line` (swf_startshape).
// With normalize_polygon_positions the shape is a new one placed at the
// path's first point (shift_x/shift_y), and the returned copy of `line`,
// moved by that point, is what to draw (free with gfxline_free); otherwise
// it returns nullptr and `line` itself is drawn.
gfxline *swf_startpathshape(gfxdevice *dev, gfxline *line);

void swf_fill(gfxdevice *dev, gfxline *line, gfxcolor *color);
void swf_fillgradient(gfxdevice *dev, gfxline *line, gfxgradient *gradient, int type,
                      gfxmatrix *matrix);
void swf_startclip(gfxdevice *dev, gfxline *line);
void swf_endclip(gfxdevice *dev);
int swf_drawline(gfxdevice *dev, float x1, float y1, float x2, float y2, float width, int r,
                 int g, int b, float alpha);
int swf_drawpolyline(gfxdevice *dev, float *xs, float *ys, int count, int ignored, int r,
                     int g, int b, float alpha);
int swf_fillpolygon(gfxdevice *dev, float *xs, float *ys, int count, int r, int g, int b,
                    float alpha);
int swf_drawbackground(gfxdevice *dev);

// ---- Strokes (swf_stroke.cpp)
void swf_stroke(gfxdevice *dev, gfxline *line, double width, gfxcolor *color, int cap,
                int joint, double miterlimit);

// ---- Images and links (swf_images.cpp)
void swf_fillbitmap(gfxdevice *dev, gfxline *line, gfximage *image, gfxmatrix *matrix,
                    gfxcxform *cxform);
int swf_drawimage(gfxdevice *dev, float x, float y, float width, float height,
                  const char *filename, float alpha);
void swf_drawlink(gfxdevice *dev, gfxline *line, const char *target);
int swf_linkrect(gfxdevice *dev, float x, float y, float width, float height,
                 const char *target);
int swf_addimage(gfxdevice *dev, gfximage *image, int targetwidth, int targetheight,
                 int *newwidth, int *newheight);
CXFORM swf_convertcxform(const gfxcxform *cxform);
int find_substring(const char *buffer, const char *needle, int length);

// ---- Fonts and text (swf_text.cpp)
int swf_loadfont(gfxdevice *dev, const char *filename, char *name, int *style);
int swf_drawtext(gfxdevice *dev, const char *text, int x1, int y1, int x2, int y2);
int swf_drawglyph(gfxdevice *dev, int code, float x, float y, float size, int ignored, int r,
                  int g, int b, float alpha);
void swf_addfont(gfxdevice *dev, gfxfont *font);
void swf_drawchar(gfxdevice *dev, gfxfont *font, int glyph, gfxcolor *color,
                  gfxmatrix *matrix);
void swf_endtext(gfxdevice *dev);
// Reduces every font to the glyphs drawn (unless storeallcharacters) and
// writes the used ones as DefineFont2 tags right after the movie's first tag;
// a shared font is written as a copy of its used glyphs.
void swf_writefonts(swf_internal *i);
// Frees every font of the state and the list.
void swf_freefonts(swf_internal *i);

#endif
