#include "platform/core/profile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/files.h"
#include "platform/core/kernel.h"
#include "platform/core/path.h"

namespace {

// Longer lines are cut: no value the system reads is anywhere near this.
constexpr size_t kMaxLine = 64 * 1024;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

bool equal_no_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// One line of a profile file.
struct Line {
  enum Kind { kOther, kSection, kEntry } kind = kOther;
  std::string_view name;   // section name or key, trimmed
  std::string_view value;  // entry value, trimmed and unquoted
};

Line classify(std::string_view text) {
  Line line;
  const std::string_view t = trim(text);
  if (t.empty() || t.front() == ';') return line;
  if (t.front() == '[') {
    const size_t close = t.find(']');
    line.kind = Line::kSection;
    line.name = trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    return line;
  }
  const size_t eq = t.find('=');
  if (eq == std::string_view::npos) return line;
  line.kind = Line::kEntry;
  line.name = trim(t.substr(0, eq));
  std::string_view v = trim(t.substr(eq + 1));
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  line.value = v;
  return line;
}

// Calls visit for every line of the file, streaming, with lines cut at
// kMaxLine; visit returns false to stop. False when the file cannot be read.
bool for_each_line(const std::string& path, const std::function<bool(std::string_view)>& visit) {
  // O_NONBLOCK: a FIFO must not hang the probe; the type check refuses it.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  std::string line;
  bool overlong = false;
  bool first = true;
  bool go_on = true;
  char buffer[16384];
  const auto emit = [&]() {
    std::string_view text(line);
    if (first) {
      if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
      first = false;
    }
    go_on = visit(text);
    line.clear();
    overlong = false;
  };
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n && go_on;) {
      // The run of characters up to the next line end joins the line whole.
      const char* from = buffer + i;
      const size_t left = static_cast<size_t>(n - i);
      const char* newline = static_cast<const char*>(std::memchr(from, '\n', left));
      const char* cr = static_cast<const char*>(std::memchr(from, '\r', newline ? size_t(newline - from) : left));
      const char* stop = cr ? cr : newline;
      const ssize_t end = stop ? i + (stop - from) : n;
      if (!overlong && end > i) {
        const size_t room = kMaxLine - line.size();
        const size_t run = static_cast<size_t>(end - i);
        line.append(buffer + i, std::min(run, room));
        if (run > room) overlong = true;
      }
      if (end == n) break;
      emit();
      i = end + 1;
    }
    if (!go_on) break;
  }
  if (go_on && !line.empty()) emit();
  close(fd);
  return true;
}

DWORD copy_out(std::string_view text, LPSTR buffer, DWORD size) {
  // Stop at an embedded NUL, as a C string would.
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<DWORD>(n);
}

// A list of NUL-terminated names ending with a second NUL, cut to the buffer.
DWORD copy_list(const std::vector<std::string>& names, LPSTR buffer, DWORD size) {
  if (size < 2) {
    if (size == 1) buffer[0] = '\0';
    return 0;
  }
  DWORD pos = 0;
  for (const std::string& name : names) {
    for (char c : name) {
      if (pos + 2 >= size) {
        buffer[pos] = '\0';
        buffer[pos + 1] = '\0';
        return size - 2;
      }
      buffer[pos++] = c;
    }
    if (pos + 2 >= size) {
      buffer[pos] = '\0';
      buffer[pos + 1] = '\0';
      return size - 2;
    }
    buffer[pos++] = '\0';
  }
  buffer[pos] = '\0';
  return pos;
}

// The value of a key, or nothing when the file, section or key is missing.
std::optional<std::string> read_value(const std::string& path, std::string_view section, std::string_view key) {
  std::optional<std::string> found;
  bool in_section = false;
  bool section_seen = false;
  for_each_line(path, [&](std::string_view text) {
    const Line line = classify(text);
    if (line.kind == Line::kSection) {
      if (in_section) return false;  // only the first section of that name counts
      in_section = !section_seen && equal_no_case(line.name, section);
      section_seen = section_seen || in_section;
    } else if (line.kind == Line::kEntry && in_section && equal_no_case(line.name, key)) {
      found = std::string(line.value);
      return false;
    }
    return true;
  });
  return found;
}

// The value read as the platform reads integers; the default when it is
// missing or empty.
UINT int_value(const std::optional<std::string>& value, INT default_value) {
  if (!value || value->empty()) return static_cast<UINT>(default_value);
  const char* p = value->c_str();
  while (is_blank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    if (n > 0xFFFFFFFFll) n = 0xFFFFFFFFll + 1;  // saturate; the low bits no longer matter
  }
  if (n > INT32_MAX + (negative ? 1ll : 0ll)) n = INT32_MAX + (negative ? 1ll : 0ll);
  return static_cast<UINT>(static_cast<int32_t>(negative ? -n : n));
}

std::mutex g_write_mutex;

}  // namespace

namespace lw {

std::string settings_folder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "") + "/.config";
}

std::string profile_file_path(const char* file) {
  if (!file) return {};
  const std::string_view f(file);
  if (last_separator(f) != std::string_view::npos) return std::string(f);
  return settings_folder() + "/" + std::string(f);
}

}  // namespace lw

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, DWORD size,
                               LPCSTR file) {
  if (!buffer || size == 0) return 0;
  const std::string path = lw::profile_file_path(file);
  if (!section || !key) {
    std::vector<std::string> names;
    bool in_section = false;
    bool section_seen = false;
    for_each_line(path, [&](std::string_view text) {
      const Line line = classify(text);
      if (!section) {
        if (line.kind == Line::kSection) names.emplace_back(line.name);
        return true;
      }
      if (line.kind == Line::kSection) {
        if (in_section) return false;
        in_section = !section_seen && equal_no_case(line.name, section);
        section_seen = section_seen || in_section;
      } else if (line.kind == Line::kEntry && in_section) {
        names.emplace_back(line.name);
      }
      return true;
    });
    return copy_list(names, buffer, size);
  }
  const std::optional<std::string> value = read_value(path, section, key);
  if (value) return copy_out(*value, buffer, size);
  std::string_view def = default_value ? default_value : "";
  while (!def.empty() && def.back() == ' ') def.remove_suffix(1);
  return copy_out(def, buffer, size);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT default_value, LPCSTR file) {
  if (!section || !key) return static_cast<UINT>(default_value);
  return int_value(read_value(lw::profile_file_path(file), section, key), default_value);
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  // A line break in any of the three would write lines of its own (a key
  // or section the caller never meant) into the file.
  const auto breaks_line = [](LPCSTR s) { return s && std::strpbrk(s, "\r\n") != nullptr; };
  if (!section || !file || breaks_line(section) || breaks_line(key) || breaks_line(value)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string path = lw::profile_file_path(file);
  // A settings file kept as a link is written where the link points, so the
  // link survives the replacement below.
  if (char* target = realpath(path.c_str(), nullptr)) {
    path = target;
    std::free(target);
  }
  std::lock_guard lock(g_write_mutex);

  std::vector<std::string> lines;
  bool bom = false;  // kept, so the first line reads as it did
  mode_t mode = 0666 & ~static_cast<mode_t>(lw::process_umask());
  {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
      }
      mode = st.st_mode & 07777;
    }
  }
  // The lines of the file as they are, split at CRLF, LF or CR.
  {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
      std::string raw;
      lw::read_to_end(fd, &raw);
      close(fd);
      bom = raw.compare(0, 3, "\xEF\xBB\xBF") == 0;
      if (bom) raw.erase(0, 3);
      size_t start = 0;
      while (start < raw.size()) {
        size_t end = raw.find_first_of("\r\n", start);
        if (end == std::string::npos) end = raw.size();
        lines.emplace_back(raw, start, end - start);
        if (end < raw.size() && raw[end] == '\r' && end + 1 < raw.size() && raw[end + 1] == '\n') ++end;
        start = end + 1;
      }
    }
  }

  // Find the section.
  size_t begin = lines.size(), end = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line l = classify(lines[i]);
    if (l.kind != Line::kSection) continue;
    if (begin == lines.size()) {
      if (equal_no_case(l.name, section)) begin = i;
    } else {
      end = i;
      break;
    }
  }
  const bool have_section = begin < lines.size();
  if (!key) {
    if (have_section) lines.erase(lines.begin() + static_cast<ptrdiff_t>(begin), lines.begin() + static_cast<ptrdiff_t>(end));
  } else if (!have_section) {
    if (value) {
      lines.push_back(std::string("[") + section + "]");
      lines.push_back(std::string(key) + "=" + value);
    }
  } else {
    size_t found = end;
    size_t last_entry = begin;
    for (size_t i = begin + 1; i < end; ++i) {
      const Line l = classify(lines[i]);
      if (l.kind != Line::kEntry) continue;
      last_entry = i;
      if (found == end && equal_no_case(l.name, key)) found = i;
    }
    if (found < end) {
      if (value) lines[found] = std::string(key) + "=" + value;
      else lines.erase(lines.begin() + static_cast<ptrdiff_t>(found));
    } else if (value) {
      lines.insert(lines.begin() + static_cast<ptrdiff_t>(last_entry + 1), std::string(key) + "=" + value);
    }
  }

  std::string text = bom ? "\xEF\xBB\xBF" : "";
  for (const std::string& l : lines) {
    text += l;
    text += "\r\n";
  }
  // Write a new file beside the old one and move it into place, so that a
  // failed write never leaves a half-written settings file.
  const std::string folder(lw::path_folder(path));
  std::string temp = (folder.empty() ? std::string("./") : folder) + ".profile-XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : lw::win32_error_from_errno(errno));
    return FALSE;
  }
  bool ok = fchmod(fd, mode) == 0;
  for (size_t done = 0; ok && done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  ok = (close(fd) == 0) && ok;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    SetLastError(lw::win32_error_from_errno(errno));
    unlink(temp.c_str());
    return FALSE;
  }
  return TRUE;
}

// ---------------------------------------------------------------------------
// The application's profile

namespace {
std::mutex g_app_mutex;
std::string g_app_name;  // empty: the program file's name
}  // namespace

namespace lw {

void SetAppProfileName(const std::string& name) {
  std::lock_guard lock(g_app_mutex);
  g_app_name = name;
}

void ResetAppProfile() { SetAppProfileName({}); }

std::string AppProfilePath() {
  std::string name;
  {
    std::lock_guard lock(g_app_mutex);
    name = g_app_name;
  }
  if (name.empty()) {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    name = n > 0 ? std::string(path_file_name(std::string_view(exe, static_cast<size_t>(n)))) : "Leafwright";
  }
  return settings_folder() + "/" + name + ".INI";
}

UINT GetAppProfileInt(LPCSTR section, LPCSTR key, INT default_value) {
  return GetPrivateProfileIntA(section, key, default_value, AppProfilePath().c_str());
}

CString GetAppProfileString(LPCSTR section, LPCSTR key, LPCSTR default_value) {
  if (!section || !key) return CString(default_value);
  const std::optional<std::string> value = read_value(AppProfilePath(), section, key);
  if (!value) return CString(default_value);
  const size_t nul = value->find('\0');
  return CString(nul == std::string::npos ? *value : value->substr(0, nul));
}

BOOL WriteAppProfileString(LPCSTR section, LPCSTR key, LPCSTR value) {
  // The settings folder may not exist yet on a fresh account.
  const std::string folder = settings_folder();
  mkdir(folder.c_str(), 0700);
  return WritePrivateProfileStringA(section, key, value, AppProfilePath().c_str());
}

BOOL WriteAppProfileInt(LPCSTR section, LPCSTR key, INT value) {
  return WriteAppProfileString(section, key, std::to_string(value).c_str());
}

}  // namespace lw

// ---------------------------------------------------------------------------
// A profile file read once

namespace {

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

namespace lw {

ProfileSnapshot::ProfileSnapshot(LPCSTR file) {
  if (!file) return;
  // The same walk as the streaming reads: only the first section of a name
  // counts, and in it the first entry of a key.
  Section* current = nullptr;
  for_each_line(profile_file_path(file), [&](std::string_view text) {
    const Line line = classify(text);
    if (line.kind == Line::kSection) {
      names_.emplace_back(line.name);
      const auto [it, added] = sections_.try_emplace(lower_ascii(line.name));
      current = added ? &it->second : nullptr;
    } else if (line.kind == Line::kEntry && current) {
      current->keys.emplace_back(line.name);
      current->values.try_emplace(lower_ascii(line.name), line.value);
    }
    return true;
  });
}

const ProfileSnapshot::Section* ProfileSnapshot::Find(LPCSTR section) const {
  const auto it = sections_.find(lower_ascii(section));
  return it == sections_.end() ? nullptr : &it->second;
}

DWORD ProfileSnapshot::GetString(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer,
                                 DWORD size) const {
  if (!buffer || size == 0) return 0;
  if (!section) return copy_list(names_, buffer, size);
  const Section* s = Find(section);
  if (!key) return copy_list(s ? s->keys : std::vector<std::string>{}, buffer, size);
  if (s) {
    const auto it = s->values.find(lower_ascii(key));
    if (it != s->values.end()) return copy_out(it->second, buffer, size);
  }
  std::string_view def = default_value ? default_value : "";
  while (!def.empty() && def.back() == ' ') def.remove_suffix(1);
  return copy_out(def, buffer, size);
}

UINT ProfileSnapshot::GetInt(LPCSTR section, LPCSTR key, INT default_value) const {
  if (!section || !key) return static_cast<UINT>(default_value);
  const Section* s = Find(section);
  if (!s) return static_cast<UINT>(default_value);
  const auto it = s->values.find(lower_ascii(key));
  return it == s->values.end() ? static_cast<UINT>(default_value) : int_value(it->second, default_value);
}

}  // namespace lw
