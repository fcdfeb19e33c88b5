/*
 * Turns the page movies named in a print request into printed sheets. PrintRequestMovies picks the
 * files, MovieFrameSize reads a page's size from the movie's header, MovieRenderer draws the movie
 * to an image, and PrinterTarget puts size and image on paper or into a PDF. A failed sheet stops
 * the later ones and is reported by End.
 */
#include "viewer/control/page_printer.h"

#include <zlib.h>

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <QWebEngineView>

#include <algorithm>
#include <cstring>

#include "viewer/control/player_server.h"
#include "viewer/control/player_view.h"
#include "viewer/control/shockwave_flash.h"

namespace viewer {

QStringList PrintRequestMovies(const QString& args, const QString& movieFolder) {
  QStringList movies;
  if (movieFolder.isEmpty()) return movies;
  // Words are split before they are decoded, so a blank inside a name must come as %20: a%20b.swf
  // is one movie.
  for (const QString& word : args.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    if (movies.size() >= kMaxPrintedPages) break;
    QString relative;
    if (!DecodeRequestPath(word.toUtf8(), &relative)) continue;
    const QString file = ResolveInside(movieFolder, relative);
    // The suffix is that of the resolved file, so a link named page.swf to another kind of file is
    // left out.
    if (file.isEmpty() || QFileInfo(file).suffix().compare(QLatin1String("swf"), Qt::CaseInsensitive) != 0) continue;
    movies.append(file);
  }
  return movies;
}

bool MovieFrameSize(const QString& path, QSizeF* size) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = file.read(8);
  // Both kinds keep these 8 bytes unpacked: after them FWS has plain data, CWS a zlib stream.
  if (head.size() != 8 || head.mid(1, 2) != "WS" || (head[0] != 'F' && head[0] != 'C')) return false;
  // The frame rectangle: 5 bits of field size, then four fields; 17 bytes
  // at most.
  QByteArray rect;
  if (head[0] == 'F') {
    rect = file.read(17);
  } else {
    const QByteArray packed = file.read(4096);
    unsigned char out[17] = {};
    z_stream z;
    // Zeroed fields make zlib use its own allocator.
    std::memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = out;
    z.avail_out = sizeof out;
    // Only 17 bytes of output are wanted, so Z_OK with the stream unfinished is the usual end.
    // With fewer bytes, the bit reader below fails if it needs more.
    const int status = inflate(&z, Z_SYNC_FLUSH);
    const size_t got = sizeof out - z.avail_out;
    inflateEnd(&z);
    if (status != Z_OK && status != Z_STREAM_END) return false;
    rect = QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(got));
  }
  if (rect.isEmpty()) return false;
  size_t bit = 0;
  const auto bits = [&](int n, uint32_t* value) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++bit) {
      if (bit / 8 >= static_cast<size_t>(rect.size())) return false;
      // Bits are read from the high end of each byte: bit 10 is in byte 1, shifted down by 7 - 2 =
      // 5.
      v = (v << 1) | ((static_cast<unsigned char>(rect[static_cast<qsizetype>(bit / 8)]) >> (7 - bit % 8)) & 1);
    }
    *value = v;
    return true;
  };
  uint32_t n = 0;
  if (!bits(5, &n) || n == 0) return false;
  int32_t field[4] = {};
  // The order is left, right, top, bottom. With n = 5 the bits 11110 read as 30 and become -2.
  for (int32_t& f : field) {
    uint32_t v = 0;
    if (!bits(static_cast<int>(n), &v)) return false;
    // Sign-extended from n bits.
    f = n < 32 && (v >> (n - 1)) & 1 ? static_cast<int32_t>(v | ~((1u << n) - 1)) : static_cast<int32_t>(v);
  }
  // Fields 0, 11000, 0, 8000 give 550 by 400 points.
  const double width = (static_cast<double>(field[1]) - field[0]) / 20.0;
  const double height = (static_cast<double>(field[3]) - field[2]) / 20.0;
  if (!(width > 0) || !(height > 0)) return false;
  *size = QSizeF(width, height);
  return true;
}

// ---- PrinterTarget

PrinterTarget::PrinterTarget(std::unique_ptr<QPrinter> printer, bool askUser)
    : printer_(std::move(printer)), askUser_(askUser) {}

PrinterTarget::~PrinterTarget() {
  // A job left without End is closed here, while printer_ still exists.
  if (painter_ && painter_->isActive()) painter_->end();
}

std::unique_ptr<PrinterTarget> PrinterTarget::PdfFile(const QString& path) {
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  printer->setOutputFormat(QPrinter::PdfFormat);
  printer->setOutputFileName(path);
  return std::make_unique<PrinterTarget>(std::move(printer), false);
}

bool PrinterTarget::Begin(QWidget* parent, int pageCount) {
  // Full page puts the origin at the sheet's corner, which AddPage needs to fill the sheet without
  // margins.
  printer_->setFullPage(true);
  printer_->setFromTo(0, 0);
  if (askUser_) {
    QPrintDialog dialog(printer_.get(), parent);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    dialog.setMinMax(1, std::max(1, pageCount));
    if (dialog.exec() != QDialog::Accepted) return false;
  }
  return true;
}

void PrinterTarget::AddPage(const PrintedPage& page) {
  if (failed_) return;
  // The sheet takes the page's size; the dialog's paper size gives way.
  const QPageLayout layout(QPageSize(page.size, QPageSize::Point), QPageLayout::Portrait, QMarginsF());
  // The layout has to be set before its page starts: begin() opens the first page, newPage() each
  // later one.
  if (!painter_) {
    printer_->setPageLayout(layout);
    painter_ = std::make_unique<QPainter>();
    if (!painter_->begin(printer_.get())) {
      failed_ = true;
      return;
    }
  } else {
    printer_->setPageLayout(layout);
    if (!printer_->newPage()) {
      failed_ = true;
      return;
    }
  }
  const QRect sheet = printer_->pageLayout().fullRectPixels(printer_->resolution());
  painter_->fillRect(sheet, Qt::white);
  if (!page.picture.isNull()) {
    painter_->setRenderHint(QPainter::SmoothPixmapTransform);
    painter_->drawImage(QRectF(sheet), page.picture);
  }
}

bool PrinterTarget::End() {
  if (painter_ && painter_->isActive()) {
    if (!painter_->end()) failed_ = true;
  }
  // Without a page there is no painter, so an empty job counts as failed.
  return !failed_ && painter_ != nullptr;
}

// ---- rendering

MovieRenderer::MovieRenderer() : view_(std::make_unique<PlayerView>()) {
  view_->setAttribute(Qt::WA_DontShowOnScreen);
  PlayerSettings settings;
  settings.scale = QStringLiteral("exactFit");
  settings.salign = QStringLiteral("TL");
  settings.background = 0xFFFFFF;
  // Page movies may run at a frame rate so low that their first frame
  // waits; it is drawn at once at a rate of its own.
  settings.frameRate = 24;
  view_->SetSettings(settings);
  // Links a movie opens while it is drawn lead nowhere.
  view_->SetLinkOpener([](const QUrl&) {});
}

MovieRenderer::~MovieRenderer() = default;

QImage MovieRenderer::Render(const QString& path, QSize pixels, int timeoutMs) {
  if (!view_->IsServing()) return {};
  view_->resize(pixels);
  view_->show();

  QEventLoop loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  QObject::connect(view_.get(), &PlayerView::ReadyStateChanged, &loop, [&loop](int state) {
    if (state == kReadyStateComplete || state == kReadyStateUninitialized) loop.quit();
  });
  deadline.start(timeoutMs);
  view_->Load(path);
  // Load may settle the state at once; a quit() before exec() is lost, and the loop would then
  // wait for the deadline.
  if (view_->ReadyState() != kReadyStateComplete && view_->ReadyState() != kReadyStateUninitialized) loop.exec();
  if (view_->ReadyState() != kReadyStateComplete) return {};
  // The drawn frame reaches the view's picture a moment later: the picture
  // is taken once two taken a moment apart are the same.
  const auto grab = [this] { return view_->WebView()->grab().toImage().convertToFormat(QImage::Format_RGB32); };
  QImage picture;
  // The first picture is compared with a null one, so at least two are taken. A movie that keeps
  // moving ends after 20 waits of 150 ms, 3 seconds, with the last picture.
  for (int tries = 0; tries < 20; ++tries) {
    QTimer::singleShot(150, &loop, &QEventLoop::quit);
    loop.exec();
    QImage next = grab();
    const bool same = next == picture;
    picture = std::move(next);
    if (same) break;
  }
  // On a scaled display the grab can have more pixels than were asked for.
  if (picture.size() != pixels) picture = picture.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return picture;
}

}  // namespace viewer
