/*
 * Serves the player page, the player's files, the movie's folder and the chosen fonts over HTTP on
 * the loopback address, under a path that starts with a random token. A connection goes from
 * OnNewConnection to OnReadyRead, which gathers the request head, then to Respond, which picks the
 * answer; the Send methods queue it, Pump feeds the rest and Finish clears up. transfers_ holds
 * the state of each open socket, and the steps look the socket up there again because it may have
 * gone in between.
 */
#include "viewer/control/player_server.h"

#include <sys/random.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <array>
#include <string_view>

#include "platform/core/byte_checks.h"

namespace viewer {

namespace {

// A request head larger than this is refused; the page's requests are a
// few hundred bytes.
constexpr qsizetype kMaxRequestHead = 16 * 1024;
// A connection that has not sent its request head by then is closed.
constexpr int kRequestTimeoutMs = 15000;
// File bytes read per step, and the most bytes left queued in a socket
// before the next step.
constexpr qint64 kChunk = 64 * 1024;
// This is checked before a step, so just after one a socket can hold nearly 256 + 64 = 320 KiB of
// file bytes.
constexpr qint64 kQueued = 256 * 1024;

// 128 random bits from the kernel, as hexadecimal.
QString NewToken() {
  std::array<unsigned char, 16> bytes{};
  // getrandom may give fewer bytes than asked, so the loop goes on from got until all 16 are
  // there; they make 32 hexadecimal digits.
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n <= 0) continue;  // EINTR; the kernel's pool never runs dry after boot
    got += static_cast<size_t>(n);
  }
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes.data()), bytes.size()).toHex());
}

// Compares without stopping at the first difference.
bool SameBytes(const QByteArray& a, const QByteArray& b) {
  return lw::SameBytes(std::string_view(a.constData(), static_cast<size_t>(a.size())),
                       std::string_view(b.constData(), static_cast<size_t>(b.size())));
}

}  // namespace

QByteArray MimeTypeFor(const QString& fileName) {
  struct Entry {
    const char* extension;
    const char* type;
  };
  static constexpr Entry kTypes[] = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"wasm", "application/wasm"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"swf", "application/x-shockwave-flash"},
      {"xml", "text/xml"},
      {"txt", "text/plain; charset=utf-8"},
      {"css", "text/css"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"png", "image/png"},
      {"gif", "image/gif"},
      {"svg", "image/svg+xml"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"flv", "video/x-flv"},
      {"mp4", "video/mp4"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"ttc", "font/collection"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
  };
  // The last suffix counts, in any case: Page.v2.SWF is a swf. A kind not listed goes out as plain
  // bytes, and with nosniff the browser does not guess, so a new kind needs an entry above.
  const QString ext = QFileInfo(fileName).suffix().toLower();
  for (const Entry& e : kTypes)
    if (ext == QLatin1String(e.extension)) return e.type;
  return "application/octet-stream";
}

bool DecodeRequestPath(const QByteArray& raw, QString* path) {
  QByteArray bytes;
  bytes.reserve(raw.size());
  for (qsizetype i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c != '%') {
      bytes.append(c);
      continue;
    }
    // Both digits must be there: in a%4 the index 1 + 2 reaches the size 3, and the path is
    // refused.
    if (i + 2 >= raw.size()) return false;
    const int hi = lw::HexDigitValue(raw[i + 1]), lo = lw::HexDigitValue(raw[i + 2]);
    if (hi < 0 || lo < 0) return false;
    bytes.append(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  if (bytes.isEmpty() || bytes.contains('\0') || bytes.contains('\\')) return false;
  // Checked on the decoded bytes, so %2e%2e counts as two dots. Empty segments are refused too,
  // which rules out a leading, trailing or doubled slash.
  for (const QByteArray& segment : bytes.split('/'))
    if (segment.isEmpty() || segment == "." || segment == "..") return false;
  const QString decoded = QString::fromUtf8(bytes);
  if (decoded.toUtf8() != bytes) return false;  // not valid UTF-8
  *path = decoded;
  return true;
}

QString ResolveInside(const QString& root, const QString& relative) {
  if (root.isEmpty() || relative.isEmpty()) return {};
  // Both paths are compared in canonical form; a root reached through a link would otherwise not
  // match its own files.
  const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
  if (canonicalRoot.isEmpty()) return {};
  const QFileInfo target(canonicalRoot + '/' + relative);
  const QString canonical = target.canonicalFilePath();  // every link resolved; empty when missing
  if (canonical.isEmpty()) return {};
  // The closing slash keeps /a/movie2 from counting as inside /a/movie.
  const QString prefix = canonicalRoot.endsWith('/') ? canonicalRoot : canonicalRoot + '/';
  if (!canonical.startsWith(prefix)) return {};
  const QFileInfo resolved(canonical);
  if (!resolved.isFile() || !resolved.isReadable()) return {};
  return canonical;
}

// One connection: its request head as it arrives, then the file it is sent.
struct PlayerServer::Transfer {
  QByteArray head;
  // Set before an answer is queued; from then on input is dropped and the request timer does
  // nothing.
  bool answered = false;
  std::unique_ptr<QFile> file;
  // File bytes not yet queued, counted down from the size promised in Content-Length.
  qint64 left = 0;
};

PlayerServer::PlayerServer(QObject* parent) : QObject(parent), token_(NewToken()) {
  connect(&server_, &QTcpServer::newConnection, this, &PlayerServer::OnNewConnection);
}

PlayerServer::~PlayerServer() {
  // Closed first so that no new connection comes in. The handlers are then taken off, as a socket
  // destroyed later could still signal its disconnection and reach Finish in a half-destroyed
  // object.
  server_.close();
  // Sockets are children of the server; nothing more is sent from here.
  for (auto it = transfers_.begin(); it != transfers_.end(); ++it) it.key()->disconnect(this);
  transfers_.clear();
}

bool PlayerServer::Listen() {
  if (server_.isListening()) return true;
  // Port 0 lets the system pick a free one, so BaseUrl is usable only after this.
  return server_.listen(QHostAddress::LocalHost, 0);
}

bool PlayerServer::IsListening() const { return server_.isListening(); }

quint16 PlayerServer::Port() const { return server_.serverPort(); }

QString PlayerServer::BaseUrl() const {
  return QStringLiteral("http://127.0.0.1:%1/%2/").arg(Port()).arg(token_);
}

void PlayerServer::SetPlayerFolder(const QString& folder) { playerFolder_ = folder; }

void PlayerServer::SetMovieFolder(const QString& folder) { movieFolder_ = folder; }

void PlayerServer::SetFontFiles(const QStringList& paths) {
  fontFiles_.clear();
  // The address holds the file name alone, so two fonts of the same name in different folders
  // share one address.
  for (const QString& path : paths) fontFiles_.insert(QFileInfo(path).fileName(), path);
}

QString PlayerServer::FontUrl(const QString& path) const {
  return BaseUrl() + "fonts/" + QString::fromLatin1(QUrl::toPercentEncoding(QFileInfo(path).fileName()));
}

void PlayerServer::OnNewConnection() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    transfers_.insert(socket, std::make_shared<Transfer>());
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { Pump(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Finish(socket); });
    QPointer<QTcpSocket> guard(socket);
    // The timer may outlive the socket, and guard is then null. An answered connection is not cut,
    // however long its file takes.
    QTimer::singleShot(kRequestTimeoutMs, this, [this, guard] {
      if (!guard) return;
      auto it = transfers_.find(guard.data());
      if (it != transfers_.end() && !it.value()->answered) guard->abort();
    });
  }
}

void PlayerServer::OnReadyRead(QTcpSocket* socket) {
  auto it = transfers_.find(socket);
  if (it == transfers_.end()) return;
  Transfer& t = *it.value();
  if (t.answered) {
    socket->readAll();  // one request per connection; the rest is ignored
    return;
  }
  t.head += socket->readAll();
  // The head may arrive in pieces, so the gathered bytes are searched each time until the blank
  // line is there.
  const qsizetype end = t.head.indexOf("\r\n\r\n");
  if (end < 0) {
    if (t.head.size() > kMaxRequestHead) SendStatus(socket, 431, "Request Header Fields Too Large");
    return;
  }
  if (end > kMaxRequestHead) {
    SendStatus(socket, 431, "Request Header Fields Too Large");
    return;
  }
  const QList<QByteArray> lines = t.head.left(end).split('\n');
  const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
  if (request.size() != 3 || !request[2].startsWith("HTTP/1.")) {
    SendStatus(socket, 400, "Bad Request");
    return;
  }
  QByteArray host;
  int hosts = 0;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) continue;
    if (line.left(colon).trimmed().toLower() == "host") {
      host = line.mid(colon + 1).trimmed();
      ++hosts;
    }
  }
  // Two Host lines leave open which one counts. None at all gives an empty host, which Respond
  // answers with 403.
  if (hosts > 1) {
    SendStatus(socket, 400, "Bad Request");
    return;
  }
  Respond(socket, request[0], request[1], host);
}

void PlayerServer::Respond(QTcpSocket* socket, const QByteArray& method, const QByteArray& target,
                           const QByteArray& host) {
  // Counts the requests that reach this point, also those refused below.
  ++requests_;
  const bool head = method == "HEAD";
  if (method != "GET" && !head) {
    SendStatus(socket, 405, "Method Not Allowed", "Allow: GET, HEAD\r\n");
    return;
  }
  // Only the address the view uses: a page elsewhere that makes a browser
  // send requests here under another host name is refused.
  if (!SameBytes(host, QStringLiteral("127.0.0.1:%1").arg(Port()).toLatin1())) {
    SendStatus(socket, 403, "Forbidden");
    return;
  }
  QByteArray path = target;
  const qsizetype cut = path.indexOf('?') >= 0 ? path.indexOf('?') : path.indexOf('#');
  // The query plays no part: index.html?x=1 is answered as index.html.
  if (cut >= 0) path.truncate(cut);
  // Both slashes belong to the prefix: 1 + 32 + 1 = 34 bytes are compared, and a shorter path
  // fails.
  const QByteArray prefix = '/' + token_.toLatin1() + '/';
  if (!SameBytes(path.left(prefix.size()), prefix)) {
    SendStatus(socket, 404, "Not Found");
    return;
  }
  const QByteArray rest = path.mid(prefix.size());
  if (rest.isEmpty() || rest == "index.html") {
    SendBytes(socket, page_, "text/html; charset=utf-8", head,
              pagePolicy_.isEmpty() ? QByteArray() : "Content-Security-Policy: " + pagePolicy_ + "\r\n");
    return;
  }
  QString decoded;
  if (rest.startsWith("fonts/")) {
    // Only names given to SetFontFiles are served, and the path comes from that table, not from
    // the request.
    const auto font = DecodeRequestPath(rest.mid(6), &decoded) ? fontFiles_.constFind(decoded) : fontFiles_.cend();
    const QString file = font == fontFiles_.cend() ? QString() : QFileInfo(font.value()).canonicalFilePath();
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
      SendStatus(socket, 404, "Not Found");
      return;
    }
    if (SendFile(socket, file, head)) sent_.append(QString::fromLatin1(rest));
    return;
  }
  QString root;
  QByteArray relative;
  // movie/pics/a.png is looked up as pics/a.png in the movie folder. Another prefix, or a folder
  // not set, leaves root empty and ends in 404.
  if (rest.startsWith("player/")) {
    root = playerFolder_;
    relative = rest.mid(7);
  } else if (rest.startsWith("movie/")) {
    root = movieFolder_;
    relative = rest.mid(6);
  }
  const QString file = root.isEmpty() || !DecodeRequestPath(relative, &decoded) ? QString()
                                                                              : ResolveInside(root, decoded);
  if (file.isEmpty()) {
    SendStatus(socket, 404, "Not Found");
    return;
  }
  if (SendFile(socket, file, head)) sent_.append(QString::fromLatin1(rest));
}

void PlayerServer::SendStatus(QTcpSocket* socket, int code, const char* reason, const QByteArray& extraHeaders) {
  auto it = transfers_.find(socket);
  if (it == transfers_.end()) return;
  it.value()->answered = true;
  const QByteArray body = QByteArray::number(code) + ' ' + reason + '\n';
  // extraHeaders goes in as it is, so each header must bring its own line end.
  socket->write("HTTP/1.1 " + QByteArray::number(code) + ' ' + reason + "\r\n" + extraHeaders +
                "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body);
  Pump(socket);
}

void PlayerServer::SendBytes(QTcpSocket* socket, const QByteArray& body, const QByteArray& type, bool headOnly,
                             const QByteArray& extraHeaders) {
  auto it = transfers_.find(socket);
  if (it == transfers_.end()) return;
  it.value()->answered = true;
  socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                "\r\n" + extraHeaders +
                "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n");
  // HEAD still gets the length of the body it is not sent.
  if (!headOnly) socket->write(body);
  Pump(socket);
}

bool PlayerServer::SendFile(QTcpSocket* socket, const QString& path, bool headOnly) {
  auto it = transfers_.find(socket);
  if (it == transfers_.end()) return false;
  Transfer& t = *it.value();
  auto file = std::make_unique<QFile>(path);
  // Opened before a header is written, so a failure can still be answered with 404.
  if (!file->open(QIODevice::ReadOnly)) {
    SendStatus(socket, 404, "Not Found");
    return false;
  }
  t.answered = true;
  const qint64 size = file->size();
  socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + MimeTypeFor(path) +
                "\r\nContent-Length: " + QByteArray::number(size) +
                "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n");
  // Without t.file, as for HEAD, Pump closes once the headers are out.
  if (!headOnly) {
    t.left = size;
    t.file = std::move(file);
  }
  Pump(socket);
  return true;
}

// Queues the next pieces of the file; closes the connection once all of the
// answer has been written.
void PlayerServer::Pump(QTcpSocket* socket) {
  auto it = transfers_.find(socket);
  if (it == transfers_.end()) return;
  Transfer& t = *it.value();
  if (!t.answered) return;
  // Pump runs again on each bytesWritten, so a large file is not held in memory whole. A 150 KiB
  // file goes as 64, 64 and 22 KiB.
  while (t.file && t.left > 0 && socket->bytesToWrite() < kQueued) {
    const QByteArray piece = t.file->read(std::min(kChunk, t.left));
    if (piece.isEmpty()) {  // the file shrank or failed: the answer cannot be completed
      // The disconnected signal runs Finish, which drops the transfer, so t must not be used after
      // this.
      socket->abort();
      return;
    }
    t.left -= piece.size();
    socket->write(piece);
  }
  // An empty file has nothing left from the start and closes as soon as its headers are written.
  if ((!t.file || t.left == 0) && socket->bytesToWrite() == 0) {
    t.file.reset();
    socket->disconnectFromHost();
  }
}

void PlayerServer::Finish(QTcpSocket* socket) {
  // Dropped first, so a late signal or timer finds no transfer. The socket is still emitting its
  // signal here, so its deletion waits for the event loop.
  transfers_.remove(socket);
  socket->deleteLater();
}

}  // namespace viewer
