// CStringW: UTF-16 text, as the viewer and the menu handler hold paths and
// command lines. Indexes and lengths count UTF-16 units; counts are clamped
// to the string as the class library does; case operations touch ASCII
// letters only. Conversions to and from UTF-8 replace invalid sequences
// with U+FFFD.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/core/cstring.h"
#include "platform/core/win_types.h"

class CStringW {
 public:
  CStringW() = default;
  CStringW(const char16_t* s) : s_(s ? s : u"") {}
  CStringW(const char16_t* s, int length)
      : s_(s && length > 0 ? std::u16string(s, static_cast<size_t>(length)) : std::u16string()) {}
  CStringW(char16_t ch, int repeat = 1) : s_(repeat > 0 ? static_cast<size_t>(repeat) : 0, ch) {}
  CStringW(std::u16string s) : s_(std::move(s)) {}
  CStringW(std::u16string_view s) : s_(s) {}
  // From program text (UTF-8).
  explicit CStringW(const char* utf8);
  explicit CStringW(const CString& utf8);
  static CStringW FromUtf8(std::string_view utf8);

  int GetLength() const { return static_cast<int>(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  char16_t GetAt(int i) const { return (i >= 0 && i < GetLength()) ? s_[static_cast<size_t>(i)] : u'\0'; }
  void SetAt(int i, char16_t ch) {
    if (i >= 0 && i < GetLength()) s_[static_cast<size_t>(i)] = ch;
  }
  char16_t operator[](int i) const { return GetAt(i); }
  const char16_t* GetString() const { return s_.c_str(); }
  operator const char16_t*() const { return s_.c_str(); }
  const std::u16string& str() const { return s_; }
  std::u16string_view view() const { return s_; }
  // The text as UTF-8 (program text).
  std::string ToUtf8() const;
  CString ToCString() const { return CString(ToUtf8()); }

  CStringW& operator=(const char16_t* s) {
    s_ = s ? s : u"";
    return *this;
  }
  CStringW& operator=(char16_t ch) {
    s_.assign(1, ch);
    return *this;
  }
  CStringW& operator+=(const CStringW& o) {
    s_ += o.s_;
    return *this;
  }
  CStringW& operator+=(const char16_t* s) {
    if (s) s_ += s;
    return *this;
  }
  CStringW& operator+=(char16_t ch) {
    s_ += ch;
    return *this;
  }
  void Append(const char16_t* s) { *this += s; }
  void AppendChar(char16_t ch) { s_ += ch; }
  friend CStringW operator+(const CStringW& a, const CStringW& b) { return CStringW(a.s_ + b.s_); }
  friend CStringW operator+(const CStringW& a, const char16_t* b) { return CStringW(a.s_ + (b ? b : u"")); }
  friend CStringW operator+(const char16_t* a, const CStringW& b) { return CStringW((a ? a : u"") + b.s_); }
  friend CStringW operator+(const CStringW& a, char16_t b) { return CStringW(a.s_ + b); }

  int Compare(const char16_t* s) const;
  int CompareNoCase(const char16_t* s) const;
  friend bool operator==(const CStringW& a, const CStringW& b) { return a.s_ == b.s_; }
  friend bool operator==(const CStringW& a, const char16_t* b) { return a.s_ == (b ? b : u""); }
  friend bool operator<(const CStringW& a, const CStringW& b) { return a.s_ < b.s_; }

  CStringW Left(int count) const;
  CStringW Right(int count) const;
  CStringW Mid(int first) const;
  CStringW Mid(int first, int count) const;

  // Index of the first match at or after start, or -1.
  int Find(char16_t ch, int start = 0) const;
  int Find(const char16_t* sub, int start = 0) const;
  int ReverseFind(char16_t ch) const;
  int FindOneOf(const char16_t* set) const;

  CStringW& MakeLower();
  CStringW& MakeUpper();
  // Blanks are space, tab, CR, LF, VT and FF.
  CStringW& Trim();
  CStringW& TrimLeft();
  CStringW& TrimRight();
  CStringW& TrimRight(char16_t ch);
  // Removes count units from index; returns the new length.
  int Delete(int index, int count = 1);
  int Insert(int index, char16_t ch);
  int Insert(int index, const char16_t* s);
  int Replace(char16_t from, char16_t to);
  int Replace(const char16_t* from, const char16_t* to);
  int Remove(char16_t ch);
  void Truncate(int length);

  // GetBuffer(n) gives room for n units and a terminator; ReleaseBuffer(-1)
  // takes the length up to the first NUL.
  char16_t* GetBuffer(int min_length = 0);
  char16_t* GetBufferSetLength(int length);
  void ReleaseBuffer(int new_length = -1);

 private:
  std::u16string s_;
};

template <>
struct std::hash<CStringW> {
  size_t operator()(const CStringW& s) const noexcept { return std::hash<std::u16string>()(s.str()); }
};
