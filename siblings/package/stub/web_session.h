// Showing an extracted publication in the person's web browser, where no
// viewer is installed: a loopback web server of the stub's own serves the
// publication and the Flash player's web files, the desktop's opener is
// handed its address, and the session ends when the page has been closed
// (or has not been heard from) for a while.
//
// The server follows the viewer's rules: it listens on 127.0.0.1 at a port
// the system picks, every address begins with a random token, the Host
// header must name exactly that address, GET and HEAD only (and the page's
// closing notice), a path is decoded once with '.', '..' and empty segments
// refused, and the file it names must, with every link resolved, be a
// regular file inside the folder it is served from. Answers carry nosniff
// and no-store.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace package {

struct RequestHead {
  std::string method;
  std::string target;
  std::string host;
};

// Reads a request head without its closing blank line: the request line
// "METHOD TARGET HTTP/1.x" and exactly one Host header; false for anything
// else.
bool ParseRequestHead(const std::string& head, RequestHead* request);

// Decodes the percent escapes of an address path once; false for a bad
// escape, a NUL, a backslash, invalid UTF-8, or a '.', '..' or empty
// segment.
bool DecodeAddressPath(const std::string& raw, std::string* path);

// The file a relative path names inside root, every link resolved, when
// it is a regular file there; empty otherwise.
std::string ResolveInsideFolder(const std::string& root, const std::string& relative);

// The page that plays the publication's main.swf with the player, with the
// viewer's settings, and tells the server it is alive and when it closes.
std::string ReaderPage(const std::string& title, uint32_t backgroundRgb);

struct WebSession {
  std::string publicationFolder;  // served under movie/
  std::string playerFolder;       // served under player/
  std::string title;              // the page's title
  uint32_t background = 0x888888;  // 0x00RRGGBB
  // The session ends this long after the last request; the page asks every
  // few seconds while it is open (also when its tab is in the background).
  std::chrono::seconds idle{90};
  // Once the page said it closed, this long without a request ends it (a
  // reload asks again at once).
  std::chrono::seconds afterClose{5};
  // Before the first request: the time the browser has to start.
  std::chrono::seconds firstContact{120};
};

enum class SessionEnd {
  kShown,         // the page was fetched and has closed or gone quiet
  kNotOpened,     // no opener, the opener failed, or no browser ever came
  kNoServer,      // no loopback port
  kInterrupted,   // a signal ended the stub
};

// Serves the session and opens the browser with the opener program (an
// absolute path), which gets the page's address as its one argument.
// `stopRequested` is polled between requests. `serving` is told the
// page's address once the browser has it (the opener handed it over, or
// is still running as the browser itself), so that the person can open it
// by hand when no browser window comes.
SessionEnd RunWebSession(const WebSession& session, const std::string& opener,
                         const std::function<bool()>& stopRequested,
                         const std::function<void(const std::string& address)>& serving = {});

}  // namespace package
