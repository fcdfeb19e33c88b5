/*
 * Serves one publication and its web player to a browser over a loopback socket, and decides when
 * that session is over. RunWebSession listens, starts the opener with the page's address and then
 * calls Step in a loop on a single thread. Step accepts and reads; a complete request head goes to
 * Answer, which queues a reply that Write sends before closing the connection, so each connection
 * carries one request. Accepted requests also leave their time and any closing notice in the
 * server, and the loop ends the session by these.
 */
#include "siblings/package/stub/web_session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/core/byte_checks.h"

extern char** environ;

namespace package {

namespace {

using Clock = std::chrono::steady_clock;

// A request head larger than this is refused; the page's requests are a
// few hundred bytes.
constexpr size_t kMaxRequestHead = 16 * 1024;
// A connection that has not sent its request head by then is closed.
constexpr auto kRequestTimeout = std::chrono::seconds(15);
// Connections beyond this many are accepted and closed at once.
constexpr size_t kMaxConnections = 64;
// A file is read and sent in pieces of this size, so a large movie is never held in memory whole.
constexpr size_t kChunk = 64 * 1024;
// The opener's group gets this long to end after a polite request.
constexpr auto kStopGrace = std::chrono::seconds(2);

// Turns 16 random bytes into 32 hex digits. getrandom may deliver fewer bytes than asked or be
// interrupted, so the loop goes on until the array is full.
std::string NewToken() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

bool ValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t extra;
    if (c < 0x80) {
      extra = 0;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
    } else {
      return false;
    }
    // The remaining length counts the lead byte too. For E2 82 at the end of the string, 2 bytes
    // remain and extra is 2, so the cut-off sequence is refused before s[i + k] could run past the
    // end.
    if (s.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

const char* MimeType(const std::string& name) {
  struct Type {
    const char* extension;
    const char* type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".wasm", "application/wasm"},         {".swf", "application/x-shockwave-flash"},
      {".xml", "text/xml"},                  {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},               {".png", "image/png"},
      {".gif", "image/gif"},                 {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},                 {".txt", "text/plain; charset=utf-8"},
  };
  // Only A to Z are folded, whatever the locale, so "MAIN.SWF" matches ".swf".
  std::string lower;
  for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  for (const Type& t : kTypes) {
    const size_t n = std::strlen(t.extension);
    if (lower.size() >= n && lower.compare(lower.size() - n, n, t.extension) == 0) return t.type;
  }
  return "application/octet-stream";
}

std::string HtmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// The mask limits the number to six digits, so '#', the digits and the closing NUL fill the 8
// bytes exactly: 0x888888 gives "#888888".
std::string ColourText(uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", rgb & 0xFFFFFFu);
  return text;
}

// The loopback server of one session.
class LoopbackServer {
 public:
  // The page is built once, as title and background stay the same for the session.
  explicit LoopbackServer(const WebSession& session)
      : session_(session), token_(NewToken()), page_(ReaderPage(session.title, session.background)) {}
  ~LoopbackServer() {
    for (auto& c : connections_) Close(*c);
    if (listener_ >= 0) ::close(listener_);
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool Listen() {
    // Non-blocking, because Accept calls accept4 until it fails, and a blocking call would halt
    // the only thread there.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname reads the choice back for HostName and
    // PageUrl, which are therefore of use only after Listen has succeeded.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return false;
    port_ = ntohs(address.sin_port);
    return true;
  }

  // The closing slash matters: the page resolves its own addresses against it, and without it they
  // would lose the token.
  std::string PageUrl() const { return "http://" + HostName() + "/" + token_ + "/"; }

  // Accepts, reads and answers for at most `wait`.
  void Step(std::chrono::milliseconds wait) {
    // Rebuilt on each call: slot 0 is the listener and slot i belongs to connections_[i - 1]. A
    // connection waits for input until it is answered, then for room to send.
    std::vector<pollfd> fds;
    fds.push_back({listener_, POLLIN, 0});
    for (auto& c : connections_) fds.push_back({c->fd, static_cast<short>(c->answered ? POLLOUT : POLLIN), 0});
    const int n = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
    if (n < 0) return;  // a signal: the caller looks at its flag
    // Accept only appends, so the slots polled above still match their connections; new ones are
    // polled in the next Step.
    if (fds[0].revents & POLLIN) Accept();
    for (size_t i = 1; i < fds.size(); ++i) {
      Connection& c = *connections_[i - 1];
      if (fds[i].revents & (POLLERR | POLLNVAL)) {
        Close(c);
      } else if (!c.answered && (fds[i].revents & (POLLIN | POLLHUP))) {
        Read(c);
      } else if (c.answered && (fds[i].revents & (POLLOUT | POLLHUP))) {
        Write(c);
      }
      // Also runs when poll merely timed out, so a silent connection is dropped without any event
      // on it.
      if (c.fd >= 0 && !c.answered && Clock::now() - c.started > kRequestTimeout) Close(c);
    }
    // Erased only after the loop, since removing an entry earlier would shift the indexes that tie
    // fds to connections_.
    std::erase_if(connections_, [](const std::unique_ptr<Connection>& c) { return c->fd < 0; });
  }

  bool Contacted() const { return contacted_; }
  Clock::time_point LastRequest() const { return lastRequest_; }
  bool ClosedNotice() const { return closedNotice_; }

 private:
  // Until `answered` is set, `head` collects the request. After that the rest of `out` from `sent`
  // on is due, followed by `left` bytes of `file`. The connection owns both descriptors, and an
  // `fd` of -1 marks it for removal at the end of Step.
  struct Connection {
    int fd = -1;
    Clock::time_point started;
    std::string head;
    bool answered = false;
    std::string out;
    size_t sent = 0;
    int file = -1;
    uint64_t left = 0;
  };

  std::string HostName() const { return "127.0.0.1:" + std::to_string(port_); }

  void Accept() {
    while (true) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      // Taken off the queue and closed rather than left waiting: a pending connection would keep
      // the listener readable and make every poll return at once.
      if (connections_.size() >= kMaxConnections) {
        ::close(fd);
        continue;
      }
      auto c = std::make_unique<Connection>();
      c->fd = fd;
      c->started = Clock::now();
      connections_.push_back(std::move(c));
    }
  }

  // May be called again on a closed connection, as both descriptors become -1. The object itself
  // lives on until Step erases it, so callers can still look at c.fd.
  void Close(Connection& c) {
    if (c.file >= 0) ::close(c.file);
    if (c.fd >= 0) ::close(c.fd);
    c.file = c.fd = -1;
  }

  void Read(Connection& c) {
    char buffer[4096];
    const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      Close(c);
      return;
    }
    if (n < 0) return;
    c.head.append(buffer, static_cast<size_t>(n));
    // Searches all that has arrived, not just the new piece, since the blank line may be split
    // between two reads.
    const size_t end = c.head.find("\r\n\r\n");
    if (end == std::string::npos || end > kMaxRequestHead) {
      if (c.head.size() > kMaxRequestHead) Status(c, 431, "Request Header Fields Too Large");
      return;
    }
    // Whatever follows the blank line, such as the body of the beacon's POST, is ignored.
    Answer(c, c.head.substr(0, end));
  }

  // The order of the checks matters: Heard is reached only after host and token match, so stray
  // requests to the port neither count as first contact nor prolong the session.
  void Answer(Connection& c, const std::string& requestHead) {
    RequestHead request;
    if (!ParseRequestHead(requestHead, &request)) {
      Status(c, 400, "Bad Request");
      return;
    }
    const std::string& method = request.method;
    const std::string& host = request.host;
    std::string target = request.target;
    // Only the address the page was opened at: a page elsewhere that makes
    // the browser send requests here under another name is refused.
    if (!lw::SameBytes(host, HostName())) {
      Status(c, 403, "Forbidden");
      return;
    }
    // Cut before decoding, so a '?' or '#' that belongs to a file name has to arrive as %3F or
    // %23.
    const size_t cut = target.find_first_of("?#");
    if (cut != std::string::npos) target.resize(cut);
    const std::string prefix = "/" + token_ + "/";
    if (!lw::SameBytes(target.substr(0, prefix.size()), prefix)) {
      Status(c, 404, "Not Found");
      return;
    }
    const std::string rest = target.substr(prefix.size());
    const bool head = method == "HEAD";
    // The page's closing notice comes as the browser's beacon, a POST.
    if (rest == "closed" && (method == "POST" || method == "GET")) {
      Heard();
      closedNotice_ = true;
      Status(c, 204, "No Content");
      return;
    }
    if (method != "GET" && !head) {
      Status(c, 405, "Method Not Allowed", "Allow: GET, HEAD\r\n");
      return;
    }
    Heard();
    // Reloading the page sends the closing notice too. The requests of the new load withdraw it
    // here, and the session goes on.
    closedNotice_ = false;
    if (rest.empty() || rest == "index.html") {
      Bytes(c, page_, "text/html; charset=utf-8", head);
      return;
    }
    // Nothing to send back: the call to Heard above is the whole effect.
    if (rest == "alive") {
      Status(c, 204, "No Content");
      return;
    }
    // An address under neither folder leaves `root` empty and ends as 404. The prefix is matched
    // before decoding, so it must be spelt literally.
    std::string root, relative;
    if (rest.compare(0, 7, "player/") == 0) {
      root = session_.playerFolder;
      relative = rest.substr(7);
    } else if (rest.compare(0, 6, "movie/") == 0) {
      root = session_.publicationFolder;
      relative = rest.substr(6);
    }
    std::string decoded;
    const std::string file =
        root.empty() || !DecodeAddressPath(relative, &decoded) ? std::string() : ResolveInsideFolder(root, decoded);
    // File returns false only before it has queued anything, so the 404 can still take its place.
    if (file.empty() || !File(c, file, head)) Status(c, 404, "Not Found");
  }

  void Heard() {
    contacted_ = true;
    lastRequest_ = Clock::now();
  }

  // Must come last among the headers, because it ends with the blank line that closes them.
  static std::string CommonHeaders() {
    return "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
  }

  // `extra` has to bring its own line end. A 204 carries no body; for others the body repeats the
  // status, so 404 sends "404 Not Found\n" with a length of 14.
  void Status(Connection& c, int code, const char* reason, const std::string& extra = {}) {
    const std::string body = code == 204 ? std::string() : std::to_string(code) + " " + reason + "\n";
    c.out = "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\n" + extra +
            (body.empty() ? std::string() : "Content-Type: text/plain; charset=utf-8\r\n") +
            "Content-Length: " + std::to_string(body.size()) + "\r\n" + CommonHeaders() + body;
    c.answered = true;
    Write(c);
  }

  // For HEAD the length is still that of the full body, only the body is left out.
  void Bytes(Connection& c, const std::string& body, const char* type, bool headOnly) {
    c.out = "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(type) + "\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n" + CommonHeaders() + (headOnly ? std::string() : body);
    c.answered = true;
    Write(c);
  }

  // The size taken here is the length promised to the browser, and `left` holds the file to it:
  // bytes appended later are not sent. On a GET the descriptor passes to the connection, and Close
  // releases it. True means an answer was queued, not that it was delivered.
  bool File(Connection& c, const std::string& path, bool headOnly) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0) return false;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return false;
    }
    c.out = "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(MimeType(path)) +
            "\r\nContent-Length: " + std::to_string(st.st_size) + "\r\n" + CommonHeaders();
    if (headOnly) {
      ::close(fd);
    } else {
      c.file = fd;
      c.left = static_cast<uint64_t>(st.st_size);
    }
    c.answered = true;
    Write(c);
    return true;
  }

  // Sends what is queued, then the file piece by piece; closes the
  // connection once all of the answer is out.
  void Write(Connection& c) {
    // Runs until the socket takes no more, when it returns and a later Step resumes at `sent`, or
    // until the connection is closed.
    while (c.fd >= 0) {
      if (c.sent == c.out.size()) {
        c.out.clear();
        c.sent = 0;
        // Reached once the headers are out for answers without a file and for empty files,
        // otherwise after the last piece.
        if (c.file < 0 || c.left == 0) {
          ::shutdown(c.fd, SHUT_WR);
          Close(c);
          return;
        }
        // With full reads, a file of 150000 bytes goes out as 65536, 65536 and 18928.
        std::string piece(static_cast<size_t>(std::min<uint64_t>(kChunk, c.left)), '\0');
        const ssize_t n = ::read(c.file, piece.data(), piece.size());
        if (n <= 0) {  // the file shrank or failed: the answer cannot be completed
          Close(c);
          return;
        }
        piece.resize(static_cast<size_t>(n));
        c.left -= static_cast<uint64_t>(n);
        c.out = std::move(piece);
      }
      // MSG_NOSIGNAL turns a browser that has gone away into an error return; otherwise SIGPIPE
      // could end the whole process.
      const ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
      if (n <= 0) {
        Close(c);
        return;
      }
      c.sent += static_cast<size_t>(n);
    }
  }

  // Held by reference, so the session must outlive the server.
  const WebSession& session_;
  const std::string token_;
  const std::string page_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::vector<std::unique_ptr<Connection>> connections_;
  bool contacted_ = false;
  bool closedNotice_ = false;
  Clock::time_point lastRequest_;
};

// The opener, in a process group of its own; -1 when it cannot start.
pid_t StartOpener(const std::string& opener, const std::string& address) {
  // The address is passed as one argument with no shell between, so nothing in it needs quoting.
  // `opener` must be a path, since posix_spawn does not search PATH.
  std::vector<char*> argv = {const_cast<char*>(opener.c_str()), const_cast<char*>(address.c_str()), nullptr};
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group numbered like the child's own pid, which is what lets StopGroup
  // signal -pid.
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, opener.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

// `pid` must be a child not yet waited for. Returns as soon as that child has ended; SIGKILL
// follows only if it outlasts the grace period.
void StopGroup(pid_t pid) {
  ::kill(-pid, SIGTERM);
  const auto until = Clock::now() + kStopGrace;
  int status = 0;
  while (Clock::now() < until) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(-pid, SIGKILL);
  // Waits again when a signal interrupts, so that the killed child is collected and leaves no
  // zombie.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

// Writes `request` only on success.
bool ParseRequestHead(const std::string& head, RequestHead* request) {
  std::vector<std::string> lines;
  // The `<=` yields at least one line even for an empty head, which makes lines[0] valid below.
  for (size_t start = 0; start <= head.size();) {
    size_t nl = head.find('\n', start);
    if (nl == std::string::npos) nl = head.size();
    std::string line = head.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = nl + 1;
  }
  const std::string& requestLine = lines[0];
  const size_t sp1 = requestLine.find(' ');
  const size_t sp2 = sp1 == std::string::npos ? sp1 : requestLine.find(' ', sp1 + 1);
  // Exactly two spaces, with something before and between them. In "GET /a HTTP/1.1" they stand at
  // 3 and 6, and the version is compared from 7. The npos test comes early so that the later terms
  // can rely on sp2.
  if (sp1 == 0 || sp2 == std::string::npos || sp2 == sp1 + 1 || requestLine.find(' ', sp2 + 1) != std::string::npos ||
      requestLine.compare(sp2 + 1, 7, "HTTP/1.") != 0)
    return false;
  RequestHead out;
  out.method = requestLine.substr(0, sp1);
  out.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  int hosts = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    const size_t colon = lines[i].find(':');
    // Lines without a colon or without a name are passed over, not refused.
    if (colon == std::string::npos || colon == 0) continue;
    std::string name = lines[i].substr(0, colon);
    for (char& ch : name) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    if (name != "host") continue;
    ++hosts;
    std::string host = lines[i].substr(colon + 1);
    while (!host.empty() && (host.front() == ' ' || host.front() == '\t')) host.erase(0, 1);
    while (!host.empty() && (host.back() == ' ' || host.back() == '\t')) host.pop_back();
    out.host = host;
  }
  // With no Host line, or with two, there is no single name for Answer to compare.
  if (hosts != 1) return false;
  *request = std::move(out);
  return true;
}

// Decodes first and checks the result, so "%2e%2e" is refused as ".." and "a%2Fb" counts as two
// segments. It decodes only once: "%2541" becomes "%41" and stays so. `path` is left untouched on
// failure.
bool DecodeAddressPath(const std::string& raw, std::string* path) {
  std::string bytes;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      bytes += raw[i];
      continue;
    }
    if (i + 2 >= raw.size()) return false;
    const int hi = lw::HexDigitValue(raw[i + 1]), lo = lw::HexDigitValue(raw[i + 2]);
    if (hi < 0 || lo < 0) return false;
    bytes += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  if (bytes.empty() || bytes.find('\0') != std::string::npos || bytes.find('\\') != std::string::npos ||
      !ValidUtf8(bytes))
    return false;
  size_t start = 0;
  // The `<=` also looks at the piece after a final slash: for "a/" start reaches 2, the size, and
  // the empty segment is refused.
  while (start <= bytes.size()) {
    size_t slash = bytes.find('/', start);
    if (slash == std::string::npos) slash = bytes.size();
    const std::string segment = bytes.substr(start, slash - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = slash + 1;
  }
  *path = bytes;
  return true;
}

// Both paths go through realpath, so a link is judged by where it leads. A file that does not
// exist fails there and gives an empty result.
std::string ResolveInsideFolder(const std::string& root, const std::string& relative) {
  if (root.empty() || relative.empty()) return {};
  char rootBuffer[PATH_MAX], fileBuffer[PATH_MAX];
  if (!::realpath(root.c_str(), rootBuffer)) return {};
  const std::string realRoot = rootBuffer;
  if (!::realpath((realRoot + "/" + relative).c_str(), fileBuffer)) return {};
  const std::string file = fileBuffer;
  // The slash keeps /a/pub2 from passing as inside /a/pub. A root of "/" already ends in one.
  const std::string prefix = realRoot == "/" ? realRoot : realRoot + "/";
  if (file.compare(0, prefix.size(), prefix) != 0 || file.size() == prefix.size()) return {};
  struct stat st;
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return file;
}

// The addresses in the script (player/, movie/, alive, closed) are the ones LoopbackServer::Answer
// recognises, so change both together. The title is escaped; the colour is always '#' and six hex
// digits and needs no escaping. The page calls every 5 seconds, so the session's idle limit has to
// be longer than that.
std::string ReaderPage(const std::string& title, uint32_t backgroundRgb) {
  const std::string colour = ColourText(backgroundRgb);
  return R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>)" +
         HtmlEscape(title) + R"(</title>
<style>
html, body { margin: 0; padding: 0; width: 100%; height: 100%; overflow: hidden; background: )" +
         colour + R"(; }
#player { display: block; width: 100%; height: 100%; border: 0; }
</style>
<script src="player/ruffle.js"></script>
</head><body>
<script>
(function () {
  'use strict';
  // The reader with the viewer's settings: top left, unscaled, its own
  // background; its page movies load from the publication's folder.
  const here = new URL('.', window.location.href);
  const player = window.RufflePlayer.newest().createPlayer();
  player.id = 'player';
  document.body.appendChild(player);
  // The reader asks its host to print where the player has no print job
  // of its own: here the host is the browser, which prints the page.
  player.ruffle().addFSCommandHandler(function (command) {
    if (String(command) === 'print') window.print();
  });
  player.ruffle().load({
    url: new URL('movie/main.swf', here).href,
    base: new URL('movie/', here).href,
    publicPath: new URL('player/', here).href,
    allowScriptAccess: true,
    autoplay: 'on',
    splashScreen: false,
    unmuteOverlay: 'hidden',
    letterbox: 'off',
    polyfills: false,
    allowFullscreen: true,
    salign: 'TL',
    scale: 'noscale',
    backgroundColor: ')" +
         colour + R"(',
    openUrlMode: 'allow'
  });
  // The stub that serves this page ends a while after it last heard from
  // it, and soon after the page says it has closed.
  function alive() { fetch(new URL('alive', here), { cache: 'no-store' }).catch(function () {}); }
  alive();
  setInterval(alive, 5000);
  window.addEventListener('pagehide', function () { navigator.sendBeacon(new URL('closed', here)); });
})();
</script>
</body></html>
)";
}

SessionEnd RunWebSession(const WebSession& session, const std::string& opener,
                         const std::function<bool()>& stopRequested,
                         const std::function<void(const std::string& address)>& serving) {
  LoopbackServer server(session);
  if (!server.Listen()) return SessionEnd::kNoServer;
  if (opener.empty()) return SessionEnd::kNotOpened;
  // Started only once the server listens, so that the browser's first connection finds an open
  // port.
  pid_t openerPid = StartOpener(opener, server.PageUrl());
  if (openerPid < 0) return SessionEnd::kNotOpened;

  // The opener normally hands the address to the browser and returns; what
  // it handed it to is the person's browser and is left alone. An opener
  // still running at the end (a browser it runs itself, for this page) is
  // stopped with its group.
  const auto start = Clock::now();
  SessionEnd end = SessionEnd::kShown;
  bool told = false;
  while (true) {
    if (stopRequested()) {
      end = SessionEnd::kInterrupted;
      break;
    }
    // The 250 ms limit makes the loop look at the stop request, the opener and the time limits
    // even when no requests come.
    server.Step(std::chrono::milliseconds(250));
    if (openerPid > 0) {
      int status = 0;
      if (::waitpid(openerPid, &status, WNOHANG) == openerPid) {
        // Once collected, the pid may be given to another process, so it is forgotten and
        // StopGroup below is not called for it.
        openerPid = -1;
        const bool failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
        // A failing exit no longer matters once the page has been requested, as the address
        // evidently reached a browser.
        if (failed && !server.Contacted()) {
          return SessionEnd::kNotOpened;
        }
      }
    }
    // An opener that failed at once has returned above; otherwise the
    // address is the browser's now.
    if (!told && serving) serving(server.PageUrl());
    // `serving` is called at most once, and may be empty.
    told = true;
    const auto now = Clock::now();
    if (!server.Contacted()) {
      if (now - start > session.firstContact) {
        end = SessionEnd::kNotOpened;
        break;
      }
      continue;
    }
    // LastRequest has no meaning before the first contact, which is why the branch above always
    // leaves or continues. The closing notice counts as a request too, so afterClose runs from
    // that notice unless a later request withdraws it.
    const auto quiet = now - server.LastRequest();
    if ((server.ClosedNotice() && quiet > session.afterClose) || quiet > session.idle) break;
  }
  if (openerPid > 0) StopGroup(openerPid);
  return end;
}

}  // namespace package
