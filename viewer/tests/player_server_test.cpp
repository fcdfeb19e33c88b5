// The loopback server of the player page: what it serves, what it refuses,
// and the path and type rules under it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QEventLoop>
#include <QFile>
#include <QTcpSocket>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <string>

#include "viewer/control/player_page.h"
#include "viewer/control/player_server.h"

namespace {

namespace fs = std::filesystem;
using viewer::PlayerServer;

// The status stays 0 when no complete header arrives, so a test that expects an HTTP status fails
// on a dropped or silent connection.
struct Response {
  int status = 0;
  QByteArray headers;
  QByteArray body;
  // Splitting at the line feed leaves a carriage return at the end of each line, which trimmed()
  // takes off. The status line has no colon and is passed over. The name is matched without regard
  // to case and the first match wins; an absent header and an empty one both give an empty result.
  QByteArray Header(const QByteArray& name) const {
    for (const QByteArray& line : headers.split('\n')) {
      const qsizetype colon = line.indexOf(':');
      if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower()) return line.mid(colon + 1).trimmed();
    }
    return {};
  }
};

// Sends raw request bytes and reads the answer until the server closes.
Response Exchange(quint16 port, const QByteArray& request) {
  QTcpSocket socket;
  QByteArray answer;
  QEventLoop loop;
  // The request is sent from the connected signal, and all handlers are in place before
  // connectToHost, so none of the signals that drive the loop can be missed.
  QObject::connect(&socket, &QTcpSocket::connected, [&] { socket.write(request); });
  QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
  QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
  QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
  // Bounds the wait at ten seconds, so a server that keeps the connection open cannot hang the
  // tests. What has arrived by then is still parsed below.
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  socket.connectToHost(QStringLiteral("127.0.0.1"), port);
  loop.exec();
  // Picks up bytes that are still in the socket's buffer when the loop ends.
  answer += socket.readAll();
  Response r;
  // The first blank line ends the headers, and the body starts four bytes later, after CR LF CR
  // LF. An answer without one returns with status 0 and nothing filled in.
  const qsizetype end = answer.indexOf("\r\n\r\n");
  if (end < 0) return r;
  r.headers = answer.left(end);
  r.body = answer.mid(end + 4);
  // "HTTP/1.1 200 OK" splits at the blanks, and item 1 gives 200. value() yields an empty array
  // for a missing item, so a malformed status line gives 0 instead of reading out of range.
  const QList<QByteArray> status = r.headers.split('\n').value(0).split(' ');
  r.status = status.value(1).toInt();
  return r;
}

QByteArray Request(const PlayerServer& server, const QByteArray& method, const QByteArray& path,
                   const QByteArray& host = {}) {
  // An empty host stands for the server's own address and port, so this helper cannot send a
  // request without a Host value; the tests for a missing or doubled Host write their bytes out
  // themselves.
  const QByteArray h = host.isEmpty() ? "127.0.0.1:" + QByteArray::number(server.Port()) : host;
  return method + ' ' + path + " HTTP/1.1\r\nHost: " + h + "\r\nUser-Agent: test\r\n\r\n";
}

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Each test gets a temporary folder and a listening server of its own, so a test may clear the
// movie folder or add files without touching the others. secret.txt lies beside the two served
// folders, where no request should reach it.
class PlayerServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/leafwright-server-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root_ = dir;
    WriteFile(root_ / "player" / "ruffle.js", "player();");
    // The length is given because the text starts with a NUL byte, at which a plain C string would
    // end; the file holds four bytes.
    WriteFile(root_ / "player" / "core.wasm", std::string("\0asm", 4));
    WriteFile(root_ / "book" / "main.swf", "CWS-movie");
    WriteFile(root_ / "book" / "Files" / "1.swf", "page one");
    WriteFile(root_ / "book" / "name with blanks.xml", "<a/>");
    WriteFile(root_ / "secret.txt", "secret");
    // Three links test where a path really ends: escape.txt is a file link out of the movie
    // folder, inside.swf one that stays within it, and up a folder link to the root above, which
    // would make up/secret.txt reachable.
    fs::create_symlink(root_ / "secret.txt", root_ / "book" / "escape.txt");
    fs::create_symlink(root_ / "book" / "Files" / "1.swf", root_ / "book" / "inside.swf");
    fs::create_symlink(root_, root_ / "book" / "up");
    server_.SetPage("<html>page</html>", "default-src 'self'");
    server_.SetPlayerFolder(QString::fromStdString((root_ / "player").string()));
    server_.SetMovieFolder(QString::fromStdString((root_ / "book").string()));
    ASSERT_TRUE(server_.Listen());
    base_ = server_.BaseUrl().mid(server_.BaseUrl().indexOf('/', 7)).toLatin1();  // "/<token>/"
  }
  void TearDown() override {
    std::error_code ec;
    // remove_all deletes a link itself and does not follow it, so the link "up" does not lead back
    // into the root. With the error code a failed removal does not throw.
    fs::remove_all(root_, ec);
  }

  Response Get(const QByteArray& path, const QByteArray& method = "GET") {
    return Exchange(server_.Port(), Request(server_, method, path));
  }

  fs::path root_;
  PlayerServer server_;
  QByteArray base_;
};

TEST_F(PlayerServerTest, ListensOnLoopbackWithAnUnguessableToken) {
  EXPECT_TRUE(server_.BaseUrl().startsWith(QStringLiteral("http://127.0.0.1:")));
  // A slash, 32 characters of token and the closing slash.
  ASSERT_EQ(base_.size(), 1 + 32 + 1);
  PlayerServer other;
  ASSERT_TRUE(other.Listen());
  // Cut at the slashes, the address gives "http:", an empty part, host and port, and then the
  // token as part 3.
  EXPECT_NE(other.BaseUrl().section('/', 3, 3), server_.BaseUrl().section('/', 3, 3));
  EXPECT_NE(other.Port(), server_.Port());
}

TEST_F(PlayerServerTest, ServesThePageThePlayerAndTheMovieFolder) {
  struct Case {
    QByteArray path;
    QByteArray body;
    QByteArray type;
  };
  // The empty path is the page itself. A query such as ?page=1 plays no part in finding the file,
  // and %20 is decoded to a blank first.
  const Case cases[] = {
      {"", "<html>page</html>", "text/html; charset=utf-8"},
      {"player/ruffle.js", "player();", "text/javascript; charset=utf-8"},
      {"player/core.wasm", QByteArray("\0asm", 4), "application/wasm"},
      {"movie/main.swf", "CWS-movie", "application/x-shockwave-flash"},
      {"movie/Files/1.swf", "page one", "application/x-shockwave-flash"},
      {"movie/Files/1.swf?page=1", "page one", "application/x-shockwave-flash"},
      {"movie/name%20with%20blanks.xml", "<a/>", "text/xml"},
      {"movie/inside.swf", "page one", "application/x-shockwave-flash"},  // a link that stays inside
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    const Response r = Get(base_ + c.path);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.Header("Content-Type"), c.type);
    EXPECT_EQ(r.Header("Content-Length").toInt(), c.body.size());
    EXPECT_EQ(r.Header("X-Content-Type-Options"), "nosniff");
  }
  // The page carries its policy; the files do not.
  EXPECT_EQ(Get(base_).Header("Content-Security-Policy"), "default-src 'self'");
  EXPECT_TRUE(Get(base_ + "movie/main.swf").Header("Content-Security-Policy").isEmpty());
  const Response head = Get(base_ + "movie/main.swf", "HEAD");
  EXPECT_EQ(head.status, 200);
  // 9 is the length of "CWS-movie": HEAD announces the size a GET would send, but no body follows.
  EXPECT_EQ(head.Header("Content-Length").toInt(), 9);
  EXPECT_TRUE(head.body.isEmpty());
}

TEST_F(PlayerServerTest, RefusesEverythingElse) {
  struct Case {
    QByteArray request;
    int status;
  };
  const QByteArray host = "127.0.0.1:" + QByteArray::number(server_.Port());
  // The statuses fall into groups: 405 for another method, 404 for a path that names no served
  // file, 403 for a foreign or missing Host, 400 for a malformed request and 431 for headers that
  // are too long. In the shorter token, chopped(2) drops the slash and the last token character,
  // leaving 31.
  const Case cases[] = {
      {Request(server_, "POST", base_ + "movie/main.swf"), 405},
      {Request(server_, "PUT", base_ + "movie/main.swf"), 405},
      {Request(server_, "DELETE", base_ + "movie/main.swf"), 405},
      {Request(server_, "OPTIONS", base_), 405},
      {Request(server_, "GET", "/"), 404},
      {Request(server_, "GET", "/movie/main.swf"), 404},
      {Request(server_, "GET", "/0123456789abcdef0123456789abcdef/movie/main.swf"), 404},  // another token
      {Request(server_, "GET", base_.chopped(2) + "/movie/main.swf"), 404},                // a shorter token
      {Request(server_, "GET", base_ + "movie/"), 404},            // no listings
      {Request(server_, "GET", base_ + "movie/Files"), 404},       // nor of a folder inside
      {Request(server_, "GET", base_ + "movie/Files/"), 404},
      {Request(server_, "GET", base_ + "movie/../secret.txt"), 404},
      {Request(server_, "GET", base_ + "movie/%2e%2e/secret.txt"), 404},
      {Request(server_, "GET", base_ + "movie/Files/%2E%2E/%2E%2E/secret.txt"), 404},
      {Request(server_, "GET", base_ + "movie/..%2fsecret.txt"), 404},
      {Request(server_, "GET", base_ + "movie/.%2F..%2Fsecret.txt"), 404},
      {Request(server_, "GET", base_ + "movie/%5C..%5Csecret.txt"), 404},
      {Request(server_, "GET", base_ + "movie/main.swf%00.txt"), 404},
      {Request(server_, "GET", base_ + "movie/%zz"), 404},
      {Request(server_, "GET", base_ + "movie//main.swf"), 404},
      {Request(server_, "GET", base_ + "movie/escape.txt"), 404},  // a link out of the folder
      {Request(server_, "GET", base_ + "movie/up/secret.txt"), 404},
      {Request(server_, "GET", base_ + "movie/missing.swf"), 404},
      {Request(server_, "GET", base_ + "player/../book/main.swf"), 404},
      {Request(server_, "GET", base_ + "other/main.swf"), 404},
      {Request(server_, "GET", base_ + "movie/main.swf", "localhost:" + QByteArray::number(server_.Port())), 403},
      {Request(server_, "GET", base_ + "movie/main.swf", "attacker.example"), 403},
      {"GET " + base_ + "movie/main.swf HTTP/1.1\r\n\r\n", 403},  // no host
      {"GET " + base_ + "movie/main.swf HTTP/1.1\r\nHost: " + host + "\r\nHost: " + host + "\r\n\r\n", 400},
      {"GET " + base_ + "movie/main.swf\r\n\r\n", 400},
      {"garbage\r\n\r\n", 400},
      {"GET " + base_ + " HTTP/1.1\r\nHost: " + host + "\r\nX: " + QByteArray(20000, 'a') + "\r\n\r\n", 431},
  };
  for (const Case& c : cases) {
    // Only the start of the request is traced, since the last case carries a header of 20000
    // bytes.
    SCOPED_TRACE(c.request.left(120).toStdString());
    const Response r = Exchange(server_.Port(), c.request);
    EXPECT_EQ(r.status, c.status);
    // The status alone would not show file contents sent along with a refusal, so the body is
    // checked too.
    EXPECT_FALSE(r.body.contains("secret"));
    EXPECT_FALSE(r.body.contains("CWS-movie"));
  }
}

TEST_F(PlayerServerTest, ServesNothingOfAMovieFolderOnceItIsCleared) {
  // The folder is cleared while the server is listening, and the next request must already see it;
  // the player folder is set apart from it and stays served.
  server_.SetMovieFolder({});
  EXPECT_EQ(Get(base_ + "movie/main.swf").status, 404);
  EXPECT_EQ(Get(base_ + "player/ruffle.js").status, 200);
}

TEST_F(PlayerServerTest, SendsLargeFilesWhole) {
  // The 17 extra bytes leave a short last piece for any power-of-two block size above 16.
  std::string big(5 * 1024 * 1024 + 17, '\0');
  // The pattern repeats after 896 bytes: 896 * 31 + 896 / 7 = 27904 = 109 * 256. No power of two
  // is a multiple of 896, so neighbouring blocks of such a size differ, and a lost or swapped one
  // shows.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + i / 7);
  WriteFile(root_ / "book" / "big.mp3", big);
  const Response r = Get(base_ + "movie/big.mp3");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "audio/mpeg");
  ASSERT_EQ(r.body.size(), static_cast<qsizetype>(big.size()));
  // Comparing inside EXPECT_TRUE keeps a failure from printing both five-megabyte arrays.
  EXPECT_TRUE(r.body == QByteArray::fromStdString(big));
}

TEST(PlayerServerPaths, DecodesOnceAndRefusesDotSegments) {
  struct Case {
    const char* raw;
    bool ok;
    const char* decoded;
  };
  // Dots are refused only as a whole segment, so "..a/b" passes. Encoded dots and slashes are
  // judged after decoding: "a%2f..%2fb" becomes "a/../b" and is refused like the plain form.
  const Case cases[] = {
      {"main.swf", true, "main.swf"},
      {"Files/1.swf", true, "Files/1.swf"},
      {"a%20b.swf", true, "a b.swf"},
      {"%C3%A9t%C3%A9.swf", true, "\xC3\xA9t\xC3\xA9.swf"},
      {"%252e%252e/x", true, "%2e%2e/x"},  // decoded once only
      {"..a/b", true, "..a/b"},
      {"", false, ""},
      {"..", false, ""},
      {"a/../b", false, ""},
      {"a/./b", false, ""},
      {"a//b", false, ""},
      {"/a", false, ""},
      {"a/", false, ""},
      {"%2e%2e", false, ""},
      {"a%2f..%2fb", false, ""},
      {"a%5cb", false, ""},
      {"a%00b", false, ""},
      {"a%2", false, ""},
      {"a%g0", false, ""},
      {"%ff%fe", false, ""},  // not UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    QString path;
    EXPECT_EQ(viewer::DecodeRequestPath(c.raw, &path), c.ok);
    // The path is compared only on success; what a refusal leaves in it is not laid down here.
    if (c.ok) {
      EXPECT_EQ(path, QString::fromUtf8(c.decoded));
    }
  }
}

TEST(PlayerServerPaths, MimeTypes) {
  // The ending counts without regard to case, as main.SWF shows, and an unknown or missing ending
  // falls back to the plain byte type.
  const std::pair<const char*, const char*> cases[] = {
      {"core.wasm", "application/wasm"},
      {"ruffle.js", "text/javascript; charset=utf-8"},
      {"main.SWF", "application/x-shockwave-flash"},
      {"setting.xml", "text/xml"},
      {"logo.jpg", "image/jpeg"},
      {"music.mp3", "audio/mpeg"},
      {"1.png", "image/png"},
      {"index.html", "text/html; charset=utf-8"},
      {"noextension", "application/octet-stream"},
      {"x.exe", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(viewer::MimeTypeFor(QString::fromUtf8(name)), type) << name;
}

}  // namespace

TEST(PlayerRequestFilterTest, LetsThePageFetchOnlyFromItsOwnServer) {
  const QUrl base(QStringLiteral("http://127.0.0.1:4711/0123abcd/"));
  struct Case {
    const char* url;
    bool allowed;
  };
  // An address must match the base in scheme, host, port and whole token segment, so 0123abcdef
  // does not pass for 0123abcd. A blob address carries only the origin and no token, so there the
  // origin decides. No server runs here; the check works on the address alone.
  const Case cases[] = {
      {"http://127.0.0.1:4711/0123abcd/", true},
      {"http://127.0.0.1:4711/0123abcd/movie/Files/3.swf", true},
      {"http://127.0.0.1:4711/0123abcd/player/core.wasm?x=1", true},
      {"data:font/ttf;base64,AAAA", true},
      {"blob:http://127.0.0.1:4711/6f1c-22", true},
      {"http://127.0.0.1:4711/other/movie/main.swf", false},  // another token
      {"http://127.0.0.1:4711/0123abcdef/x", false},          // a token it begins
      {"http://127.0.0.1:4711/0123abcd%2F/x", false},
      {"http://127.0.0.1:4712/0123abcd/", false},  // another port
      {"http://localhost:4711/0123abcd/", false},
      {"http://127.0.0.2:4711/0123abcd/", false},
      {"https://127.0.0.1:4711/0123abcd/", false},
      {"http://user@127.0.0.1:4711/0123abcd/", false},
      {"http://example.com/sound.mp3", false},
      {"https://example.com/0123abcd/", false},
      {"ws://127.0.0.1:4711/0123abcd/", false},
      {"file:///etc/passwd", false},
      {"blob:http://example.com/6f1c-22", false},
      {"blob:http://127.0.0.1:4712/6f1c-22", false},
      {"ftp://127.0.0.1:4711/0123abcd/", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(viewer::IsPlayerAddress(QUrl(QString::fromLatin1(c.url)), base), c.allowed) << c.url;
}
