/*
 * Reads a tab-separated, line-based page manifest into a Layout, and escapes text for such lines.
 * ReadManifest hands the bytes to a Reader, which takes them strictly in order: a version line, a
 * page count, an optional pdf line, marker lines, then the pages, each running from "page" to
 * "end". Every line is split into views of the input, and helpers check and convert the fields
 * before they are stored. One bad line refuses the whole manifest, and the layout comes back
 * empty. EscapeText is the inverse of the unescaping done here, so the two must change together.
 */
#include "platform/office/manifest.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

namespace lw::office {

namespace {

// Bounds that no real document reaches; beyond them the manifest is refused.
constexpr size_t kMaxPages = 100000;
// Checked before the push: the 4096th rect of a page is kept, and a 4097th refuses the manifest.
constexpr size_t kMaxRectsPerPage = 4096;
constexpr size_t kMaxLinksPerPage = 65536;
// Measured on the escaped field, so 600000 tabs, written as 1200000 bytes, are over the limit of
// 1048576.
constexpr size_t kMaxTextBytes = 1 << 20;
constexpr size_t kMaxNameBytes = 255;
constexpr float kMaxPoints = 1.0e6f;
// With both the position and the size of a rect held to this, left + width is at most 2000000 and
// cannot overflow an int32_t.
constexpr int32_t kMaxWholePoints = 1000000;
constexpr int32_t kMaxExtent = 100000000;  // 0.01 mm: a kilometre
constexpr size_t kMaxMarkers = 65536;

// Empty fields are kept: "a\t\tb" gives "a", "" and "b", and an empty line gives one empty field.
// The result therefore has at least one element, which lets callers read f[0] unchecked. The views
// point into the input and own nothing.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  return fields;
}

// The whole field must be the number: from_chars stops at the first foreign character, so "12x"
// fails the end test, and an empty field, a leading space or a '+' is an error. *out changes only
// on success.
bool ParseInt(std::string_view text, int32_t low, int32_t high, int32_t* out) {
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) return false;
  *out = value;
  return true;
}

bool ParseFloat(std::string_view text, float* out) {
  float value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars accepts "inf" and "nan". A NaN would slip through both range comparisons, as each
  // is false for it, so isfinite has to be tested too.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < -kMaxPoints ||
      value > kMaxPoints)
    return false;
  *out = value;
  return true;
}

// Undoes EscapeText. An unknown escape or a lone backslash at the end is refused, and *out may
// then hold part of the text.
bool Unescape(std::string_view text, std::string* out) {
  if (text.size() > kMaxTextBytes) return false;
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\') {
      out->push_back(c);
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\': out->push_back('\\'); break;
      case 't': out->push_back('\t'); break;
      case 'n': out->push_back('\n'); break;
      case 'r': out->push_back('\r'); break;
      default: return false;
    }
  }
  return true;
}

// A picture name stays inside the folder: a plain file name of letters,
// digits, '.', '-' and '_', not starting with '.'.
bool SafeName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes || name[0] == '.') return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Leaves *story unset when the name is unknown, so callers must test the result before using it.
bool StoryNamed(std::string_view name, Story* story) {
  if (name == "body") *story = Story::kBody;
  else if (name == "header") *story = Story::kHeader;
  else if (name == "footer") *story = Story::kFooter;
  else return false;
  return true;
}

// Good for one Read, since the position and line number are not rewound. It keeps a view of the
// text and a reference to the folder, so both must outlive it.
class Reader {
 public:
  Reader(std::string_view text, const std::string& folder) : text_(text), folder_(folder) {}

  bool Read(Layout* layout, std::string* error) {
    const bool ok = ReadAll(layout);
    if (!ok) {
      *layout = Layout();
      if (error) *error = "line " + std::to_string(line_number_) + ": " + problem_;
    }
    return ok;
  }

 private:
  // Returns false so that a caller can record the problem and leave in one statement.
  bool Fail(const char* what) {
    problem_ = what;
    return false;
  }

  // A newline at the very end doesn't produce an extra empty line. A '\r' is not stripped, so
  // "end\r" isn't taken as "end".
  bool NextLine(std::vector<std::string_view>* fields) {
    if (pos_ >= text_.size()) return false;
    const size_t newline = text_.find('\n', pos_);
    const std::string_view line =
        text_.substr(pos_, newline == std::string_view::npos ? std::string_view::npos : newline - pos_);
    pos_ = newline == std::string_view::npos ? text_.size() : newline + 1;
    ++line_number_;
    *fields = SplitFields(line);
    return true;
  }

  bool ReadAll(Layout* layout) {
    *layout = Layout();
    std::vector<std::string_view> f;
    if (!NextLine(&f) || f.size() != 2 || f[0] != "leafwright-word-pages") return Fail("not a page manifest");
    if (f[1] != "1") return Fail("unknown manifest version");
    int32_t count = 0;
    if (!NextLine(&f) || f.size() != 2 || f[0] != "pages" ||
        !ParseInt(f[1], 1, static_cast<int32_t>(kMaxPages), &count))
      return Fail("bad page count");
    // The count comes from the input; ParseInt has already capped it at kMaxPages, which bounds
    // this allocation.
    layout->pages.reserve(static_cast<size_t>(count));
    if (PeekKey() == "pdf") {
      if (!NextLine(&f) || f.size() != 2 || !SafeName(f[1])) return Fail("bad pdf line");
      layout->pdf = folder_ + std::string(f[1]);
    }
    // Peeking leaves the first line that isn't a marker for ReadPage. A marker needs a link, but
    // its original text may be empty.
    while (PeekKey() == "marker") {
      FloatMarker marker;
      if (!NextLine(&f) || f.size() != 3 || !Unescape(f[1], &marker.link) || marker.link.empty() ||
          !Unescape(f[2], &marker.original))
        return Fail("bad marker line");
      if (layout->markers.size() >= kMaxMarkers) return Fail("too many markers");
      layout->markers.push_back(std::move(marker));
    }
    // The count must match exactly: a missing page fails as a bad page line, a surplus one as text
    // after the last page.
    for (int32_t p = 1; p <= count; ++p) {
      if (!ReadPage(p, layout)) return false;
    }
    while (NextLine(&f)) {
      if (!(f.size() == 1 && f[0].empty())) return Fail("text after the last page");
    }
    return true;
  }

  // The first field of the next line, without reading it.
  std::string_view PeekKey() const {
    // An empty view at the end of the input matches no key, so the optional parts are simply
    // skipped.
    if (pos_ >= text_.size()) return {};
    const size_t end = text_.find_first_of("\t\n", pos_);
    return text_.substr(pos_, end == std::string_view::npos ? std::string_view::npos : end - pos_);
  }

  // Builds the page locally and appends it only once "end" and a setup have been seen. Between
  // those lines the order of keys is free.
  bool ReadPage(int32_t expected, Layout* layout) {
    std::vector<std::string_view> f;
    int32_t physical = 0;
    LaidOutPage page;
    // The first number is the position and must run 1, 2, 3 without gaps; the second is stored as
    // page.number and may be zero or negative.
    if (!NextLine(&f) || f.size() != 3 || f[0] != "page" || !ParseInt(f[1], 1, INT32_MAX, &physical) ||
        physical != expected || !ParseInt(f[2], -kMaxWholePoints, INT32_MAX, &page.number))
      return Fail("bad page line");
    bool have_setup = false;
    while (true) {
      if (!NextLine(&f)) return Fail("page without end");
      const std::string_view key = f[0];
      if (key == "end" && f.size() == 1) break;
      if (key == "setup") {
        PageSetup& s = page.setup;
        // The order here is the order of the fields in the line: f[1] is the width, f[8] the
        // footer distance. With the key and the flag in f[9] that makes 10 fields.
        float* values[] = {&s.width, &s.height, &s.top, &s.bottom, &s.left, &s.right, &s.header_distance,
                           &s.footer_distance};
        if (f.size() != 10 || have_setup) return Fail("bad setup line");
        for (size_t i = 0; i < 8; ++i)
          if (!ParseFloat(f[i + 1], values[i])) return Fail("bad setup value");
        if (!(s.width > 0) || !(s.height > 0)) return Fail("page without size");
        if (!ParseInt(f[9], 0, 1, &s.different_first)) return Fail("bad setup flag");
        have_setup = true;
      } else if (key == "continues") {
        int32_t flag = 0;
        if (f.size() != 2 || !ParseInt(f[1], 0, 1, &flag)) return Fail("bad continues line");
        page.continues_paragraph = flag != 0;
      } else if (key == "rect") {
        PageRect r;
        if (f.size() != 5 || !ParseInt(f[1], -kMaxWholePoints, kMaxWholePoints, &r.left) ||
            !ParseInt(f[2], -kMaxWholePoints, kMaxWholePoints, &r.top) ||
            !ParseInt(f[3], 0, kMaxWholePoints, &r.width) || !ParseInt(f[4], 0, kMaxWholePoints, &r.height))
          return Fail("bad rect line");
        if (page.rects.size() >= kMaxRectsPerPage) return Fail("too many rects");
        page.rects.push_back(r);
      } else if (key == "picture") {
        Story story;
        PictureFile picture;
        if (f.size() != 5 || !StoryNamed(f[1], &story) || !SafeName(f[2]) ||
            !ParseInt(f[3], 1, kMaxExtent, &picture.width) || !ParseInt(f[4], 1, kMaxExtent, &picture.height))
          return Fail("bad picture line");
        PictureFile& slot = page.pictures[static_cast<size_t>(story)];
        // A non-empty path marks a slot as taken. This works because SafeName refuses an empty
        // name, so a stored path has at least one character.
        if (!slot.path.empty()) return Fail("picture given twice");
        picture.path = folder_ + std::string(f[2]);
        slot = std::move(picture);
      } else if (key == "text") {
        Story story;
        // The body test stands before Unescape, so a body line is refused before texts is indexed
        // with it.
        if (f.size() != 3 || !StoryNamed(f[1], &story) || story == Story::kBody ||
            !Unescape(f[2], &page.texts[static_cast<int>(story)]))
          return Fail("bad text line");
      } else if (key == "link") {
        std::string address;
        if (f.size() != 2 || !Unescape(f[1], &address)) return Fail("bad link line");
        if (page.links.size() >= kMaxLinksPerPage) return Fail("too many links");
        page.links.push_back(std::move(address));
      } else if (key == "layers") {
        int32_t header = 0, footer = 0;
        if (f.size() != 3 || !ParseInt(f[1], 0, 1, &header) || !ParseInt(f[2], 0, 1, &footer))
          return Fail("bad layers line");
        page.header_on = header != 0;
        page.footer_on = footer != 0;
      } else if (key == "blank") {
        if (f.size() != 1) return Fail("bad blank line");
        page.blank = true;
      } else {
        return Fail("unknown line");
      }
    }
    if (!have_setup) return Fail("page without setup");
    layout->pages.push_back(std::move(page));
    return true;
  }

  std::string_view text_;
  const std::string& folder_;
  size_t pos_ = 0;
  int line_number_ = 0;
  std::string problem_;
};

}  // namespace

// The folder is put before each name as it stands, so it must end with its separator:
// "/work/pages/" and "p1.emf" give "/work/pages/p1.emf". Null data with size 0 counts as empty
// input and is refused by the Reader.
bool ReadManifest(const uint8_t* data, size_t size, const std::string& folder, Layout* layout,
                  std::string* error) {
  *layout = Layout();
  if (!data && size) return false;
  Reader reader(std::string_view(reinterpret_cast<const char*>(data), size), folder);
  return reader.Read(layout, error);
}

// Tabs and newlines separate fields and lines, so they can't appear raw in a text. The backslash
// is doubled so that a literal "\t" in the text, written "\\t", isn't read back as a tab.
std::string EscapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace lw::office
