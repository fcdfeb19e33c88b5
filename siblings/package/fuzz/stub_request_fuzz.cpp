// libFuzzer target for the package stub's web server: the request head any
// program on the machine may send it, and the address path it decodes. A
// head it takes has a method and a target without blanks; a decoded path
// never holds a '.', '..' or empty segment, a NUL or a backslash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "siblings/package/stub/web_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  package::RequestHead request;
  if (package::ParseRequestHead(input, &request)) {
    if (request.method.empty() || request.target.empty() || request.method.find(' ') != std::string::npos ||
        request.target.find(' ') != std::string::npos)
      std::abort();
  }
  std::string path;
  if (package::DecodeAddressPath(input, &path)) {
    if (path.empty() || path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) std::abort();
    size_t start = 0;
    while (start <= path.size()) {
      size_t slash = path.find('/', start);
      if (slash == std::string::npos) slash = path.size();
      const std::string segment = path.substr(start, slash - start);
      if (segment.empty() || segment == "." || segment == "..") std::abort();
      start = slash + 1;
    }
  }
  return 0;
}
