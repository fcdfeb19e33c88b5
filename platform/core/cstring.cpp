/*
 * Implements a byte-indexed string over one std::string, plus a linked list and an array of such
 * strings. String methods clamp or test their int positions before handing them to std::string,
 * which throws on a position past the end. Formatting rewrites the format first, then prints
 * outside the string before replacing its text. The list owns heap nodes, and a POSITION is a node
 * pointer under another type; insertions and removals keep head_, tail_ and count_ in step.
 * Accessors that return a reference but find no element hand out a per-thread empty string.
 */
#include "platform/core/cstring.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/core/utf.h"

namespace {

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
// The result may equal len, which is a valid start for substr, insert and erase and means the end
// of the text.
int clamp_index(int i, int len) { return i < 0 ? 0 : (i > len ? len : i); }

// The class library's "%I64d" family becomes the C library's "%lld".
std::string translate_format(const char* fmt) {
  std::string out;
  for (const char* p = fmt; *p; ++p) {
    out += *p;
    if (*p != '%') continue;
    ++p;
    // "%%" is copied as a pair, so its second sign is not taken for the start of another
    // conversion.
    if (*p == '%') {
      out += '%';
      continue;
    }
    while (*p && std::strchr("-+ #0123456789.*", *p)) out += *p++;
    // Flags, width and precision are already copied, so "%08I64x" becomes "%08llx". "I32" is
    // simply dropped, since a plain int conversion is 32 bits wide here.
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      out += "ll";
      p += 3;
    } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
      p += 3;
    }
    // The format ended inside a conversion; stopping here keeps the loop's ++p from stepping past
    // the terminator.
    if (!*p) break;
    out += *p;
  }
  return out;
}

}  // namespace

CString::CString(const char16_t* s) : s_(s ? lw::utf16_to_utf8(s) : std::string()) {}
CString::CString(std::u16string_view s) : s_(lw::utf16_to_utf8(s)) {}

std::u16string CString::ToUtf16() const { return lw::utf8_to_utf16(s_); }

int CString::Compare(const char* s) const {
  const int r = std::strcmp(s_.c_str(), s ? s : "");
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Folding to lower case affects the order as well as equality: '_' (0x5F) sorts before "A", which
// is compared as 0x61, while Compare puts it after. A null argument counts as an empty string.
int CString::CompareNoCase(const char* s) const {
  const unsigned char* a = reinterpret_cast<const unsigned char*>(s_.c_str());
  const unsigned char* b = reinterpret_cast<const unsigned char*>(s ? s : "");
  for (;; ++a, ++b) {
    const unsigned char ca = static_cast<unsigned char>(ascii_lower(static_cast<char>(*a)));
    const unsigned char cb = static_cast<unsigned char>(ascii_lower(static_cast<char>(*b)));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

CString CString::Left(int count) const {
  return CString(s_.substr(0, static_cast<size_t>(clamp_index(count, GetLength()))));
}

CString CString::Right(int count) const {
  const int n = clamp_index(count, GetLength());
  return CString(s_.substr(s_.size() - static_cast<size_t>(n)));
}

CString CString::Mid(int first) const {
  return CString(s_.substr(static_cast<size_t>(clamp_index(first, GetLength()))));
}

// The count is clamped to what remains after first, so the two are never added and cannot
// overflow. For "abcde", Mid(3, 10) gives f = 3 and n = 2, hence "de".
CString CString::Mid(int first, int count) const {
  const int f = clamp_index(first, GetLength());
  const int n = clamp_index(count, GetLength() - f);
  return CString(s_.substr(static_cast<size_t>(f), static_cast<size_t>(n)));
}

// A null set matches no character, so the result is empty here, whereas SpanExcluding then returns
// the text up to its first NUL.
CString CString::SpanIncluding(const char* set) const {
  return Left(static_cast<int>(std::strspn(s_.c_str(), set ? set : "")));
}

CString CString::SpanExcluding(const char* set) const {
  return Left(static_cast<int>(std::strcspn(s_.c_str(), set ? set : "")));
}

// Leading delimiters are skipped, so empty fields are not reported. With "a,,b" and ",", start
// goes 0, 2, 4 while "a" and "b" are returned; the next call returns an empty string and sets
// start to -1. Loops should test start, passing the same variable back each time.
CString CString::Tokenize(const char* delims, int& start) const {
  if (start < 0 || start >= GetLength()) {
    start = -1;
    return CString();
  }
  const std::string_view d = delims ? delims : "";
  size_t b = static_cast<size_t>(start);
  while (b < s_.size() && d.find(s_[b]) != std::string_view::npos) ++b;
  if (b >= s_.size()) {
    start = -1;
    return CString();
  }
  size_t e = b;
  while (e < s_.size() && d.find(s_[e]) == std::string_view::npos) ++e;
  // Steps over the delimiter that ended the token. At the end of the text start becomes the
  // length, which the next call turns into -1.
  start = static_cast<int>(e < s_.size() ? e + 1 : e);
  return CString(s_.substr(b, e - b));
}

int CString::Find(char ch, int start) const {
  if (start < 0 || start >= GetLength()) return -1;
  const size_t p = s_.find(ch, static_cast<size_t>(start));
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::Find(const char* sub, int start) const {
  // Unlike the single-character search, start may equal the length, where an empty sub still
  // matches.
  if (!sub || start < 0 || start > GetLength()) return -1;
  const size_t p = s_.find(sub, static_cast<size_t>(start));
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::ReverseFind(char ch) const {
  const size_t p = s_.rfind(ch);
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::FindOneOf(const char* set) const {
  if (!set || !*set) return -1;
  const size_t p = s_.find_first_of(set);
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

CString& CString::MakeUpper() {
  for (char& c : s_) c = ascii_upper(c);
  return *this;
}

CString& CString::MakeLower() {
  for (char& c : s_) c = ascii_lower(c);
  return *this;
}

CString& CString::MakeReverse() {
  std::reverse(s_.begin(), s_.end());
  return *this;
}

// Trimming the right end first leaves fewer bytes to move when the front is erased.
CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::Trim(char ch) { return TrimRight(ch).TrimLeft(ch); }
CString& CString::Trim(const char* set) { return TrimRight(set).TrimLeft(set); }

CString& CString::TrimLeft() {
  size_t b = 0;
  while (b < s_.size() && is_blank(s_[b])) ++b;
  s_.erase(0, b);
  return *this;
}

CString& CString::TrimLeft(char ch) {
  size_t b = 0;
  while (b < s_.size() && s_[b] == ch) ++b;
  s_.erase(0, b);
  return *this;
}

CString& CString::TrimLeft(const char* set) {
  const size_t b = s_.find_first_not_of(set ? set : "");
  // npos means that every character is in the set, or that the text is empty, so everything goes.
  // An empty or null set finds position 0 and removes nothing.
  s_.erase(0, b == std::string::npos ? s_.size() : b);
  return *this;
}

CString& CString::TrimRight() {
  size_t e = s_.size();
  while (e > 0 && is_blank(s_[e - 1])) --e;
  s_.resize(e);
  return *this;
}

CString& CString::TrimRight(char ch) {
  size_t e = s_.size();
  while (e > 0 && s_[e - 1] == ch) --e;
  s_.resize(e);
  return *this;
}

CString& CString::TrimRight(const char* set) {
  const size_t e = s_.find_last_not_of(set ? set : "");
  s_.resize(e == std::string::npos ? 0 : e + 1);
  return *this;
}

int CString::Replace(char from, char to) {
  int n = 0;
  for (char& c : s_) {
    if (c == from) {
      c = to;
      ++n;
    }
  }
  return n;
}

// Matches are searched in the old text while the result grows in out, so inserted text is not
// scanned again: replacing "aa" by "a" in "aaa" gives "aa" and returns 1. s_ stays unchanged until
// the end, which lets from and to point into it. An empty from returns 0, as it would match
// without advancing.
int CString::Replace(const char* from, const char* to) {
  if (!from || !*from) return 0;
  const std::string_view f(from);
  const std::string_view t(to ? to : "");
  std::string out;
  int n = 0;
  size_t pos = 0;
  for (;;) {
    const size_t hit = s_.find(f, pos);
    if (hit == std::string::npos) break;
    out.append(s_, pos, hit - pos);
    out.append(t);
    pos = hit + f.size();
    ++n;
  }
  if (n) {
    out.append(s_, pos, std::string::npos);
    s_ = std::move(out);
  }
  return n;
}

int CString::Remove(char ch) {
  const size_t before = s_.size();
  s_.erase(std::remove(s_.begin(), s_.end(), ch), s_.end());
  return static_cast<int>(before - s_.size());
}

int CString::Insert(int index, char ch) {
  s_.insert(static_cast<size_t>(clamp_index(index, GetLength())), 1, ch);
  return GetLength();
}

int CString::Insert(int index, const char* s) {
  if (s) s_.insert(static_cast<size_t>(clamp_index(index, GetLength())), s);
  return GetLength();
}

int CString::Delete(int index, int count) {
  const int i = clamp_index(index, GetLength());
  const int n = clamp_index(count, GetLength() - i);
  s_.erase(static_cast<size_t>(i), static_cast<size_t>(n));
  return GetLength();
}

void CString::Truncate(int length) {
  if (length >= 0 && length < GetLength()) s_.resize(static_cast<size_t>(length));
}

// Prints into a stack buffer first and goes to the heap when the result needs 256 bytes or more.
// s_ is replaced after printing, so its own text may be among the arguments. A formatting error
// leaves the string empty.
void CString::FormatV(const char* fmt, va_list args) {
  const std::string f = translate_format(fmt ? fmt : "");
  va_list copy;
  // The first vsnprintf consumes its argument list; the copy keeps args usable for the second
  // pass.
  va_copy(copy, args);
  char small[256];
  const int n = std::vsnprintf(small, sizeof small, f.c_str(), copy);
  va_end(copy);
  if (n < 0) {
    s_.clear();
    return;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    s_.assign(small, static_cast<size_t>(n));
    return;
  }
  std::string big(static_cast<size_t>(n), '\0');
  // The extra byte lets vsnprintf write its NUL over the string's own terminator; with big.size()
  // alone the last character would be lost.
  std::vsnprintf(big.data(), big.size() + 1, f.c_str(), args);
  s_ = std::move(big);
}

void CString::FormatRaw(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  FormatV(fmt, args);
  va_end(args);
}

// Growing pads with NULs, and GetLength counts that padding until ReleaseBuffer trims it. The
// pointer holds until the string is next resized or reassigned.
char* CString::GetBuffer(int min_length) {
  if (min_length > GetLength()) s_.resize(static_cast<size_t>(min_length));
  return s_.data();
}

char* CString::GetBufferSetLength(int length) {
  s_.resize(static_cast<size_t>(length < 0 ? 0 : length));
  return s_.data();
}

void CString::ReleaseBuffer(int new_length) {
  if (new_length < 0) {
    s_.resize(std::strlen(s_.c_str()));
  } else if (static_cast<size_t>(new_length) <= s_.size()) {
    s_.resize(static_cast<size_t>(new_length));
  }
}

// ---------------------------------------------------------------------------
// CStringList

struct CStringList::Node {
  CString value;
  Node* prev = nullptr;
  Node* next = nullptr;
};

CStringList::CStringList(const CStringList& o) {
  for (Node* n = o.head_; n; n = n->next) AddTail(n->value);
}

CStringList& CStringList::operator=(const CStringList& o) {
  if (this != &o) {
    RemoveAll();
    for (Node* n = o.head_; n; n = n->next) AddTail(n->value);
  }
  return *this;
}

CStringList::~CStringList() { RemoveAll(); }

// An empty list has no head; asking for it gives a shared empty string
// rather than undefined behaviour.
static CString& empty_string() {
  thread_local CString empty;
  // Callers get a mutable reference, so whatever was written through an earlier one is wiped here.
  // References from several failed lookups on one thread name the same object.
  empty.Empty();
  return empty;
}

CString& CStringList::GetHead() { return head_ ? head_->value : empty_string(); }
const CString& CStringList::GetHead() const { return head_ ? head_->value : empty_string(); }
CString& CStringList::GetTail() { return tail_ ? tail_->value : empty_string(); }
const CString& CStringList::GetTail() const { return tail_ ? tail_->value : empty_string(); }

CString CStringList::RemoveHead() {
  if (!head_) return CString();
  // The value is copied out first because RemoveAt deletes the node.
  CString v = head_->value;
  RemoveAt(pos(head_));
  return v;
}

CString CStringList::RemoveTail() {
  if (!tail_) return CString();
  CString v = tail_->value;
  RemoveAt(pos(tail_));
  return v;
}

POSITION CStringList::AddHead(const CString& s) {
  Node* n = new Node{s, nullptr, head_};
  if (head_) head_->prev = n;
  else tail_ = n;
  head_ = n;
  ++count_;
  return pos(n);
}

POSITION CStringList::AddTail(const CString& s) {
  Node* n = new Node{s, tail_, nullptr};
  if (tail_) tail_->next = n;
  else head_ = n;
  tail_ = n;
  ++count_;
  return pos(n);
}

void CStringList::AddTail(const CStringList& other) {
  // Walking this list while appending to it would never reach the end, so a snapshot is appended
  // instead.
  if (&other == this) {
    const CStringList copy(other);
    AddTail(copy);
    return;
  }
  for (Node* n = other.head_; n; n = n->next) AddTail(n->value);
}

void CStringList::RemoveAll() {
  for (Node* n = head_; n;) {
    Node* next = n->next;
    delete n;
    n = next;
  }
  head_ = tail_ = nullptr;
  count_ = 0;
}

POSITION CStringList::GetHeadPosition() const { return pos(head_); }
POSITION CStringList::GetTailPosition() const { return pos(tail_); }

CString& CStringList::GetNext(POSITION& p) {
  Node* n = node(p);
  if (!n) return empty_string();
  // p moves on before the value is returned, so a caller that saved the old position may remove
  // that element and carry on with p. A null p stays null and yields the shared empty string.
  p = pos(n->next);
  return n->value;
}

const CString& CStringList::GetNext(POSITION& p) const {
  // The cast is sound because the non-const version changes p and not the list.
  return const_cast<CStringList*>(this)->GetNext(p);
}

CString& CStringList::GetPrev(POSITION& p) {
  Node* n = node(p);
  if (!n) return empty_string();
  p = pos(n->prev);
  return n->value;
}

const CString& CStringList::GetPrev(POSITION& p) const {
  return const_cast<CStringList*>(this)->GetPrev(p);
}

CString& CStringList::GetAt(POSITION p) { return p ? node(p)->value : empty_string(); }
const CString& CStringList::GetAt(POSITION p) const { return p ? node(p)->value : empty_string(); }

void CStringList::SetAt(POSITION p, const CString& s) {
  if (p) node(p)->value = s;
}

// A missing neighbour means the node was an end of the list, so head_ or tail_ moves instead;
// removing the sole node clears both. The position dangles afterwards.
void CStringList::RemoveAt(POSITION p) {
  Node* n = node(p);
  if (!n) return;
  if (n->prev) n->prev->next = n->next;
  else head_ = n->next;
  if (n->next) n->next->prev = n->prev;
  else tail_ = n->prev;
  delete n;
  --count_;
}

POSITION CStringList::InsertBefore(POSITION p, const CString& s) {
  Node* at = node(p);
  // A null position inserts at the front. Past this test at->prev exists, so it can be relinked
  // without a check.
  if (!at || at == head_) return AddHead(s);
  Node* n = new Node{s, at->prev, at};
  at->prev->next = n;
  at->prev = n;
  ++count_;
  return pos(n);
}

POSITION CStringList::InsertAfter(POSITION p, const CString& s) {
  Node* at = node(p);
  // A null position appends, and past this test at->next exists.
  if (!at || at == tail_) return AddTail(s);
  Node* n = new Node{s, at, at->next};
  at->next->prev = n;
  at->next = n;
  ++count_;
  return pos(n);
}

// Passing each result back as start_after visits the matches in turn. A null s matches empty
// strings.
POSITION CStringList::Find(const char* s, POSITION start_after) const {
  Node* n = start_after ? node(start_after)->next : head_;
  for (; n; n = n->next) {
    if (n->value == s) return pos(n);
  }
  return nullptr;
}

// Walks from the head, so the cost grows with the index.
POSITION CStringList::FindIndex(INT_PTR index) const {
  if (index < 0 || index >= count_) return nullptr;
  Node* n = head_;
  while (index-- > 0) n = n->next;
  return pos(n);
}

// ---------------------------------------------------------------------------
// CStringArray

const CString& CStringArray::GetAt(INT_PTR i) const {
  if (i < 0 || i >= GetSize()) return empty_string();
  return v_[static_cast<size_t>(i)];
}

void CStringArray::SetAt(INT_PTR i, const CString& s) {
  if (i >= 0 && i < GetSize()) v_[static_cast<size_t>(i)] = s;
}

// Out of range, the reference is to the shared empty string, so an assignment through it leaves
// the array unchanged.
CString& CStringArray::ElementAt(INT_PTR i) {
  if (i < 0 || i >= GetSize()) return empty_string();
  return v_[static_cast<size_t>(i)];
}

void CStringArray::SetAtGrow(INT_PTR i, const CString& s) {
  if (i < 0) return;
  // Any gap is filled with empty strings: with 2 elements, i = 5 gives 6, of which 2 to 4 are
  // empty.
  if (i >= GetSize()) v_.resize(static_cast<size_t>(i) + 1);
  v_[static_cast<size_t>(i)] = s;
}

INT_PTR CStringArray::Append(const CStringArray& o) {
  const INT_PTR first = GetSize();
  if (&o == this) {
    // vector::insert does not accept a range from the vector itself, hence the copy.
    const std::vector<CString> copy = o.v_;
    v_.insert(v_.end(), copy.begin(), copy.end());
  } else {
    v_.insert(v_.end(), o.v_.begin(), o.v_.end());
  }
  return first;
}

void CStringArray::InsertAt(INT_PTR i, const CString& s, INT_PTR count) {
  if (i < 0 || count <= 0) return;
  // Pads with empty strings so that the new elements start exactly at i.
  if (i > GetSize()) v_.resize(static_cast<size_t>(i));
  v_.insert(v_.begin() + i, static_cast<size_t>(count), s);
}

void CStringArray::RemoveAt(INT_PTR i, INT_PTR count) {
  if (i < 0 || i >= GetSize() || count <= 0) return;
  // Limits the range to the elements present: with 5 of them, i = 3 and count = 10 removes 2.
  const INT_PTR n = std::min(count, GetSize() - i);
  v_.erase(v_.begin() + i, v_.begin() + i + n);
}
