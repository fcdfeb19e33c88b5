/*
 * Implements a UTF-16 string whose whole state is one std::u16string, s_. Searches and comparisons
 * only read it, slices return new strings, and editing calls change it in place. Signed positions
 * and counts are checked or clamped before they become size_t. GetBuffer and GetBufferSetLength
 * expose the storage itself, so a caller writes through the pointer first and then calls
 * ReleaseBuffer to settle the length.
 */
#include "platform/com/cstringw.h"

#include <algorithm>

#include "platform/core/utf.h"

namespace {

char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }
char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }
bool blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }

// The sign test must come before the cast, since -1 as size_t would clamp to the end instead of 0.
// For size 5, -1 gives 0, 3 gives 3 and 9 gives 5, so substr and insert never get a position that
// makes them throw.
size_t clamp_index(int i, size_t size) {
  if (i < 0) return 0;
  return static_cast<size_t>(i) > size ? size : static_cast<size_t>(i);
}

}  // namespace

CStringW::CStringW(const char* utf8) : s_(lw::utf8_to_utf16(utf8 ? utf8 : "")) {}
CStringW::CStringW(const CString& utf8) : s_(lw::utf8_to_utf16(utf8.view())) {}

CStringW CStringW::FromUtf8(std::string_view utf8) { return CStringW(lw::utf8_to_utf16(utf8)); }

std::string CStringW::ToUtf8() const { return lw::utf16_to_utf8(s_); }

int CStringW::Compare(const char16_t* s) const {
  const int c = s_.compare(s ? s : u"");
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Compares the shared length unit by unit in lower case; when that part is equal the shorter
// string sorts first, so "AB" against "abc" gives -1. A null argument counts as empty.
int CStringW::CompareNoCase(const char16_t* s) const {
  const std::u16string_view other(s ? s : u"");
  const size_t n = std::min(s_.size(), other.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t a = lower(s_[i]), b = lower(other[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  return s_.size() < other.size() ? -1 : s_.size() > other.size() ? 1 : 0;
}

CStringW CStringW::Left(int count) const { return CStringW(s_.substr(0, clamp_index(count, s_.size()))); }

CStringW CStringW::Right(int count) const {
  const size_t n = clamp_index(count, s_.size());
  return CStringW(s_.substr(s_.size() - n));
}

CStringW CStringW::Mid(int first) const { return CStringW(s_.substr(clamp_index(first, s_.size()))); }

CStringW CStringW::Mid(int first, int count) const {
  const size_t start = clamp_index(first, s_.size());
  // The count is clamped to what remains after start: on "abcde", Mid(3, 10) has start 3 and count
  // 2 and gives "de".
  return CStringW(s_.substr(start, clamp_index(count, s_.size() - start)));
}

int CStringW::Find(char16_t ch, int start) const {
  if (start < 0 || static_cast<size_t>(start) >= s_.size()) return -1;
  const size_t at = s_.find(ch, static_cast<size_t>(start));
  return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CStringW::Find(const char16_t* sub, int start) const {
  // Unlike the single-unit search, start may equal the length here, so an empty sub is found at
  // the very end.
  if (!sub || start < 0 || static_cast<size_t>(start) > s_.size()) return -1;
  const size_t at = s_.find(sub, static_cast<size_t>(start));
  return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CStringW::ReverseFind(char16_t ch) const {
  const size_t at = s_.rfind(ch);
  return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CStringW::FindOneOf(const char16_t* set) const {
  if (!set) return -1;
  const size_t at = s_.find_first_of(set);
  return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

CStringW& CStringW::MakeLower() {
  for (char16_t& c : s_) c = lower(c);
  return *this;
}

CStringW& CStringW::MakeUpper() {
  for (char16_t& c : s_) c = upper(c);
  return *this;
}

CStringW& CStringW::Trim() { return TrimRight().TrimLeft(); }

CStringW& CStringW::TrimLeft() {
  size_t n = 0;
  while (n < s_.size() && blank(s_[n])) ++n;
  s_.erase(0, n);
  return *this;
}

CStringW& CStringW::TrimRight() {
  while (!s_.empty() && blank(s_.back())) s_.pop_back();
  return *this;
}

CStringW& CStringW::TrimRight(char16_t ch) {
  while (!s_.empty() && s_.back() == ch) s_.pop_back();
  return *this;
}

int CStringW::Delete(int index, int count) {
  // An index outside the text deletes nothing, whereas Insert clamps it; erase itself stops at the
  // end when count is too large.
  if (index >= 0 && count > 0 && static_cast<size_t>(index) < s_.size()) {
    s_.erase(static_cast<size_t>(index), static_cast<size_t>(count));
  }
  return GetLength();
}

int CStringW::Insert(int index, char16_t ch) {
  s_.insert(clamp_index(index, s_.size()), 1, ch);
  return GetLength();
}

int CStringW::Insert(int index, const char16_t* s) {
  if (s) s_.insert(clamp_index(index, s_.size()), s);
  return GetLength();
}

int CStringW::Replace(char16_t from, char16_t to) {
  int n = 0;
  for (char16_t& c : s_) {
    if (c == from) {
      c = to;
      ++n;
    }
  }
  return n;
}

int CStringW::Replace(const char16_t* from, const char16_t* to) {
  if (!from || !*from) return 0;
  // Copies are taken because from or to may point into s_, which changes during the loop.
  const std::u16string f(from), t(to ? to : u"");
  int n = 0;
  // The search resumes after the inserted text, so replacements are not searched again and the
  // loop ends: "a" to "aa" turns "aba" into "aabaa" and returns 2.
  for (size_t at = s_.find(f); at != std::u16string::npos; at = s_.find(f, at + t.size())) {
    s_.replace(at, f.size(), t);
    ++n;
  }
  return n;
}

int CStringW::Remove(char16_t ch) {
  const size_t before = s_.size();
  std::erase(s_, ch);
  return static_cast<int>(before - s_.size());
}

void CStringW::Truncate(int length) {
  if (length >= 0 && static_cast<size_t>(length) < s_.size()) s_.resize(static_cast<size_t>(length));
}

// Growing fills with NULs and counts towards GetLength until ReleaseBuffer: "abc" with 260 has
// length 260 meanwhile. The pointer holds only until the string is next reallocated.
char16_t* CStringW::GetBuffer(int min_length) {
  if (min_length > 0 && static_cast<size_t>(min_length) > s_.size()) s_.resize(static_cast<size_t>(min_length));
  return s_.data();
}

char16_t* CStringW::GetBufferSetLength(int length) {
  s_.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return s_.data();
}

// A negative length cuts at the first NUL, or keeps the current length if there is none. A length
// beyond the current size is ignored, so this call never grows the string.
void CStringW::ReleaseBuffer(int new_length) {
  if (new_length < 0) {
    const size_t end = s_.find(u'\0');
    if (end != std::u16string::npos) s_.resize(end);
  } else if (static_cast<size_t>(new_length) <= s_.size()) {
    s_.resize(static_cast<size_t>(new_length));
  }
}
