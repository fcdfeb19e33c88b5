// The loopback web server that gives the player page its files: the page
// itself, the player's own files and the files of the movie's folder, and
// nothing else.
//
// It listens on 127.0.0.1 at a port the system picks; every address begins
// with a random token that only the view knows, so another program on the
// machine cannot guess its way in. GET and HEAD only; a path is decoded
// once, '..' and '.' segments are refused, and the file it names must,
// with every symbolic link resolved, lie inside the folder it is served
// from and be a regular file (no folder listings). The server lives as long
// as the view that owns it.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <cstdint>
#include <memory>
#include <string>

class QTcpSocket;

namespace viewer {

// The MIME type for a file name, from its extension (application/wasm for
// the player's WebAssembly, application/x-shockwave-flash for movies);
// application/octet-stream when the extension is unknown.
QByteArray MimeTypeFor(const QString& fileName);

// Decodes the percent escapes of an address path once. Refuses (false) a
// bad escape, a NUL, a backslash, and '.', '..' or empty segments.
bool DecodeRequestPath(const QByteArray& raw, QString* path);

// The file a relative path names inside root, with every symbolic link
// resolved, or empty when it is not a regular file inside root.
QString ResolveInside(const QString& root, const QString& relative);

class PlayerServer : public QObject {
  Q_OBJECT

 public:
  explicit PlayerServer(QObject* parent = nullptr);
  ~PlayerServer() override;

  // Starts listening; false when no loopback port could be opened.
  bool Listen();
  bool IsListening() const;
  quint16 Port() const;

  // http://127.0.0.1:<port>/<token>/
  QString BaseUrl() const;
  QString PageUrl() const { return BaseUrl(); }
  QString PlayerUrl() const { return BaseUrl() + "player/"; }
  QString MovieFolderUrl() const { return BaseUrl() + "movie/"; }

  // The page served at the base address.
  void SetPage(QByteArray html) { page_ = std::move(html); }
  // The player's files, served under player/.
  void SetPlayerFolder(const QString& folder);
  // The movie's folder, served under movie/; empty serves nothing there.
  void SetMovieFolder(const QString& folder);

  // Requests served since the start, for tests.
  int RequestCount() const { return requests_; }

 private:
  struct Transfer;

  void OnNewConnection();
  void OnReadyRead(QTcpSocket* socket);
  void Respond(QTcpSocket* socket, const QByteArray& method, const QByteArray& target, const QByteArray& host);
  void SendStatus(QTcpSocket* socket, int code, const char* reason, const QByteArray& extraHeaders = {});
  void SendFile(QTcpSocket* socket, const QString& path, bool headOnly);
  void SendBytes(QTcpSocket* socket, const QByteArray& body, const QByteArray& type, bool headOnly);
  void Pump(QTcpSocket* socket);
  void Finish(QTcpSocket* socket);

  QTcpServer server_;
  QString token_;
  QByteArray page_;
  QString playerFolder_;
  QString movieFolder_;
  QHash<QTcpSocket*, std::shared_ptr<Transfer>> transfers_;
  int requests_ = 0;
};

}  // namespace viewer
