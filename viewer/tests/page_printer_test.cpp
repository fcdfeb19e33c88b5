// What the control takes from a print request before it prints anything:
// the page movies the request may name, and each movie's size from its
// header, whatever the file holds.
#include <gtest/gtest.h>
#include <zlib.h>

#include <QByteArray>
#include <QFile>
#include <QSizeF>

#include <filesystem>
#include <fstream>
#include <string>

#include "viewer/control/page_printer.h"
#include "viewer/tests/test_movies.h"

namespace {

namespace fs = std::filesystem;

// Two functions that work before any printing are checked against files written here.
// MovieFrameSize gets one movie in plain, compressed, cut and garbled forms, which the helpers
// derive from a movie made by MovieBuilder. PrintRequestMovies gets request texts and a folder
// holding real movies inside and outside it, and must return resolved paths of the permitted ones
// alone. A file that cannot be opened reads as empty bytes, which the check for "FWS" then
// catches.
QByteArray ReadAll(const fs::path& path) {
  QFile file(QString::fromStdString(path.string()));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The stream is a temporary that closes at the end of its statement, so the bytes are on file
// before the path is returned for reading.
fs::path WriteBytes(const fs::path& path, const QByteArray& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
  return path;
}

// The same movie with its body inflated (as it is when it starts FWS).
QByteArray Plain(const QByteArray& movie) {
  // A movie that is not compressed comes back unchanged, so callers need not know which form the
  // writer saved.
  if (!movie.startsWith("CWS")) return movie;
  // Read as unsigned bytes, since a plain char of 0x80 or more could be negative and spoil the
  // length.
  const auto* head = reinterpret_cast<const unsigned char*>(movie.constData());
  // The header gives the length of the whole inflated file.
  uLongf size = (head[4] | head[5] << 8 | head[6] << 16 | static_cast<uLongf>(head[7]) << 24) - 8;
  QByteArray body(static_cast<qsizetype>(size), '\0');
  uncompress(reinterpret_cast<Bytef*>(body.data()), &size, reinterpret_cast<const Bytef*>(movie.constData()) + 8,
             static_cast<uLong>(movie.size() - 8));
  // The version and the length are carried over as they are. The length counts the inflated file
  // in both forms, so it stays right when only the body changes.
  return "FWS" + movie.mid(3, 5) + body.left(static_cast<qsizetype>(size));
}

// The same movie with its body compressed.
QByteArray Compressed(const QByteArray& movie) {
  const QByteArray body = movie.mid(8);
  // compressBound gives the largest size the result can have. compress then sets size to the real
  // one, and the rest is cut off below.
  uLongf size = compressBound(static_cast<uLong>(body.size()));
  QByteArray packed(static_cast<qsizetype>(size), '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(body.constData()),
           static_cast<uLong>(body.size()));
  packed.truncate(static_cast<qsizetype>(size));
  return "CWS" + movie.mid(3, 5) + packed;
}

TEST(PagePrinterTest, ReadsAMoviesSizeFromItsHeaderAndRefusesWhatIsNoMovie) {
  viewertest::MovieBuilder builder(612, 792);
  builder.ShowFrame();
  const fs::path plain = builder.Save("viewer/control/print", "header");
  const QByteArray movie = Plain(ReadAll(plain));
  ASSERT_TRUE(movie.startsWith("FWS"));
  const fs::path dir = plain.parent_path();
  struct Case {
    const char* name;
    QByteArray bytes;
    bool ok;
  };
  const Case cases[] = {
      {"plain.bin", movie, true},
      {"packed.bin", Compressed(movie), true},
      {"header-only.bin", movie.left(8), false},
      {"cut-rect.bin", movie.left(10), false},
      {"cut-packed.bin", Compressed(movie).left(9), false},
      {"garbage-packed.bin", QByteArray("CWS\x06\x10\x00\x00\x00not deflate", 19), false},
      {"text.bin", "<html>not a movie</html>", false},
      {"empty-rect.bin", QByteArray("FWS\x06\x10\x00\x00\x00\x08\x00", 10), false},  // 1-bit fields, all 0
      {"empty.bin", QByteArray(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QSizeF size;
    EXPECT_EQ(viewer::MovieFrameSize(QString::fromStdString(WriteBytes(dir / c.name, c.bytes).string()), &size),
              c.ok);
    // The size is compared only for accepted files; for refused ones the test asks nothing of it.
    if (c.ok) {
      EXPECT_EQ(size, QSizeF(612, 792));
    }
  }
  QSizeF size;
  EXPECT_FALSE(viewer::MovieFrameSize(QString::fromStdString((dir / "missing.bin").string()), &size));
}

TEST(PagePrinterTest, PrintsOnlyMoviesInsideTheMoviesFolder) {
  const fs::path root = lwtest::TestOutputDir("viewer/control/print-request");
  const fs::path book = root / "book";
  fs::create_directories(book / "Files");
  viewertest::MovieBuilder builder(10, 10);
  builder.ShowFrame();
  const QByteArray movie = ReadAll(builder.Save("viewer/control/print-request", "movie"));
  // The same movie bytes go into all four files, so notes.txt can only be refused for its name and
  // outside.swf only for its place.
  for (const fs::path& p : {book / "Files" / "1.swf", book / "Files" / "2.swf", book / "notes.txt", root / "outside.swf"})
    WriteBytes(p, movie);
  std::error_code ec;
  // A link from an earlier run would make create_symlink throw. The error code lets the first run
  // pass, when there is none.
  fs::remove(book / "Files" / "link.swf", ec);
  fs::create_symlink(root / "outside.swf", book / "Files" / "link.swf");
  const QString folder = QString::fromStdString(book.string());
  // canonical throws for a missing file, so this helper serves only for movies that exist.
  const auto in = [&](const char* relative) {
    return QString::fromStdString(fs::canonical(book / relative).string());
  };
  struct Case {
    const char* args;
    QStringList movies;
  };
  const Case cases[] = {
      {"Files%2F1%2Eswf Files%2F2%2Eswf", {in("Files/1.swf"), in("Files/2.swf")}},
      {"  Files/2.swf   ", {in("Files/2.swf")}},
      {"..%2Foutside.swf Files/../../outside.swf Files/link.swf", {}},  // outside, also through a link
      {"notes.txt Files Files/3.swf %zz /etc/passwd", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(viewer::PrintRequestMovies(QString::fromLatin1(c.args), folder), c.movies) << c.args;
  // Without a folder nothing can lie inside it, so even an address that is good above yields no
  // movie.
  EXPECT_TRUE(viewer::PrintRequestMovies(QStringLiteral("Files/1.swf"), QString()).isEmpty());
  QString many;
  // The same page named 40 times also shows that repeats are kept, not merged. The count must stay
  // at least kMaxPrintedPages for the limit to be reached.
  for (int i = 0; i < 40; ++i) many += QStringLiteral("Files/1.swf ");
  EXPECT_EQ(viewer::PrintRequestMovies(many, folder).size(), viewer::kMaxPrintedPages);
}

}  // namespace
