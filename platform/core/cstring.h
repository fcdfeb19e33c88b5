// CString: the system's string class. It holds UTF-8 program text; indexes
// and lengths count bytes. Case operations touch ASCII letters only, so a
// UTF-8 sequence is never split or altered.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/win_types.h"

class CString;

namespace lw::detail {
// Arguments of Format: a CString or std::string travels as its C string, so
// the system's Format(_T("%s"), str) is well defined.
const char* format_arg(const CString& s);
inline const char* format_arg(const std::string& s) { return s.c_str(); }
template <typename T>
T format_arg(T v) {
  static_assert(std::is_trivially_copyable_v<T>, "Format takes scalars and strings");
  return v;
}
}  // namespace lw::detail

class CString {
 public:
  CString() = default;
  CString(const char* s) : s_(s ? s : "") {}
  CString(const char* s, int length) : s_(s ? std::string(s, length < 0 ? 0 : static_cast<size_t>(length)) : std::string()) {}
  CString(const unsigned char* s) : CString(reinterpret_cast<const char*>(s)) {}
  CString(char ch, int repeat = 1) : s_(repeat > 0 ? static_cast<size_t>(repeat) : 0, ch) {}
  // UTF-16 text converted to UTF-8 (an unpaired surrogate becomes U+FFFD).
  CString(const char16_t* s);
  CString(std::u16string_view s);
  CString(std::string s) : s_(std::move(s)) {}
  CString(std::string_view s) : s_(s) {}
  CString(const CString&) = default;
  CString(CString&&) noexcept = default;
  CString& operator=(const CString&) = default;
  CString& operator=(CString&&) noexcept = default;
  CString& operator=(const char* s) {
    s_ = s ? s : "";
    return *this;
  }
  CString& operator=(char ch) {
    s_.assign(1, ch);
    return *this;
  }
  CString& operator=(const char16_t* s) { return *this = CString(s); }

  // Access
  int GetLength() const { return static_cast<int>(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  char GetAt(int i) const { return (i >= 0 && i < GetLength()) ? s_[static_cast<size_t>(i)] : '\0'; }
  void SetAt(int i, char ch) {
    if (i >= 0 && i < GetLength()) s_[static_cast<size_t>(i)] = ch;
  }
  char operator[](int i) const { return GetAt(i); }
  const char* GetString() const { return s_.c_str(); }
  operator const char*() const { return s_.c_str(); }
  const std::string& str() const { return s_; }
  std::string_view view() const { return s_; }
  // The text as UTF-16 (invalid UTF-8 bytes become U+FFFD).
  std::u16string ToUtf16() const;

  // Concatenation
  CString& operator+=(const CString& o) {
    s_ += o.s_;
    return *this;
  }
  CString& operator+=(const char* s) {
    if (s) s_ += s;
    return *this;
  }
  CString& operator+=(char ch) {
    s_ += ch;
    return *this;
  }
  void Append(const char* s) { *this += s; }
  void Append(const char* s, int n) {
    if (s && n > 0) s_.append(s, static_cast<size_t>(n));
  }
  void AppendChar(char ch) { s_ += ch; }

  friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
  friend CString operator+(const CString& a, const char* b) { return CString(a.s_ + (b ? b : "")); }
  friend CString operator+(const char* a, const CString& b) { return CString((a ? a : "") + b.s_); }
  friend CString operator+(const CString& a, char b) { return CString(a.s_ + b); }
  friend CString operator+(char a, const CString& b) { return CString(a + b.s_); }

  // Comparison: Compare is byte order (negative, zero, positive);
  // CompareNoCase folds ASCII letters.
  int Compare(const char* s) const;
  int CompareNoCase(const char* s) const;
  int Collate(const char* s) const { return Compare(s); }
  int CollateNoCase(const char* s) const { return CompareNoCase(s); }
  friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
  friend bool operator==(const CString& a, const char* b) { return a.s_ == (b ? b : ""); }
  friend bool operator<(const CString& a, const CString& b) { return a.s_ < b.s_; }
  friend bool operator>(const CString& a, const CString& b) { return a.s_ > b.s_; }
  friend bool operator<=(const CString& a, const CString& b) { return a.s_ <= b.s_; }
  friend bool operator>=(const CString& a, const CString& b) { return a.s_ >= b.s_; }

  // Extraction. Counts are clamped to the string, as the class library does.
  CString Left(int count) const;
  CString Right(int count) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString SpanIncluding(const char* set) const;
  CString SpanExcluding(const char* set) const;
  // Next token after position start (which advances); returns an empty
  // string and sets start to -1 when there are no more.
  CString Tokenize(const char* delims, int& start) const;

  // Searching: byte index of the first match at or after start, or -1.
  int Find(char ch, int start = 0) const;
  int Find(const char* sub, int start = 0) const;
  int ReverseFind(char ch) const;
  int FindOneOf(const char* set) const;

  // Changing
  CString& MakeUpper();
  CString& MakeLower();
  CString& MakeReverse();
  CString& Trim();
  CString& Trim(char ch);
  CString& Trim(const char* set);
  CString& TrimLeft();
  CString& TrimLeft(char ch);
  CString& TrimLeft(const char* set);
  CString& TrimRight();
  CString& TrimRight(char ch);
  CString& TrimRight(const char* set);
  int Replace(char from, char to);
  int Replace(const char* from, const char* to);
  int Remove(char ch);
  int Insert(int index, char ch);
  int Insert(int index, const char* s);
  int Delete(int index, int count = 1);
  void Truncate(int length);

  // printf-style formatting. CString and std::string arguments pass as
  // their text; "%I64d"/"%I64u"/"%I64x" are read as 64-bit conversions.
  template <typename... Args>
  void Format(const char* fmt, const Args&... args) {
    FormatRaw(fmt, lw::detail::format_arg(args)...);
  }
  template <typename... Args>
  void AppendFormat(const char* fmt, const Args&... args) {
    CString tail;
    tail.Format(fmt, args...);
    *this += tail;
  }
  void FormatV(const char* fmt, va_list args);

  // Direct buffer access. GetBuffer(n) gives room for n bytes and a
  // terminator; ReleaseBuffer(-1) takes the length up to the first NUL.
  char* GetBuffer(int min_length = 0);
  char* GetBufferSetLength(int length);
  void ReleaseBuffer(int new_length = -1);
  void FreeExtra() { s_.shrink_to_fit(); }

 private:
  void FormatRaw(const char* fmt, ...);
  std::string s_;
};

namespace lw::detail {
inline const char* format_arg(const CString& s) { return s.GetString(); }
}  // namespace lw::detail

template <>
struct std::hash<CString> {
  size_t operator()(const CString& s) const noexcept { return std::hash<std::string>()(s.str()); }
};

// ---------------------------------------------------------------------------
// Collections

// A position in a CStringList; null past the end.
struct __POSITION;
using POSITION = __POSITION*;

// A doubly linked list of strings walked with POSITION values, which stay
// valid until their own element is removed.
class CStringList {
 public:
  CStringList() = default;
  // The class library's block size only tuned its allocator.
  explicit CStringList(INT_PTR /*block_size*/) {}
  CStringList(const CStringList& o);
  CStringList& operator=(const CStringList& o);
  ~CStringList();

  INT_PTR GetCount() const { return count_; }
  INT_PTR GetSize() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }

  CString& GetHead();
  const CString& GetHead() const;
  CString& GetTail();
  const CString& GetTail() const;
  CString RemoveHead();
  CString RemoveTail();
  POSITION AddHead(const CString& s);
  POSITION AddTail(const CString& s);
  void AddTail(const CStringList& other);
  void RemoveAll();

  POSITION GetHeadPosition() const;
  POSITION GetTailPosition() const;
  // The element at pos; pos moves to the next (or previous) element.
  CString& GetNext(POSITION& pos);
  const CString& GetNext(POSITION& pos) const;
  CString& GetPrev(POSITION& pos);
  const CString& GetPrev(POSITION& pos) const;
  CString& GetAt(POSITION pos);
  const CString& GetAt(POSITION pos) const;
  void SetAt(POSITION pos, const CString& s);
  void RemoveAt(POSITION pos);
  POSITION InsertBefore(POSITION pos, const CString& s);
  POSITION InsertAfter(POSITION pos, const CString& s);
  // Exact (case-sensitive) match at or after start_after's successor.
  POSITION Find(const char* s, POSITION start_after = nullptr) const;
  POSITION FindIndex(INT_PTR index) const;

 private:
  struct Node;
  static Node* node(POSITION p) { return reinterpret_cast<Node*>(p); }
  static POSITION pos(Node* n) { return reinterpret_cast<POSITION>(n); }
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  INT_PTR count_ = 0;
};

// A growable array of strings. Out-of-range indexes read as an empty string
// and writes to them are ignored.
class CStringArray {
 public:
  INT_PTR GetSize() const { return static_cast<INT_PTR>(v_.size()); }
  INT_PTR GetCount() const { return GetSize(); }
  INT_PTR GetUpperBound() const { return GetSize() - 1; }
  bool IsEmpty() const { return v_.empty(); }
  void SetSize(INT_PTR size) { v_.resize(size > 0 ? static_cast<size_t>(size) : 0); }

  const CString& GetAt(INT_PTR i) const;
  void SetAt(INT_PTR i, const CString& s);
  CString& ElementAt(INT_PTR i);
  CString& operator[](INT_PTR i) { return ElementAt(i); }
  const CString& operator[](INT_PTR i) const { return GetAt(i); }
  // SetAt that grows the array to reach i.
  void SetAtGrow(INT_PTR i, const CString& s);

  INT_PTR Add(const CString& s) {
    v_.push_back(s);
    return GetSize() - 1;
  }
  INT_PTR Append(const CStringArray& o);
  void Copy(const CStringArray& o) { v_ = o.v_; }
  void InsertAt(INT_PTR i, const CString& s, INT_PTR count = 1);
  void RemoveAt(INT_PTR i, INT_PTR count = 1);
  void RemoveAll() { v_.clear(); }
  void FreeExtra() { v_.shrink_to_fit(); }

  auto begin() { return v_.begin(); }
  auto end() { return v_.end(); }
  auto begin() const { return v_.begin(); }
  auto end() const { return v_.end(); }

 private:
  std::vector<CString> v_;
};
