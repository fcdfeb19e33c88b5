// Printing for a movie whose player has no print job of its own: the movie
// asks its host with fscommand("print", ...) naming the page movies it
// shows, and the control prints each of them at its own size, as the player
// draws it, through Qt's print support (a printer or a PDF file).
#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QPainter;
class QPrinter;
class QWidget;

namespace viewer {

class PlayerView;

// One page to print: its movie, its size in points (from the movie's
// frame) and the player's picture of it.
struct PrintedPage {
  QString movie;
  QSizeF size;
  QImage picture;
};

// The most page movies one request prints.
inline constexpr int kMaxPrintedPages = 16;

// The page movies a print request names: its blank-separated addresses,
// relative to the movie's folder and percent-escaped, each an .swf file
// inside that folder (every link resolved). Others are left out.
QStringList PrintRequestMovies(const QString& args, const QString& movieFolder);

// The frame size of a movie in points (twips / 20), from its header
// (compressed or not); false when the file is not a movie.
bool MovieFrameSize(const QString& path, QSizeF* size);

// Where printed pages go: Begin once (false: nothing is printed, the person
// cancelled), the pages in order, then End (false when the output failed).
class PrintTarget {
 public:
  virtual ~PrintTarget() = default;
  virtual bool Begin(QWidget* parent, int pageCount) = 0;
  virtual void AddPage(const PrintedPage& page) = 0;
  virtual bool End() = 0;
};

// Prints on a QPrinter, each page on a sheet of the page's own size with no
// margins, the picture filling it. With askUser the desktop's print dialog
// chooses the printer (or a PDF file) first.
class PrinterTarget : public PrintTarget {
 public:
  PrinterTarget(std::unique_ptr<QPrinter> printer, bool askUser);
  ~PrinterTarget() override;

  bool Begin(QWidget* parent, int pageCount) override;
  void AddPage(const PrintedPage& page) override;
  bool End() override;

  // A target that writes a PDF file, without asking.
  static std::unique_ptr<PrinterTarget> PdfFile(const QString& path);

 private:
  std::unique_ptr<QPrinter> printer_;
  std::unique_ptr<QPainter> painter_;
  bool askUser_;
  bool failed_ = false;
};

// Pictures of movies as the player draws them: a player of its own, shown
// to the toolkit but never put on the screen, shows each movie on white.
class MovieRenderer {
 public:
  MovieRenderer();
  ~MovieRenderer();

  // The picture of a movie at the given pixel size; a null image when it
  // could not be shown within the time.
  QImage Render(const QString& path, QSize pixels, int timeoutMs = 30000);

 private:
  std::unique_ptr<PlayerView> view_;
};

}  // namespace viewer
