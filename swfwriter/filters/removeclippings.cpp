// The removeclippings filter: clip areas become polygons, and every drawn
// shape is intersected with the innermost one and forwarded as a fill, so
// the output device needs no clip layers. Where a polygon cannot be
// computed, the level falls back to real clips on the output device and the
// shape goes on unclipped; nothing drawn is lost.
#include <cstring>

#include "swfwriter/filters/filters.h"
#include "swfwriter/geom/gfxpoly.h"
#include "swfwriter/gfx/gfx_tools.h"
#include "swfwriter/tags/mem.h"

namespace {

struct clip_level {
  gfxpoly* poly;   // the clip area, or null once the level uses real clips
  int openclips;   // startclip calls this level forwarded
  clip_level* prev;
};

struct polyops_internal {
  gfxdevice* out;
  clip_level* clip;
  int good, bad;
};

polyops_internal* state(gfxdevice* dev) { return (polyops_internal*)dev->internal; }

// The output device, when it has the slot; an empty slot is never called.
gfxdevice* out_with(polyops_internal* i, bool has_slot) { return i && i->out && has_slot ? i->out : nullptr; }
#define OUT_SLOT(i, slot) out_with((i), (i) && (i)->out && (i)->out->slot)

void forward_startclip(polyops_internal* i, gfxline* line) {
  gfxdevice* out = OUT_SLOT(i, startclip);
  if (out) out->startclip(out, line);
}

void forward_startclip_poly(polyops_internal* i, const gfxpoly* poly) {
  gfxline* line = gfxpoly_to_gfxline(poly);
  forward_startclip(i, line);
  gfxline_free(line);
}

int polyops_setparameter(gfxdevice* dev, const char* key, const char* value) {
  gfxdevice* out = OUT_SLOT(state(dev), setparameter);
  return out ? out->setparameter(out, key, value) : 0;
}

void polyops_startpage(gfxdevice* dev, int width, int height) {
  gfxdevice* out = OUT_SLOT(state(dev), startpage);
  if (out) out->startpage(out, width, height);
}

void polyops_startclip(gfxdevice* dev, gfxline* line) {
  polyops_internal* i = state(dev);
  gfxpoly* p = gfxpoly_from_fill(line);
  if (p)
    i->good++;
  else
    i->bad++;
  gfxpoly* old = i->clip ? i->clip->poly : nullptr;
  clip_level* level = (clip_level*)mem_calloc(sizeof(clip_level));
  if (!p && !old) {
    forward_startclip(i, line);
    level->openclips = 1;
  } else if (!p) {
    forward_startclip_poly(i, old);
    forward_startclip(i, line);
    level->openclips = 2;
  } else if (old) {
    gfxpoly* q = gfxpoly_intersect(p, old);
    if (q) {
      i->good++;
      gfxpoly_free(p);
      level->poly = q;
    } else {
      i->bad++;
      forward_startclip_poly(i, old);
      level->poly = p;
      level->openclips = 1;
    }
  } else {
    level->poly = p;
  }
  level->prev = i->clip;
  i->clip = level;
}

void polyops_endclip(gfxdevice* dev) {
  polyops_internal* i = state(dev);
  clip_level* level = i->clip;
  if (!level) {
    LogMessage("<error> endclip without startclip (in: polyops)\n");
    return;
  }
  i->clip = level->prev;
  gfxpoly_free(level->poly);
  gfxdevice* out = OUT_SLOT(i, endclip);
  for (int k = 0; k < level->openclips; k++)
    if (out) out->endclip(out);
  mem_free(level);
}

// Clips p (taken over) by the innermost clip polygon. Success: the result as
// a line (null for an empty area). Failure: the level falls back to a real
// clip on the output device, and the caller draws unclipped.
gfxline* polyops_clip(polyops_internal* i, gfxpoly* p, bool* ok) {
  clip_level* level = i->clip;
  if (level && level->poly && p) {
    gfxpoly* q = gfxpoly_intersect(p, level->poly);
    gfxpoly_free(p);
    p = q;
  }
  if (p) {
    i->good++;
    *ok = true;
    gfxline* line = gfxpoly_to_gfxline(p);
    gfxpoly_free(p);
    return line;
  }
  i->bad++;
  *ok = false;
  if (level && level->poly) {
    forward_startclip_poly(i, level->poly);
    gfxpoly_free(level->poly);
    level->poly = nullptr;
    level->openclips++;
  }
  return nullptr;
}

void polyops_fill(gfxdevice* dev, gfxline* line, gfxcolor* color) {
  polyops_internal* i = state(dev);
  bool ok;
  gfxline* r = polyops_clip(i, gfxpoly_from_fill(line), &ok);
  gfxdevice* out = OUT_SLOT(i, fill);
  if (ok) {
    // An empty intersection draws nothing.
    if (out && r) out->fill(out, r, color);
    gfxline_free(r);
  } else if (out) {
    out->fill(out, line, color);
  }
}

void polyops_fillbitmap(gfxdevice* dev, gfxline* line, gfximage* img, gfxmatrix* matrix, gfxcxform* cxform) {
  polyops_internal* i = state(dev);
  bool ok;
  gfxline* r = polyops_clip(i, gfxpoly_from_fill(line), &ok);
  gfxdevice* out = OUT_SLOT(i, fillbitmap);
  if (ok) {
    if (out && r) out->fillbitmap(out, r, img, matrix, cxform);
    gfxline_free(r);
  } else if (out) {
    out->fillbitmap(out, line, img, matrix, cxform);
  }
}

void polyops_fillgradient(gfxdevice* dev, gfxline* line, gfxgradient* gradient, int type, gfxmatrix* matrix) {
  polyops_internal* i = state(dev);
  bool ok;
  gfxline* r = polyops_clip(i, gfxpoly_from_fill(line), &ok);
  gfxdevice* out = OUT_SLOT(i, fillgradient);
  if (ok) {
    if (out && r) out->fillgradient(out, r, gradient, type, matrix);
    gfxline_free(r);
  } else if (out) {
    out->fillgradient(out, line, gradient, type, matrix);
  }
}

void polyops_stroke(gfxdevice* dev, gfxline* line, double width, gfxcolor* color, int cap, int joint,
                    double miterlimit) {
  polyops_internal* i = state(dev);
  bool ok;
  gfxline* r = polyops_clip(i, gfxpoly_from_stroke(line, width, cap, joint, miterlimit), &ok);
  if (ok) {
    // The stroke reaches the output device as its filled outline.
    gfxdevice* out = OUT_SLOT(i, fill);
    if (out && r) out->fill(out, r, color);
    gfxline_free(r);
    return;
  }
  LogMessage("<error> ..");
  gfxdevice* out = OUT_SLOT(i, stroke);
  if (out) out->stroke(out, line, width, color, cap, joint, miterlimit);
}

void polyops_addfont(gfxdevice* dev, gfxfont* font) {
  gfxdevice* out = OUT_SLOT(state(dev), addfont);
  if (out) out->addfont(out, font);
}

void polyops_drawchar(gfxdevice* dev, gfxfont* font, int glyph, gfxcolor* color, gfxmatrix* matrix) {
  polyops_internal* i = state(dev);
  if (!font) return;
  gfxdevice* out = OUT_SLOT(i, drawchar);
  // A glyph the font does not have is the output device's business.
  if (glyph < 0 || glyph >= font->num_glyphs || !font->glyphs) {
    if (out) out->drawchar(out, font, glyph, color, matrix);
    return;
  }
  if (!i->clip || !i->clip->poly) {
    if (out) out->drawchar(out, font, glyph, color, matrix);
    return;
  }
  gfxline* outline = gfxline_clone(font->glyphs[glyph].line);
  if (matrix) gfxline_transform(outline, matrix);
  gfxbbox box = gfxline_getbbox(outline);
  bool ok;
  gfxline* clipped = polyops_clip(i, gfxpoly_createbox(box.xmin, box.ymin, box.xmax, box.ymax), &ok);
  if (!ok) {
    if (out) out->drawchar(out, font, glyph, color, matrix);
  } else {
    gfxbbox cbox = gfxline_getbbox(clipped);
    double w = box.xmax - box.xmin, h = box.ymax - box.ymin;
    double cw = cbox.xmax - cbox.xmin, ch = cbox.ymax - cbox.ymin;
    if (cw < 0.001 || ch < 0.001) {
      // Wholly outside the clip.
    } else if (w - cw <= 0.05 && h - ch <= 0.05 && cw - w <= 0.05 && ch - h <= 0.05) {
      // Wholly inside.
      if (out) out->drawchar(out, font, glyph, color, matrix);
    } else {
      polyops_fill(dev, outline, color);
    }
  }
  gfxline_free(clipped);
  gfxline_free(outline);
}

void polyops_drawlink(gfxdevice* dev, gfxline* line, const char* action) {
  gfxdevice* out = OUT_SLOT(state(dev), drawlink);
  if (out) out->drawlink(out, line, action);
}

void polyops_endpage(gfxdevice* dev) {
  gfxdevice* out = OUT_SLOT(state(dev), endpage);
  if (out) out->endpage(out);
}

gfxresult* polyops_finish(gfxdevice* dev) {
  polyops_internal* i = state(dev);
  if (!i) return nullptr;
  if (i->bad)
    LogMessage("<notice> --flatten success rate: %.1f%% (%d failed polygons)", i->good * 100.0 / (i->good + i->bad),
               i->bad);
  while (i->clip) {
    clip_level* level = i->clip;
    i->clip = level->prev;
    gfxpoly_free(level->poly);
    mem_free(level);
  }
  gfxdevice* out = i->out;
  mem_free(i);
  dev->internal = nullptr;
  return out && out->finish ? out->finish(out) : nullptr;
}

}  // namespace

void gfxdevice_removeclippings_init(gfxdevice* dev, gfxdevice* out) {
  memset(dev, 0, sizeof(gfxdevice));
  dev->name = "removeclippings";
  dev->setparameter = polyops_setparameter;
  dev->startpage = polyops_startpage;
  dev->startclip = polyops_startclip;
  dev->endclip = polyops_endclip;
  dev->stroke = polyops_stroke;
  dev->fill = polyops_fill;
  dev->fillbitmap = polyops_fillbitmap;
  dev->fillgradient = polyops_fillgradient;
  dev->addfont = polyops_addfont;
  dev->drawchar = polyops_drawchar;
  dev->drawlink = polyops_drawlink;
  dev->endpage = polyops_endpage;
  dev->finish = polyops_finish;
  polyops_internal* i = (polyops_internal*)mem_calloc(sizeof(polyops_internal));
  i->out = out;
  dev->internal = i;
}
