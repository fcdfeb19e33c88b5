/*
 * Holds the ActionScript text that BuildReaderMovie compiles into the movie; the include also
 * gives the const array external linkage through its extern declaration.
 */
#include "siblings/loomwork/reader_movie.h"

namespace loomwork {

// Relies on `cfg`, which EmitConfig defines ahead of it, and on the sound exported as "flipSound";
// renaming either must be done on both sides.
const char kReaderScript[] = R"AS(
trace("reader: start " + cfg.mode + " " + cfg.pageCount);
var book = _root.createEmptyMovieClip("mcBook", 10);
function square(x) { return x * x; }
var total = 0;
for (var i = 0; i < 5; i++) { total += square(i); }
trace("sum " + total);
book.GotoPage = function (spread) { trace("GotoPage " + spread); };
book.beginFill(0xFF0000, 100);
book.moveTo(10, 10); book.lineTo(110, 10); book.lineTo(110, 60); book.lineTo(10, 60); book.lineTo(10, 10);
book.endFill();
Stage.scaleMode = "noScale";
Stage.align = "TL";
trace("stage " + Stage.width + "x" + Stage.height);
var p = book.createEmptyMovieClip("p1", 1);
p._x = 120;
p.loadMovie(cfg.pageDir + "/1.swf");
var s = new Sound(book);
s.attachSound("flipSound");
s.start();
_root.mcBook.GotoPage(3);
)AS";

}  // namespace loomwork
