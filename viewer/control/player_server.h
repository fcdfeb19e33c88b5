// The loopback web server that gives the player page its files: the page
// itself, the player's own files, the font files it was given and the files
// of the movie's folder, and nothing else.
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
#include <QStringList>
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

  // The page served at the base address, with its content security policy
  // (none when empty).
  void SetPage(QByteArray html, QByteArray policy = {}) {
    page_ = std::move(html);
    pagePolicy_ = std::move(policy);
  }
  // The player's files, served under player/.
  void SetPlayerFolder(const QString& folder);
  // The movie's folder, served under movie/; empty serves nothing there.
  void SetMovieFolder(const QString& folder);
  // Font files for the player, each served under fonts/ by its file name;
  // no other file is served there.
  void SetFontFiles(const QStringList& paths);
  QString FontUrl(const QString& path) const;

  // Requests served since the start, and the addresses (after the token)
  // of the files sent, for tests.
  int RequestCount() const { return requests_; }
  const QStringList& SentFiles() const { return sent_; }

 private:
  struct Transfer;

  void OnNewConnection();
  void OnReadyRead(QTcpSocket* socket);
  void Respond(QTcpSocket* socket, const QByteArray& method, const QByteArray& target, const QByteArray& host);
  void SendStatus(QTcpSocket* socket, int code, const char* reason, const QByteArray& extraHeaders = {});
  // False when the file could not be opened (a 404 went instead).
  bool SendFile(QTcpSocket* socket, const QString& path, bool headOnly);
  void SendBytes(QTcpSocket* socket, const QByteArray& body, const QByteArray& type, bool headOnly,
                 const QByteArray& extraHeaders = {});
  void Pump(QTcpSocket* socket);
  void Finish(QTcpSocket* socket);

  QTcpServer server_;
  QString token_;
  QByteArray page_;
  QByteArray pagePolicy_;
  QString playerFolder_;
  QString movieFolder_;
  QHash<QString, QString> fontFiles_;  // file name -> path
  QHash<QTcpSocket*, std::shared_ptr<Transfer>> transfers_;
  int requests_ = 0;
  QStringList sent_;
};

}  // namespace viewer
