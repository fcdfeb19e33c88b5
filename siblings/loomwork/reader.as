// The reader's program: the publication's main movie. `cfg` holds the
// publication's values (defined before this runs). Coordinates of the book:
// in flipping mode the spine is at x = 0, the left page spans -W..0 and the
// right page 0..W; in scrolling mode page n lies at y = (n - 1) * (H + GAP).
// The program tells the host what it shows with fscommand("reader", ...):
// "ready", "spread <k> <left> <right>", "page <n>", "thumbnails <count>",
// "texts" once the interface texts have been read ("texts missing" when they
// could not be).

Stage.scaleMode = "noScale";
Stage.align = "TL";

var W = cfg.pageWidth;
var H = cfg.pageHeight;
var N = cfg.pageCount;
var FLIP = cfg.mode == "flip";
var RTL = cfg.rightToLeft;
var SHADOWS = !cfg.hideSew;
var GAP = 16;
var MARGIN = 12;
var TOP = 44;
var BAR_H = 40;
var THUMB_H = 96;
var FLIP_MS = 650;
var ZOOMS = [1, 1.5, 2, 3, 4];

// Interface texts: English until the data file has been read.
var texts = {
  first: "First page", previous: "Previous page", next: "Next page", last: "Last page",
  zoomIn: "Zoom in", zoomOut: "Zoom out", thumbnails: "Thumbnails",
  print: "Print", share: "Share", about: "About", close: "Close", music: "Music on/off",
  title: "Title", author: "Author", loading: "Loading...", shareSubject: "Have a look at this publication",
  turn: "Drag or click the corner to turn the page"
};

var state = {
  spread: 0, zoom: 0, flipping: false, thumbsOpen: false, aboutOpen: false,
  scrollY: 0, targetScrollY: 0, panX: 0.5, panY: 0.5, focusSide: 1, lastPage: 0, musicOn: true
};

// ------------------------------------------------------------ helpers

function clamp(v, lo, hi) {
  if (v < lo) { return lo; }
  if (v > hi) { return hi; }
  return v;
}

function fillRect(mc, x, y, w, h, color, alpha) {
  mc.beginFill(color, alpha);
  mc.moveTo(x, y);
  mc.lineTo(x + w, y);
  mc.lineTo(x + w, y + h);
  mc.lineTo(x, y + h);
  mc.lineTo(x, y);
  mc.endFill();
}

function fillPoly(mc, pts, color, alpha) {
  if (pts.length < 3) { return; }
  mc.beginFill(color, alpha);
  mc.moveTo(pts[0].x, pts[0].y);
  for (var i = 1; i < pts.length; i++) { mc.lineTo(pts[i].x, pts[i].y); }
  mc.lineTo(pts[0].x, pts[0].y);
  mc.endFill();
}

// A linear gradient from `from` (the start colour's side) along the unit
// vector (vx, vy) over `len` pixels, filling the polygon.
function gradientPoly(mc, pts, fx, fy, vx, vy, len, color, alpha0, alpha1) {
  if (pts.length < 3 || len <= 0) { return; }
  var s = len / 1638.4;
  var m = new flash.geom.Matrix(vx * s, vy * s, -vy * 40, vx * 40, fx + vx * len / 2, fy + vy * len / 2);
  mc.beginGradientFill("linear", [color, color], [alpha0, alpha1], [0, 255], m);
  mc.moveTo(pts[0].x, pts[0].y);
  for (var i = 1; i < pts.length; i++) { mc.lineTo(pts[i].x, pts[i].y); }
  mc.lineTo(pts[0].x, pts[0].y);
  mc.endFill();
}

// The part of a polygon where nx * x + ny * y >= c.
function clipPoly(pts, nx, ny, c) {
  var out = [];
  var n = pts.length;
  for (var i = 0; i < n; i++) {
    var a = pts[i];
    var b = pts[(i + 1) % n];
    var da = nx * a.x + ny * a.y - c;
    var db = nx * b.x + ny * b.y - c;
    if (da >= 0) { out.push(a); }
    if ((da >= 0) != (db >= 0)) {
      var t = da / (da - db);
      out.push({ x: a.x + t * (b.x - a.x), y: a.y + t * (b.y - a.y) });
    }
  }
  return out;
}

function makeText(parent, name, depth, x, y, w, h, text, size, color, bold, align) {
  parent.createTextField(name, depth, x, y, w, h);
  var tf = parent[name];
  tf.selectable = false;
  tf.multiline = true;
  tf.wordWrap = true;
  var fmt = new TextFormat();
  fmt.font = textFont;
  fmt.size = size;
  fmt.color = color;
  fmt.bold = bold;
  fmt.align = align;
  tf.setNewTextFormat(fmt);
  tf.text = text;
  return tf;
}

// The interface texts' direction, from the data file: right to left for
// Arabic. The player draws a text's characters in the order they are
// stored, so a right-to-left line is stored in the order it is seen:
// reversed, except for runs of left-to-right letters and digits (a title,
// a number) inside it, which keep theirs; brackets are mirrored.
var textRtl = false;
// The face of the interface texts: the player's sans-serif unless the data
// file names one that has its script and the Latin letters beside it.
var textFont = "_sans";

function rtlChar(c) { return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFE); }
function ltrChar(c) {
  if (rtlChar(c)) { return false; }
  return (c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x5A) || (c >= 0x61 && c <= 0x7A) || c >= 0xC0;
}
function mirrored(ch) {
  var pairs = "()[]{}<>";
  var at = pairs.indexOf(ch);
  if (at < 0) { return ch; }
  return pairs.charAt(at % 2 == 0 ? at + 1 : at - 1);
}

function visualLine(s) {
  var n = s.length;
  var kind = [];
  var lastL = -1;
  for (var i = 0; i < n; i++) {
    var c = s.charCodeAt(i);
    kind[i] = rtlChar(c) ? 1 : (ltrChar(c) ? 2 : 0);
    if (kind[i] == 2) {
      // Blanks and signs between two left-to-right letters belong to their run.
      if (lastL >= 0) { for (var j = lastL + 1; j < i; j++) { kind[j] = 2; } }
      lastL = i;
    } else if (kind[i] == 1) {
      lastL = -1;
    }
  }
  var out = "";
  i = n - 1;
  while (i >= 0) {
    if (kind[i] == 2) {
      var k = i;
      while (k > 0 && kind[k - 1] == 2) { k--; }
      out += s.substring(k, i + 1);
      i = k - 1;
    } else {
      out += mirrored(s.charAt(i));
      i--;
    }
  }
  return out;
}

// An interface text as it is shown, and the side its lines keep to.
function shownText(s) {
  if (!textRtl || s == undefined) { return s; }
  var lines = String(s).split("\n");
  for (var i = 0; i < lines.length; i++) { lines[i] = visualLine(lines[i]); }
  return lines.join("\n");
}
function textAlign() { return textRtl ? "right" : "left"; }

// Addresses the reader opens: web and mail addresses only. An address with
// "@" and no scheme is a mail address; one without a scheme a web address.
function safeUrl(url) {
  if (url == undefined) { return ""; }
  url = String(url);
  if (url.length == 0) { return ""; }
  var colon = url.indexOf(":");
  var slash = url.indexOf("/");
  var scheme = "";
  if (colon > 0 && (slash < 0 || colon < slash)) { scheme = url.substr(0, colon).toLowerCase(); }
  if (scheme == "") {
    if (url.indexOf("@") > 0) { return "mailto:" + url; }
    return "http://" + url;
  }
  if (scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "ftp") { return url; }
  return "";
}

function notify(what) { fscommand("reader", what); }

// ------------------------------------------------------------ the book

var book = _root.createEmptyMovieClip("mcBook", 10);
var logoClip = _root.createEmptyMovieClip("logo", 20);
var thumbs = _root.createEmptyMovieClip("thumbs", 30);
var bar = _root.createEmptyMovieClip("bar", 40);
var about = _root.createEmptyMovieClip("about", 50);
var tip = _root.createEmptyMovieClip("tip", 60);
var viewMask = _root.createEmptyMovieClip("viewMask", 11);
var soundClip = _root.createEmptyMovieClip("sounds", 70);
var musicClip = _root.createEmptyMovieClip("music", 71);

// Layers inside the book above the page clips (pages use depths 100 + n).
var foldShade = book.createEmptyMovieClip("foldShade", 900000);
var underShade = book.createEmptyMovieClip("underShade", 899990);
var sew = book.createEmptyMovieClip("sew", 899980);
var maskFront = book.createEmptyMovieClip("maskFront", 900010);
var maskBack = book.createEmptyMovieClip("maskBack", 900020);
var corners = book.createEmptyMovieClip("corners", 900030);

var flipSound = new Sound(soundClip);
flipSound.attachSound("flipSound");

// One clip per page that is near: a white sheet, the page movie loaded
// into body.c, and a mask that keeps it to the page's size.
function pageClip(n) {
  var name = "pg" + n;
  var p = book[name];
  if (p == undefined) {
    p = book.createEmptyMovieClip(name, 100 + n);
    fillRect(p, 0, 0, W, H, 0xFFFFFF, 100);
    var body = p.createEmptyMovieClip("body", 2);
    body.createEmptyMovieClip("c", 1);
    var m = p.createEmptyMovieClip("m", 3);
    fillRect(m, 0, 0, W, H, 0, 100);
    body.setMask(m);
    makeText(p, "wait", 1, 0, H / 2 - 12, W, 24, shownText(texts.loading), 12, 0x999999, false, "center");
    p._visible = false;
    p.page = n;
    p.loaded = false;
  }
  return p;
}

function loadPage(n) {
  if (n < 1 || n > N) { return; }
  var p = pageClip(n);
  if (!p.loaded) {
    p.loaded = true;
    p.body.c.loadMovie(cfg.pageDir + "/" + n + ".swf");
  }
}

// Drops the clips of pages outside first..last, so a long publication
// keeps only the pages near the reader.
function dropPagesOutside(first, last) {
  for (var n = 1; n <= N; n++) {
    if (n >= first && n <= last) { continue; }
    var p = book["pg" + n];
    if (p != undefined) { p.removeMovieClip(); }
  }
}

function hidePages() {
  for (var n = 1; n <= N; n++) {
    var p = book["pg" + n];
    if (p != undefined) { p._visible = false; }
  }
}

// Places a page flat on one side of the spine (side 1 right, -1 left) or,
// in scrolling mode, in the column.
function placeFlat(n, side) {
  if (n < 1 || n > N) { return; }
  loadPage(n);
  var p = pageClip(n);
  p.setMask(null);
  p._rotation = 0;
  p._x = side == 1 ? 0 : -W;
  p._y = 0;
  p._visible = true;
}

// ------------------------------------------------------------ spreads

var SPREADS = Math.floor(N / 2) + 1;
if (N < 1) { SPREADS = 1; }

// The page of spread k on a side (0 for none): spread 0 is page 1 alone,
// spread k the pages 2k and 2k + 1; the first of them is on the left
// unless the publication reads right to left.
function sidePage(k, side) {
  var a = k >= 1 && 2 * k <= N ? 2 * k : 0;
  var b = 2 * k + 1 <= N ? 2 * k + 1 : 0;
  var firstSide = RTL ? 1 : -1;
  return side == firstSide ? a : b;
}

function spreadOfPage(n) { return Math.floor(clamp(n, 1, N) / 2); }

// The page the reader is on: the lower page of the spread.
function currentPage() {
  if (!FLIP) { return state.lastPage; }
  var a = sidePage(state.spread, -1);
  var b = sidePage(state.spread, 1);
  if (a == 0) { return b; }
  if (b == 0) { return a; }
  return Math.min(a, b);
}

function showSpread(k) {
  state.spread = k;
  hidePages();
  maskFront.clear();
  maskBack.clear();
  foldShade.clear();
  underShade.clear();
  var left = sidePage(k, -1);
  var right = sidePage(k, 1);
  placeFlat(left, -1);
  placeFlat(right, 1);
  // The neighbours ahead and behind, ready for the next turn.
  for (var j = k - 1; j <= k + 2; j++) {
    if (j < 0 || j >= SPREADS || j == k) { continue; }
    loadPage(sidePage(j, -1));
    loadPage(sidePage(j, 1));
  }
  dropPagesOutside(2 * (k - 2), 2 * (k + 3) + 1);
  drawSew();
  drawCorners();
  updateBar();
  layout();
  notify("spread " + k + " " + left + " " + right);
}

function drawSew() {
  sew.clear();
  if (!SHADOWS || !FLIP) { return; }
  var w = Math.min(40, W / 6);
  var hasLeft = sidePage(state.spread, -1) != 0;
  var hasRight = sidePage(state.spread, 1) != 0;
  if (hasLeft) { gradientPoly(sew, [{x: -w, y: 0}, {x: 0, y: 0}, {x: 0, y: H}, {x: -w, y: H}], 0, 0, -1, 0, w, 0, 35, 0); }
  if (hasRight) { gradientPoly(sew, [{x: 0, y: 0}, {x: w, y: 0}, {x: w, y: H}, {x: 0, y: H}], 0, 0, 1, 0, w, 0, 35, 0); }
}

// Hot corners at the outer edges of the spread: pressing one turns the
// page, dragging it folds the page along with the pointer.
function drawCorners() {
  corners.clear();
  var names = ["next", "prev"];
  for (var i = 0; i < 2; i++) {
    var c = corners[names[i]];
    if (c != undefined) { c.removeMovieClip(); }
  }
  if (!FLIP) { return; }
  var size = Math.min(60, W / 5);
  var fwdSide = RTL ? -1 : 1;
  if (state.spread < SPREADS - 1) { makeCorner("next", 1, fwdSide, size, state.spread + 1); }
  if (state.spread > 0) { makeCorner("prev", 2, -fwdSide, size, state.spread - 1); }
}

function makeCorner(name, depth, side, size, target) {
  var c = corners.createEmptyMovieClip(name, depth);
  c._x = side == 1 ? W : -W;
  c._y = H;
  c.side = side;
  c.target = target;
  c.size = size;
  drawDogEar(c, 0);
  c.onRollOver = function () { drawDogEar(this, 1); showTip(texts.turn); };
  c.onRollOut = function () { drawDogEar(this, 0); hideTip(); };
  c.onPress = function () {
    hideTip();
    if (state.flipping) { return; }
    this.pressX = _root._xmouse;
    dragFlip(this.target, this.side);
  };
  c.onRelease = function () { releaseFlip(); };
  c.onReleaseOutside = function () { releaseFlip(); };
}

// A folded corner: bigger while the pointer is over it.
function drawDogEar(c, hot) {
  c.clear();
  var s = hot ? c.size : c.size * 0.35;
  var x = -c.side * s;
  fillPoly(c, [{x: 0, y: -c.size}, {x: 0, y: 0}, {x: -c.side * c.size, y: 0}], 0xFFFFFF, 0);
  fillPoly(c, [{x: x, y: 0}, {x: 0, y: -s}, {x: x, y: -s}], 0xF2F2F2, 100);
  c.lineStyle(1, 0xBBBBBB, 100);
  c.moveTo(x, 0);
  c.lineTo(0, -s);
  c.lineStyle();
}

// ------------------------------------------------------------ turning

var flip = { on: false };

// Starts a turn from the current spread to spread `to`. The sheet on side
// d turns over to the other side: its front is the current page on that
// side, its back the target's page on the other side; the target's page on
// side d is revealed under it.
function beginFlip(to, d) {
  var from = state.spread;
  flip.on = true;
  flip.from = from;
  flip.to = to;
  flip.d = d;
  flip.front = sidePage(from, d);
  flip.back = sidePage(to, -d);
  flip.under = sidePage(to, d);
  flip.covered = sidePage(from, -d);
  flip.t = 0;
  state.flipping = true;
  hidePages();
  sew.clear();
  corners.clear();
  placeFlat(flip.covered, -d);
  placeFlat(flip.under, d);
  placeFlat(flip.front, d);
  placeFlat(flip.back, -d);
  if (flip.back != 0) {
    pageClip(flip.back).swapDepths(899000);
    pageClip(flip.back).setMask(maskBack);
  }
  if (flip.front != 0) {
    pageClip(flip.front).swapDepths(898000);
    pageClip(flip.front).setMask(maskFront);
  }
  loadPage(sidePage(to, -1));
  loadPage(sidePage(to, 1));
  if (cfg.flipSound) { flipSound.start(0, 1); }
}

// Puts the page clips back at their own depths.
function restoreDepths() {
  if (flip.back != 0 && book["pg" + flip.back] != undefined) {
    pageClip(flip.back).setMask(null);
    pageClip(flip.back).swapDepths(100 + flip.back);
  }
  if (flip.front != 0 && book["pg" + flip.front] != undefined) {
    pageClip(flip.front).setMask(null);
    pageClip(flip.front).swapDepths(100 + flip.front);
  }
}

// Draws the turn with the grabbed corner at (ps, py) in sheet coordinates
// (distance from the spine on side d, height); the corner starts at (W, H).
function drawFlip(ps, py) {
  var d = flip.d;
  var dx = W - ps;
  var dy = H - py;
  var len = Math.sqrt(dx * dx + dy * dy);
  maskFront.clear();
  maskBack.clear();
  foldShade.clear();
  underShade.clear();
  if (len < 0.5) {
    fillRect(maskFront, d == 1 ? 0 : -W, 0, W, H, 0, 100);
    return;
  }
  var nx = dx / len;
  var ny = dy / len;
  var mx = (W + ps) / 2;
  var my = (H + py) / 2;
  var c = nx * mx + ny * my;
  var sheet = [{x: 0, y: 0}, {x: W, y: 0}, {x: W, y: H}, {x: 0, y: H}];
  var near = clipPoly(sheet, -nx, -ny, -c);
  var far = clipPoly(sheet, nx, ny, c);
  var folded = [];
  for (var i = 0; i < far.length; i++) {
    var q = far[i];
    var k = 2 * (nx * q.x + ny * q.y - c);
    folded.push({x: q.x - k * nx, y: q.y - k * ny});
  }
  // Sheet coordinates to the book's: x = d * s.
  var nearW = [];
  for (i = 0; i < near.length; i++) { nearW.push({x: d * near[i].x, y: near[i].y}); }
  var farW = [];
  for (i = 0; i < far.length; i++) { farW.push({x: d * far[i].x, y: far[i].y}); }
  var foldedW = [];
  for (i = 0; i < folded.length; i++) { foldedW.push({x: d * folded[i].x, y: folded[i].y}); }
  fillPoly(maskFront, nearW, 0, 100);
  fillPoly(maskBack, foldedW, 0, 100);

  // The back page: its point u lies on the sheet at s = W - u (d = 1) or
  // s = u (d = -1), folded over the line: a rotation.
  if (flip.back != 0) {
    var p = pageClip(flip.back);
    var o = sheetToBook(d == 1 ? W : 0, 0, nx, ny, c, d);
    var ax = sheetToBook(d == 1 ? W - 1 : 1, 0, nx, ny, c, d);
    p._rotation = Math.atan2(ax.y - o.y, ax.x - o.x) * 180 / Math.PI;
    p._x = o.x;
    p._y = o.y;
  }
  if (SHADOWS) {
    // Shade on the folded page along the fold, and the shadow the turning
    // page casts on the page under it.
    var wBack = Math.min(W / 3, len / 2);
    var band = clipPoly(folded, nx, ny, c - wBack);
    var bandW = [];
    for (i = 0; i < band.length; i++) { bandW.push({x: d * band[i].x, y: band[i].y}); }
    gradientPoly(foldShade, bandW, d * mx, my, -d * nx, -ny, wBack, 0, 45, 0);
    var wUnder = Math.min(W / 4, len / 3);
    var shade = clipPoly(far, -nx, -ny, -(c + wUnder));
    var shadeW = [];
    for (i = 0; i < shade.length; i++) { shadeW.push({x: d * shade[i].x, y: shade[i].y}); }
    gradientPoly(underShade, shadeW, d * mx, my, d * nx, ny, wUnder, 0, 50, 0);
  }
}

function sheetToBook(s, y, nx, ny, c, d) {
  var k = 2 * (nx * s + ny * y - c);
  return {x: d * (s - k * nx), y: y - k * ny};
}

// The corner's path for an animated turn: t from 0 (flat on side d) to 1
// (flat on the other side), lifted a little on the way.
function cornerAt(t) {
  var a = t * Math.PI;
  return {s: W * Math.cos(a), y: H - H * 0.18 * Math.sin(a)};
}

function animateFlip(to, d, speed) {
  if (flip.on) { return; }
  beginFlip(to, d);
  flip.start = getTimer();
  flip.t0 = 0;
  flip.duration = FLIP_MS * speed;
  book.onEnterFrame = function () {
    var t = flip.t0 + (getTimer() - flip.start) / flip.duration;
    if (t >= 1) {
      endFlip(true);
      return;
    }
    var e = t * t * (3 - 2 * t);
    var pt = cornerAt(e);
    drawFlip(pt.s, pt.y);
  };
}

// Pressing a hot corner: the page follows the pointer until released.
function dragFlip(to, side) {
  var d = side;
  beginFlip(to, d);
  flip.dragging = true;
  flip.s = W;
  flip.y = H;
  book.onEnterFrame = function () {
    var s = d * book._xmouse;
    var y = clamp(book._ymouse, -H, 2 * H);
    s = clamp(s, -W, W);
    // The sheet stays bound at the spine.
    var dist = Math.sqrt(s * s + (H - y) * (H - y));
    if (dist > W) {
      s = s * W / dist;
      y = H - (H - y) * W / dist;
    }
    // ... and at the top of the spine.
    var diag = Math.sqrt(W * W + H * H);
    var top = Math.sqrt(s * s + y * y);
    if (top > diag) {
      s = s * diag / top;
      y = y * diag / top;
    }
    flip.s = s;
    flip.y = y;
    drawFlip(s, y);
  };
}

function releaseFlip() {
  if (!flip.on || !flip.dragging) { return; }
  flip.dragging = false;
  // A press without moving, or a drag past the spine, completes the turn;
  // otherwise the page falls back.
  var moved = Math.abs(_root._xmouse - corners[flip.d == (RTL ? -1 : 1) ? "next" : "prev"].pressX);
  var done = flip.s < W * 0.5 || moved < 4;
  var s0 = flip.s;
  var y0 = flip.y;
  var startT = getTimer();
  book.onEnterFrame = function () {
    var t = (getTimer() - startT) / (FLIP_MS * 0.6);
    if (t >= 1) {
      endFlip(done);
      return;
    }
    var e = t * t * (3 - 2 * t);
    var ts = done ? -W : W;
    drawFlip(s0 + (ts - s0) * e, y0 + (H - y0) * e);
  };
}

function endFlip(done) {
  delete book.onEnterFrame;
  restoreDepths();
  flip.on = false;
  flip.dragging = false;
  state.flipping = false;
  showSpread(done ? flip.to : flip.from);
  if (flip.queue != undefined) {
    var next = flip.queue;
    flip.queue = undefined;
    goSpread(next);
  }
}

// Goes to a spread with a turn (flipping) or by scrolling.
function goSpread(k) {
  k = clamp(Math.floor(k), 0, SPREADS - 1);
  if (isNaN(k)) { return; }
  if (state.flipping) {
    flip.queue = k;
    return;
  }
  if (k == state.spread) { return; }
  var d = k > state.spread ? 1 : -1;
  if (RTL) { d = -d; }
  animateFlip(k, d, 1);
}

// ------------------------------------------------------------ scrolling

function columnHeight() { return N * (H + GAP) - GAP; }

function showColumn() {
  hidePages();
  updateColumn();
  updateBar();
  layout();
}

// Pages in view and one screen around are loaded and placed; pages far
// away are dropped.
function updateColumn() {
  if (FLIP) { return; }
  var s = viewScale();
  var area = viewArea();
  var top = state.scrollY / s;
  var bottom = (state.scrollY + area.h) / s;
  var span = area.h / s;
  var first = Math.max(1, Math.floor((top - span) / (H + GAP)) + 1);
  var last = Math.min(N, Math.floor((bottom + span) / (H + GAP)) + 1);
  for (var n = first; n <= last; n++) {
    loadPage(n);
    var p = pageClip(n);
    p.setMask(null);
    p._x = 0;
    p._y = (n - 1) * (H + GAP);
    p._visible = true;
  }
  dropPagesOutside(first - 2, last + 2);
  var centre = (top + bottom) / 2;
  var page = clamp(Math.floor(centre / (H + GAP)) + 1, 1, N);
  if (page != state.lastPage) {
    state.lastPage = page;
    updateBar();
    notify("page " + page);
  }
}

function scrollTo(y, animated) {
  var s = viewScale();
  var area = viewArea();
  var maxY = Math.max(0, columnHeight() * s - area.h);
  state.targetScrollY = clamp(y, 0, maxY);
  if (!animated) {
    state.scrollY = state.targetScrollY;
    layout();
    return;
  }
  book.onEnterFrame = function () {
    var dy = state.targetScrollY - state.scrollY;
    if (Math.abs(dy) < 1) {
      state.scrollY = state.targetScrollY;
      delete book.onEnterFrame;
    } else {
      state.scrollY += dy * 0.3;
    }
    layout();
  };
}

function goPageScroll(n) {
  n = clamp(Math.floor(n), 1, N);
  if (isNaN(n)) { return; }
  scrollTo((n - 1) * (H + GAP) * viewScale(), true);
}

// ------------------------------------------------------------ navigation

function goPage(n) {
  if (FLIP) { goSpread(spreadOfPage(n)); } else { goPageScroll(n); }
}

function goFirst() { goPage(1); }
function goLast() { goPage(N); }
function goNext() {
  if (FLIP) { goSpread(state.spread + 1); } else { goPageScroll(state.lastPage + 1); }
}
function goPrevious() {
  if (FLIP) { goSpread(state.spread - 1); } else { goPageScroll(state.lastPage - 1); }
}

// The link contract of the page movies: the spread of the target page (half
// its number) and, from page movies that give it, the page itself. Without
// the page a scrolling reader can only go to the spread's first page.
book.GotoPage = function (spread, page) {
  spread = Math.floor(Number(spread));
  if (isNaN(spread)) { return; }
  var n = Math.floor(Number(page));
  if (isNaN(n) || Math.floor(n / 2) != spread) { n = spread == 0 ? 1 : 2 * spread; }
  if (FLIP) {
    goSpread(spread);
  } else {
    goPageScroll(n);
  }
};

book.GotoURL = function (url, window) {
  var target = safeUrl(url);
  if (target == "") { return; }
  // The reader stays open: links open in a window of their own unless a
  // named window is asked for.
  var w = window == undefined ? "" : String(window);
  if (w == "" || w == "_this" || w == "_self" || w == "_parent" || w == "_top") { w = "_blank"; }
  getURL(target, w);
};

// ------------------------------------------------------------ view

function viewArea() {
  var sw = Stage.width;
  var sh = Stage.height;
  var bottom = cfg.controlBar ? BAR_H : 0;
  if (state.thumbsOpen) { bottom += THUMB_H; }
  return {x: MARGIN, y: TOP, w: Math.max(40, sw - 2 * MARGIN), h: Math.max(40, sh - TOP - bottom - MARGIN)};
}

function fitScale() {
  var area = viewArea();
  var cw = FLIP ? 2 * W : W;
  return Math.min(area.w / cw, area.h / H);
}

function viewScale() { return fitScale() * ZOOMS[state.zoom]; }

// Places the book: fitted and centred; zoomed in, the spread pans with the
// pointer (paginated reading) or one page fills the width and scrolls
// (continuous reading).
function layout() {
  var area = viewArea();
  var s = viewScale();
  // The book shows only inside its area, clear of the logo strip and the bar.
  viewMask.clear();
  fillRect(viewMask, 0, area.y - 4, Stage.width, area.h + 8 + MARGIN, 0, 100);
  book.setMask(viewMask);
  book._xscale = s * 100;
  book._yscale = s * 100;
  if (FLIP) {
    var cw = 2 * W * s;
    var ch = H * s;
    if (state.zoom == 0) {
      book._x = area.x + area.w / 2;
      book._y = area.y + (area.h - ch) / 2;
    } else if (cfg.continuous) {
      var left = state.focusSide == 1 ? 0 : -W * s;
      var pw = W * s;
      book._x = area.x + (pw <= area.w ? (area.w - pw) / 2 : (area.w - pw) * state.panX) - left;
      state.scrollY = clamp(state.scrollY, 0, Math.max(0, ch - area.h));
      book._y = ch <= area.h ? area.y + (area.h - ch) / 2 : area.y - state.scrollY;
    } else {
      book._x = area.x + (cw <= area.w ? (area.w - cw) / 2 : (area.w - cw) * state.panX) + W * s;
      book._y = area.y + (ch <= area.h ? (area.h - ch) / 2 : (area.h - ch) * state.panY);
    }
  } else {
    var pw2 = W * s;
    book._x = area.x + (pw2 <= area.w ? (area.w - pw2) / 2 : (area.w - pw2) * state.panX);
    var maxY = Math.max(0, columnHeight() * s - area.h);
    state.scrollY = clamp(state.scrollY, 0, maxY);
    book._y = area.y - state.scrollY;
    updateColumn();
  }
  layoutBar();
  layoutThumbs();
  layoutAbout();
}

function setZoom(z) {
  z = clamp(z, 0, ZOOMS.length - 1);
  if (z == state.zoom) { return; }
  var oldScale = viewScale();
  var area = viewArea();
  var centre = (state.scrollY + area.h / 2) / oldScale;
  state.zoom = z;
  if (FLIP && cfg.continuous) {
    // The page under the pointer is the one to read.
    state.focusSide = book._xmouse < 0 ? -1 : 1;
    if (sidePage(state.spread, state.focusSide) == 0) { state.focusSide = -state.focusSide; }
    state.scrollY = 0;
  }
  if (!FLIP) { state.scrollY = centre * viewScale() - area.h / 2; }
  layout();
  updateBar();
}

var mouseWatch = {};
mouseWatch.onMouseMove = function () {
  var area = viewArea();
  state.panX = clamp((_root._xmouse - area.x) / area.w, 0, 1);
  state.panY = clamp((_root._ymouse - area.y) / area.h, 0, 1);
  if (state.zoom > 0 && !(FLIP && cfg.continuous)) { layout(); }
};
mouseWatch.onMouseWheel = function (delta) {
  if (state.aboutOpen) { return; }
  if (FLIP) {
    if (state.zoom > 0 && cfg.continuous) {
      state.scrollY -= delta * 20;
      layout();
    } else if (delta < 0) {
      goNext();
    } else if (delta > 0) {
      goPrevious();
    }
    return;
  }
  if (cfg.continuous) {
    scrollTo(state.targetScrollY - delta * 30, true);
  } else if (delta < 0) {
    goNext();
  } else if (delta > 0) {
    goPrevious();
  }
};
Mouse.addListener(mouseWatch);

var keys = {};
keys.onKeyDown = function () {
  var code = Key.getCode();
  if (code == Key.ENTER) {
    enterPageNumber();
    return;
  }
  if (Selection.getFocus() != null) { return; }
  var forward = RTL && FLIP ? Key.LEFT : Key.RIGHT;
  var backward = RTL && FLIP ? Key.RIGHT : Key.LEFT;
  if (code == forward || code == Key.PGDN) { goNext(); }
  else if (code == backward || code == Key.PGUP) { goPrevious(); }
  else if (code == Key.HOME) { goFirst(); }
  else if (code == Key.END) { goLast(); }
  else if (code == Key.UP || code == Key.DOWN) {
    var step = code == Key.UP ? -1 : 1;
    if (!FLIP && cfg.continuous) { scrollTo(state.targetScrollY + step * 60, true); }
    else if (!FLIP) { goPageScroll(state.lastPage + step); }
    else if (state.zoom > 0 && cfg.continuous) { state.scrollY += step * 60; layout(); }
  }
  else if (code == 187 || code == 107) { setZoom(state.zoom + 1); }
  else if (code == 189 || code == 109) { setZoom(state.zoom - 1); }
  else if (code == Key.ESCAPE) { closeAbout(); }
};
Key.addListener(keys);

var stageWatch = {};
stageWatch.onResize = function () { layout(); };
Stage.addListener(stageWatch);

// ------------------------------------------------------------ control bar

// A bar button: a rounded square with an icon drawn by `icon`.
function barButton(name, depth, tipKey, icon, action) {
  var b = bar.createEmptyMovieClip(name, depth);
  b.tipKey = tipKey;
  b.icon = icon;
  b.action = action;
  drawButton(b, false);
  b.onRollOver = function () { drawButton(this, true); showTip(texts[this.tipKey]); };
  b.onRollOut = function () { drawButton(this, false); hideTip(); };
  b.onReleaseOutside = b.onRollOut;
  b.onRelease = function () { hideTip(); this.action(); };
  return b;
}

function drawButton(b, hot) {
  b.clear();
  fillRect(b, 0, 0, 30, 30, hot ? 0x5A6B7D : 0x3A4550, 100);
  b.lineStyle(0, 0xFFFFFF, 100);
  b.icon(b);
  b.lineStyle();
}

function arrowIcon(dir, stops) {
  return function (b) {
    var x0 = 15 - dir * 5;
    b.beginFill(0xFFFFFF, 100);
    b.moveTo(x0, 8);
    b.lineTo(x0 + dir * 10, 15);
    b.lineTo(x0, 22);
    b.lineTo(x0, 8);
    b.endFill();
    if (stops) { fillRect(b, dir == 1 ? 21 : 7, 8, 2, 14, 0xFFFFFF, 100); }
  };
}

function plusIcon(plus) {
  return function (b) {
    fillRect(b, 8, 14, 14, 2, 0xFFFFFF, 100);
    if (plus) { fillRect(b, 14, 8, 2, 14, 0xFFFFFF, 100); }
  };
}

function gridIcon(b) {
  for (var i = 0; i < 3; i++) { fillRect(b, 7 + i * 6, 10, 4, 10, 0xFFFFFF, 100); }
}
function printIcon(b) {
  fillRect(b, 10, 7, 10, 6, 0xFFFFFF, 100);
  fillRect(b, 7, 13, 16, 7, 0xFFFFFF, 100);
  fillRect(b, 10, 18, 10, 5, 0xDDDDDD, 100);
}
function shareIcon(b) {
  fillRect(b, 7, 9, 16, 12, 0xFFFFFF, 100);
  b.lineStyle(1, 0x3A4550, 100);
  b.moveTo(7, 9);
  b.lineTo(15, 16);
  b.lineTo(23, 9);
}
function aboutIcon(b) {
  fillRect(b, 14, 7, 2, 3, 0xFFFFFF, 100);
  fillRect(b, 14, 12, 2, 11, 0xFFFFFF, 100);
}
function musicIcon(b) {
  fillRect(b, 11, 18, 5, 4, 0xFFFFFF, 100);
  fillRect(b, 14, 8, 2, 12, 0xFFFFFF, 100);
  fillRect(b, 14, 8, 6, 2, 0xFFFFFF, 100);
  if (!state.musicOn) {
    b.lineStyle(2, 0xFF6060, 100);
    b.moveTo(7, 7);
    b.lineTo(23, 23);
  }
}

var barItems = [];
function addBar(b) { barItems.push(b); return b; }

function buildBar() {
  if (!cfg.controlBar) { return; }
  var ltr = !(RTL && FLIP);
  var dirNext = ltr ? 1 : -1;
  var nav = [
    barButton("first", 1, "first", arrowIcon(-dirNext, true), goFirst),
    barButton("previous", 2, "previous", arrowIcon(-dirNext, false), goPrevious),
    null,
    barButton("next", 3, "next", arrowIcon(dirNext, false), goNext),
    barButton("last", 4, "last", arrowIcon(dirNext, true), goLast)
  ];
  if (!ltr) { nav.reverse(); }
  for (var i = 0; i < nav.length; i++) {
    if (nav[i] == null) {
      bar.createTextField("num", 20, 0, 0, 44, 22);
      var f = bar.num;
      f.type = "input";
      f.border = true;
      f.borderColor = 0x8899AA;
      f.background = true;
      f.backgroundColor = 0xFFFFFF;
      f.restrict = "0-9";
      f.maxChars = 6;
      var fmt = new TextFormat();
      fmt.font = "_sans";
      fmt.size = 13;
      fmt.align = "center";
      f.setNewTextFormat(fmt);
      addBar(f);
      addBar(makeText(bar, "count", 21, 0, 0, 56, 22, "/ " + N, 13, 0xFFFFFF, false, "left"));
    } else {
      addBar(nav[i]);
    }
  }
  addBar(barButton("zoomOut", 5, "zoomOut", plusIcon(false), function () { setZoom(state.zoom - 1); }));
  addBar(barButton("zoomIn", 6, "zoomIn", plusIcon(true), function () { setZoom(state.zoom + 1); }));
  if (cfg.thumbnails) { addBar(barButton("thumbs", 7, "thumbnails", gridIcon, toggleThumbs)); }
  if (cfg.print) { addBar(barButton("print", 8, "print", printIcon, printPages)); }
  if (cfg.shareButton) { addBar(barButton("share", 9, "share", shareIcon, sharePublication)); }
  if (cfg.aboutButton) { addBar(barButton("about", 10, "about", aboutIcon, openAbout)); }
  if (cfg.bgSound != "") { addBar(barButton("musicButton", 11, "music", musicIcon, toggleMusic)); }
}

function layoutBar() {
  if (!cfg.controlBar) { return; }
  var sw = Stage.width;
  var sh = Stage.height;
  bar.clear();
  fillRect(bar, 0, 0, sw, BAR_H, 0x222A33, 90);
  bar._x = 0;
  bar._y = sh - BAR_H;
  var total = 0;
  for (var i = 0; i < barItems.length; i++) { total += barItems[i]._width + 6; }
  var x = Math.max(6, (sw - total) / 2);
  for (i = 0; i < barItems.length; i++) {
    var item = barItems[i];
    item._x = x;
    item._y = (BAR_H - item._height) / 2;
    x += item._width + 6;
  }
}

function updateBar() {
  if (!cfg.controlBar) { return; }
  if (Selection.getFocus() == null || bar.num.text == "") { bar.num.text = String(currentPage()); }
  bar.count.text = "/ " + N;
}

function enterPageNumber() {
  if (!cfg.controlBar) { return; }
  var n = parseInt(bar.num.text, 10);
  Selection.setFocus(null);
  if (!isNaN(n)) { goPage(n); }
  bar.num.text = String(currentPage());
}

function showTip(text) {
  tip.clear();
  if (tip.t == undefined) { makeText(tip, "t", 1, 4, 2, 160, 20, "", 11, 0x000000, false, "left"); }
  tip.t.autoSize = "left";
  tip.t.wordWrap = false;
  tip.t.text = shownText(text);
  fillRect(tip, 0, 0, tip.t._width + 8, tip.t._height + 4, 0xFFFFE1, 100);
  tip._x = clamp(_root._xmouse + 8, 0, Stage.width - tip._width);
  tip._y = clamp(_root._ymouse - 28, 0, Stage.height - tip._height);
  tip._visible = text != undefined && text != "";
}

function hideTip() { tip._visible = false; }

// ------------------------------------------------------------ thumbnails

var thumbState = { first: 1, built: false };

function thumbSize() { return {w: Math.round((THUMB_H - 24) * W / H), h: THUMB_H - 24}; }

function toggleThumbs() {
  state.thumbsOpen = !state.thumbsOpen;
  thumbs._visible = state.thumbsOpen;
  thumbState.shown = -1;
  if (state.thumbsOpen) {
    var size = thumbSize();
    var fit = Math.max(1, Math.floor((Stage.width - 80) / (size.w + 8)));
    thumbState.first = clamp(currentPage() - Math.floor(fit / 2), 1, Math.max(1, N - fit + 1));
  }
  layout();
}

// The strip shows the thumbnails that fit, each loaded when first shown
// and scaled to the strip's height once it has arrived.
function layoutThumbs() {
  thumbs._visible = state.thumbsOpen;
  if (!state.thumbsOpen) { return; }
  var sw = Stage.width;
  var size = thumbSize();
  var fit = Math.max(1, Math.floor((sw - 80) / (size.w + 8)));
  thumbState.first = clamp(thumbState.first, 1, Math.max(1, N - fit + 1));
  thumbs.clear();
  fillRect(thumbs, 0, 0, sw, THUMB_H, 0x2E3742, 92);
  thumbs._x = 0;
  thumbs._y = Stage.height - (cfg.controlBar ? BAR_H : 0) - THUMB_H;
  var x0 = (sw - Math.min(fit, N) * (size.w + 8)) / 2;
  var shown = 0;
  for (var n = 1; n <= N; n++) {
    var t = thumbs["t" + n];
    var visible = n >= thumbState.first && n < thumbState.first + fit;
    if (!visible) {
      if (t != undefined) { t._visible = false; }
      continue;
    }
    if (t == undefined) { t = makeThumb(n, size); }
    t._x = x0 + (n - thumbState.first) * (size.w + 8);
    t._y = 8;
    t._visible = true;
    drawThumbFrame(t, n == currentPage() || (FLIP && spreadOfPage(n) == state.spread));
    shown++;
  }
  var prev = thumbs.prevStrip;
  if (prev == undefined) {
    prev = thumbs.createEmptyMovieClip("prevStrip", 100000);
    arrowIcon(-1, false)(prev);
    prev.onRelease = function () { thumbState.first -= 3; layoutThumbs(); };
    var nextStrip = thumbs.createEmptyMovieClip("nextStrip", 100001);
    arrowIcon(1, false)(nextStrip);
    nextStrip.onRelease = function () { thumbState.first += 3; layoutThumbs(); };
  }
  thumbs.prevStrip._x = 8;
  thumbs.prevStrip._y = (THUMB_H - 30) / 2;
  thumbs.nextStrip._x = sw - 38;
  thumbs.nextStrip._y = (THUMB_H - 30) / 2;
  if (shown != thumbState.shown) {
    thumbState.shown = shown;
    notify("thumbnails " + shown);
  }
}

var thumbLoader = new MovieClipLoader();
var thumbListener = {};
thumbListener.onLoadInit = function (target) {
  var size = thumbSize();
  if (target._width > 0 && target._height > 0) {
    target._xscale = 100 * size.w / target._width;
    target._yscale = 100 * size.h / target._height;
  }
};
thumbLoader.addListener(thumbListener);

function makeThumb(n, size) {
  var t = thumbs.createEmptyMovieClip("t" + n, n);
  fillRect(t, 0, 0, size.w, size.h, 0xFFFFFF, 100);
  var img = t.createEmptyMovieClip("img", 1);
  t.createEmptyMovieClip("frame", 2);
  makeText(t, "label", 3, 0, size.h, size.w, 16, String(n), 10, 0xDDDDDD, false, "center");
  thumbLoader.loadClip(cfg.pageDir + "/" + n + ".jpg", img);
  t.page = n;
  t.onRelease = function () { goPage(this.page); };
  return t;
}

function drawThumbFrame(t, current) {
  var size = thumbSize();
  t.frame.clear();
  t.frame.lineStyle(current ? 3 : 1, current ? 0xFFC040 : 0x666666, 100);
  t.frame.moveTo(0, 0);
  t.frame.lineTo(size.w, 0);
  t.frame.lineTo(size.w, size.h);
  t.frame.lineTo(0, size.h);
  t.frame.lineTo(0, 0);
}

// ------------------------------------------------------------ print, share, about, music

// Prints the pages in view, each on a sheet of its own. A player without a
// print job for this movie (none, or one whose start answers neither yes
// nor no) has the host print them: fscommand("print") with the page
// movies' addresses, relative to this movie and escaped, separated by
// blanks.
function printPages() {
  var pages = FLIP ? [sidePage(state.spread, -1), sidePage(state.spread, 1)] : [state.lastPage];
  var shown = [];
  for (var i = 0; i < pages.length; i++) {
    if (pages[i] >= 1 && pages[i] <= N) { shown.push(pages[i]); }
  }
  if (shown.length == 0) { return; }
  var job = typeof(PrintJob) == "function" ? new PrintJob() : undefined;
  var started = job != undefined && typeof(job.start) == "function" ? job.start() : undefined;
  if (typeof(started) != "boolean") {
    var movies = [];
    for (i = 0; i < shown.length; i++) { movies.push(escape(cfg.pageDir + "/" + shown[i] + ".swf")); }
    fscommand("print", movies.join(" "));
    return;
  }
  if (!started) { return; }
  for (i = 0; i < shown.length; i++) {
    job.addPage(pageClip(shown[i]), {xMin: 0, xMax: W, yMin: 0, yMax: H});
  }
  job.send();
}

// Whether the reader was loaded from the web: an http or https address of
// a host other than this machine. A viewer or a package serves it from a
// loopback address with a private token, which means nothing to anyone else.
function playedFromWeb(url) {
  url = String(url);
  var lower = url.toLowerCase();
  var rest = "";
  if (lower.indexOf("http://") == 0) { rest = lower.substr(7); }
  else if (lower.indexOf("https://") == 0) { rest = lower.substr(8); }
  else { return false; }
  var end = rest.length;
  var cuts = ["/", "?", "#"];
  for (var i = 0; i < cuts.length; i++) {
    var at = rest.indexOf(cuts[i]);
    if (at >= 0 && at < end) { end = at; }
  }
  var host = rest.substr(0, end);
  var login = host.lastIndexOf("@");
  if (login >= 0) { host = host.substr(login + 1); }
  if (host.charAt(0) == "[") { host = host.substr(0, host.indexOf("]") + 1); }
  else if (host.indexOf(":") >= 0) { host = host.substr(0, host.indexOf(":")); }
  if (host == "" || host == "localhost" || host == "[::1]" || host.indexOf("127.") == 0) { return false; }
  return true;
}

// Mails the publication: its web address when it was loaded from the web,
// otherwise its title and author.
function sharePublication() {
  var subject = cfg.title != "" ? cfg.title : texts.shareSubject;
  var body = texts.shareSubject;
  if (playedFromWeb(_root._url)) {
    body += ": " + _root._url;
  } else {
    var lines = [];
    if (cfg.title != "") { lines.push(texts.title + ": " + cfg.title); }
    if (cfg.author != "") { lines.push(texts.author + ": " + cfg.author); }
    if (lines.length > 0) { body += "\n\n" + lines.join("\n"); }
  }
  getURL("mailto:?subject=" + escape(subject) + "&body=" + escape(body), "_blank");
}

function openAbout() {
  state.aboutOpen = true;
  about._visible = true;
  about.clear();
  var lines = [];
  if (cfg.title != "") { lines.push(texts.title + ": " + cfg.title); }
  if (cfg.author != "") { lines.push(texts.author + ": " + cfg.author); }
  if (cfg.poweredBy != "") { lines.push(cfg.poweredBy); }
  fillRect(about, 0, 0, 360, 170, 0xFFFFFF, 96);
  about.lineStyle(1, 0x888888, 100);
  about.moveTo(0, 0);
  about.lineTo(360, 0);
  about.lineTo(360, 170);
  about.lineTo(0, 170);
  about.lineTo(0, 0);
  about.lineStyle();
  makeText(about, "head", 1, 16, 12, 328, 24, shownText(texts.about), 15, 0x222222, true, textAlign());
  makeText(about, "body", 2, 16, 44, 328, 90, shownText(lines.join("\n")), 12, 0x333333, false, textAlign());
  var close = about.createEmptyMovieClip("closeButton", 3);
  fillRect(close, 0, 0, 80, 24, 0x3A4550, 100);
  makeText(close, "label", 1, 0, 3, 80, 20, shownText(texts.close), 12, 0xFFFFFF, false, "center");
  close._x = 264;
  close._y = 134;
  close.onRelease = function () { closeAbout(); };
  layoutAbout();
}

function closeAbout() {
  state.aboutOpen = false;
  about._visible = false;
}

function layoutAbout() {
  about._x = Math.round((Stage.width - 360) / 2);
  about._y = Math.round((Stage.height - 170) / 2);
}

var music = new Sound(musicClip);
function startMusic() {
  if (cfg.bgSound == "") { return; }
  music.loadSound(cfg.bgSound, true);
}
music.onSoundComplete = function () { if (state.musicOn) { startMusic(); } };

function toggleMusic() {
  state.musicOn = !state.musicOn;
  if (state.musicOn) { startMusic(); } else { music.stop(); }
  drawButton(bar.musicButton, false);
}

// ------------------------------------------------------------ logo

function buildLogo() {
  if (cfg.logo == "[null]" || cfg.logo == "") { return; }
  if (cfg.logo == "[logopic]") {
    var img = logoClip.createEmptyMovieClip("img", 1);
    var loader = new MovieClipLoader();
    var listener = {};
    listener.onLoadInit = function (target) {
      // Kept to the height of the top strip.
      if (target._height > TOP - 8) {
        var k = (TOP - 8) / target._height;
        target._xscale = 100 * k;
        target._yscale = 100 * k;
      }
    };
    loader.addListener(listener);
    loader.loadClip("logo.jpg", img);
  } else {
    // The company name in a colour that reads on the publication's
    // background: dark on a light one, white on a dark one.
    var bg = cfg.background;
    var light = 0.299 * ((bg >> 16) & 255) + 0.587 * ((bg >> 8) & 255) + 0.114 * (bg & 255) > 140;
    var tf = makeText(logoClip, "name", 1, 0, 0, 400, 30, cfg.logo, 18, light ? 0x222222 : 0xFFFFFF, true, "left");
    tf.autoSize = "left";
    tf.wordWrap = false;
  }
  logoClip._x = MARGIN;
  logoClip._y = 4;
  var url = safeUrl(cfg.logoUrl);
  if (url != "") {
    logoClip.onRelease = function () { getURL(url, "_blank"); };
  }
}

// ------------------------------------------------------------ interface texts

var data = new XML();
data.ignoreWhite = true;
data.onLoad = function (ok) {
  if (ok) {
    var root = this.firstChild;
    while (root != null && root.nodeType != 1) { root = root.nextSibling; }
    if (root != null) {
      textRtl = root.attributes.direction == "rtl";
      if (root.attributes.font != undefined && root.attributes.font != "") { textFont = String(root.attributes.font); }
      for (var node = root.firstChild; node != null; node = node.nextSibling) {
        if (node.nodeType == 1 && node.firstChild != null) { texts[node.nodeName] = node.firstChild.nodeValue; }
      }
    }
  }
  updateBar();
  notify(ok ? "texts" : "texts missing");
};

// ------------------------------------------------------------ start

buildLogo();
buildBar();
about._visible = false;
tip._visible = false;
thumbs._visible = false;
data.load(cfg.dataFile);
if (cfg.bgSound != "") { startMusic(); }
if (FLIP) {
  showSpread(0);
} else {
  state.lastPage = 1;
  showColumn();
  notify("page 1");
}
notify("ready");
