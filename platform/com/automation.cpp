/*
 * Implements the BSTR and VARIANT functions of OLE Automation and, on top of them, helpers that
 * read IDispatch arguments and fill exception records. A variant owns its string or one reference
 * on its interface, while one marked VT_BYREF owns nothing. A conversion takes an owned copy of
 * the source, reads it into a Number, checks the range for the wanted type and replaces the target
 * last. The typed argument getters, apart from get_dispatch, go through that same conversion. The
 * functions that replace a variant build the new value first, so a failure leaves the target as it
 * was.
 */
#include "platform/com/automation.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "platform/core/utf.h"

// ---------------------------------------------------------------------------
// BSTR: [4-byte length in bytes][text][two zero bytes]

namespace {

constexpr size_t kPrefix = sizeof(uint32_t);
// Keeps the byte count within the 32-bit prefix and the sum passed to malloc from wrapping.
constexpr size_t kMaxBytes = 0x7FFFFFF0u;

// Builds the block and returns a pointer to its text, not to its start. For two characters bytes
// is 4, the block takes 4 + 4 + 2 = 10 bytes and the result is block + 4. A null source gives
// zero-filled text of the asked length. The caller owns the string and gives it back through
// SysFreeString.
BSTR alloc_bytes(const void* source, size_t bytes) {
  if (bytes > kMaxBytes) return nullptr;
  auto* block = static_cast<uint8_t*>(std::malloc(kPrefix + bytes + sizeof(char16_t)));
  if (!block) return nullptr;
  const uint32_t length = static_cast<uint32_t>(bytes);
  std::memcpy(block, &length, kPrefix);
  if (source) {
    std::memcpy(block + kPrefix, source, bytes);
  } else {
    std::memset(block + kPrefix, 0, bytes);
  }
  std::memset(block + kPrefix + bytes, 0, sizeof(char16_t));
  return reinterpret_cast<BSTR>(block + kPrefix);
}

// Valid only for pointers that alloc_bytes returned; for others the prefix read or the free would
// hit foreign memory.
uint8_t* block_of(BSTR bstr) { return reinterpret_cast<uint8_t*>(bstr) - kPrefix; }

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  // The text ends at its first zero here; SysAllocStringLen keeps zeros inside it.
  return alloc_bytes(text, std::char_traits<char16_t>::length(text) * sizeof(char16_t));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  return alloc_bytes(text, static_cast<size_t>(length) * sizeof(char16_t));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT length) { return alloc_bytes(bytes, length); }

INT SysReAllocString(BSTR* bstr, const OLECHAR* text) {
  if (!bstr) return FALSE;
  // The copy is made before the old string is freed, so text may point into *bstr, and running out
  // of memory leaves the old string in place. A null text sets *bstr to null and succeeds.
  BSTR copy = SysAllocString(text);
  if (text && !copy) return FALSE;
  SysFreeString(*bstr);
  *bstr = copy;
  return TRUE;
}

void SysFreeString(BSTR bstr) {
  if (bstr) std::free(block_of(bstr));
}

UINT SysStringByteLen(BSTR bstr) {
  if (!bstr) return 0;
  uint32_t length = 0;
  std::memcpy(&length, block_of(bstr), kPrefix);
  return length;
}

// An odd trailing byte is not counted: 5 bytes give length 2.
UINT SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / sizeof(char16_t); }

// ---------------------------------------------------------------------------
// VARIANT

namespace {

// These types hold their whole value inside the variant, so copying the structure is enough and
// clearing has nothing to release.
bool is_scalar(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
    case VT_ERROR: case VT_BOOL: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8:
    case VT_INT: case VT_UINT: case VT_HRESULT:
      return true;
    default:
      return false;
  }
}

// The gate for clearing and copying: types not listed, such as arrays, are refused with
// DISP_E_BADVARTYPE rather than copied without knowing who owns their content. A reference to
// VT_EMPTY or VT_NULL is refused too, as there is no value to point at.
bool is_known(VARTYPE vt) {
  if (vt & VT_BYREF) {
    const VARTYPE base = vt & ~VT_BYREF;
    return base == VT_VARIANT || base == VT_BSTR || base == VT_DISPATCH || base == VT_UNKNOWN ||
           (is_scalar(base) && base != VT_EMPTY && base != VT_NULL);
  }
  return is_scalar(vt) || vt == VT_BSTR || vt == VT_DISPATCH || vt == VT_UNKNOWN;
}

// A number taken from a variant: whole values stay exact.
struct Number {
  // Tells which field counts: i when set, d when clear. unsigned_big has to be tested before it,
  // because u then holds the exact value and d only the nearest double.
  bool whole = true;
  int64_t i = 0;
  uint64_t u = 0;  // for VT_UI8 beyond int64
  bool unsigned_big = false;
  double d = 0;
};

// Widens byte by byte, which is right only for ASCII, such as the number text and the words True
// and False built in VariantChangeType.
std::u16string ascii16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Text read as a number, without locale: blanks around, an optional sign,
// digits with an optional fraction and exponent.
std::optional<double> parse_number(std::u16string_view text) {
  std::string narrow;
  for (char16_t c : text) {
    if (c > 0x7F) return std::nullopt;
    narrow += static_cast<char>(c);
  }
  size_t begin = narrow.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return std::nullopt;
  size_t end = narrow.find_last_not_of(" \t\r\n") + 1;
  std::string_view s(narrow.data() + begin, end - begin);
  bool negative = false;
  // from_chars accepts a leading minus but no plus, so the sign is taken off by hand.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Stops a second sign: in "+-5" from_chars would otherwise accept the remaining "-5".
  if (s.empty() || s[0] == '+' || s[0] == '-') return std::nullopt;
  double value = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  // The whole text must be used up, so "12abc" and "1,5" are no numbers.
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  // from_chars also reads "inf" and "nan", which are not accepted as values.
  if (!std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

bool equal_no_case(std::u16string_view a, std::u16string_view b) { return lw::utf16_equal_no_case(a, b); }

HRESULT read_number(const VARIANT& v, Number* n) {
  switch (v.vt) {
    case VT_EMPTY: n->i = 0; return S_OK;
    case VT_I1: n->i = v.cVal; return S_OK;
    case VT_UI1: n->i = v.bVal; return S_OK;
    case VT_I2: n->i = v.iVal; return S_OK;
    case VT_UI2: n->i = v.uiVal; return S_OK;
    case VT_I4: n->i = v.lVal; return S_OK;
    case VT_INT: n->i = v.intVal; return S_OK;
    case VT_UI4: n->i = v.ulVal; return S_OK;
    case VT_UINT: n->i = v.uintVal; return S_OK;
    case VT_I8: n->i = v.llVal; return S_OK;
    case VT_UI8:
      if (v.ullVal > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        n->unsigned_big = true;
        n->u = v.ullVal;
        n->whole = false;
        n->d = static_cast<double>(v.ullVal);
      } else {
        n->i = static_cast<int64_t>(v.ullVal);
      }
      return S_OK;
    // True is -1, as in VARIANT_TRUE, so it becomes -1 in a signed integer and overflows in an
    // unsigned one.
    case VT_BOOL: n->i = v.boolVal ? -1 : 0; return S_OK;
    case VT_R4: n->whole = false; n->d = v.fltVal; return S_OK;
    case VT_R8: case VT_DATE: n->whole = false; n->d = v.dblVal; return S_OK;
    case VT_BSTR: {
      // The length comes from the prefix, so a null string reads as empty text, which is then
      // refused as a number.
      const std::u16string_view text(v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal));
      // Text in a boolean's place may read "True" or "False".
      if (equal_no_case(text, u"true")) { n->i = -1; return S_OK; }
      if (equal_no_case(text, u"false")) { n->i = 0; return S_OK; }
      const std::optional<double> d = parse_number(text);
      if (!d) return DISP_E_TYPEMISMATCH;
      n->whole = false;
      n->d = *d;
      return S_OK;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// The number as a whole value within [lo, hi], rounding half to even.
HRESULT to_integer(const Number& n, int64_t lo, uint64_t hi, int64_t* out_signed, uint64_t* out_unsigned) {
  if (n.unsigned_big) {
    // Only VT_UI8 has a hi this large; for the other targets a value beyond int64 overflows here.
    if (n.u > hi) return DISP_E_OVERFLOW;
    *out_unsigned = n.u;
    *out_signed = 0;
    return S_OK;
  }
  if (n.whole) {
    // A negative value is judged by lo alone. Cast to unsigned, -1 would become the largest 64-bit
    // value and seem to exceed hi.
    if (n.i < lo || (n.i >= 0 && static_cast<uint64_t>(n.i) > hi)) return DISP_E_OVERFLOW;
    *out_signed = n.i;
    *out_unsigned = static_cast<uint64_t>(n.i);
    return S_OK;
  }
  // NaN has to be caught here, since the range comparisons below are all false for it.
  if (!std::isfinite(n.d)) return DISP_E_OVERFLOW;
  // Rounding comes before the range check: for VT_UI1, 254.5 becomes 254 and fits, 255.5 becomes
  // 256 and overflows, and -0.4 becomes zero and fits.
  const double r = std::nearbyint(n.d);  // the default rounding: half to even
  // As a double the largest uint64 rounds up to 2^64, so "greater than hi" would let 2^64 itself
  // through; the last test stops it.
  if (r < static_cast<double>(lo) || r > static_cast<double>(hi) || r >= 18446744073709551616.0) return DISP_E_OVERFLOW;
  if (r < 0) {
    *out_signed = static_cast<int64_t>(r);
    *out_unsigned = 0;
  } else {
    *out_unsigned = static_cast<uint64_t>(r);
    *out_signed = r <= 9223372036854775807.0 ? static_cast<int64_t>(r) : 0;
  }
  return S_OK;
}

double as_double(const Number& n) {
  if (n.unsigned_big) return static_cast<double>(n.u);
  return n.whole ? static_cast<double>(n.i) : n.d;
}

// %G drops trailing zeros and changes to an exponent for large values: with 15 digits 0.5 gives
// "0.5" and 1e20 gives "1E+20". The callers pass 7 digits for a float and 15 for a double, so that
// a float 0.1 reads "0.1" and not "0.100000001490116".
std::string format_real(double d, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*G", digits, d);
  return text;
}

HRESULT deref(const VARIANT& source, VARIANT* out) { return VariantCopyInd(out, &source); }

}  // namespace

// For fresh memory only: it releases nothing, so a string or reference already held would be lost.
void VariantInit(VARIANTARG* v) {
  if (!v) return;
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* v) {
  if (!v) return E_INVALIDARG;
  // An unknown type is left untouched, so stray memory is not taken for a string or an interface.
  if (!is_known(v->vt)) return DISP_E_BADVARTYPE;
  // A type with VT_BYREF matches neither branch, so what it points to stays with its owner.
  if (v->vt == VT_BSTR) {
    SysFreeString(v->bstrVal);
  } else if ((v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN) && v->punkVal) {
    v->punkVal->Release();
  }
  v->vt = VT_EMPTY;
  v->llVal = 0;
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* target, const VARIANTARG* source) {
  if (!target || !source) return E_INVALIDARG;
  // Source and target hold the same string or reference, so there is nothing to copy or release.
  if (target == source) return S_OK;
  if (!is_known(source->vt)) return DISP_E_BADVARTYPE;
  VARIANT copy = *source;
  if (source->vt == VT_BSTR && source->bstrVal) {
    // Copied by byte length, so zeros inside the text and an odd last byte survive.
    copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(source->bstrVal), SysStringByteLen(source->bstrVal));
    if (!copy.bstrVal) return E_OUTOFMEMORY;
  } else if ((source->vt == VT_DISPATCH || source->vt == VT_UNKNOWN) && source->punkVal) {
    source->punkVal->AddRef();
  }
  // The target is released only after the source has been copied, because the source may live in
  // something that the target keeps alive.
  const HRESULT hr = VariantClear(target);
  if (FAILED(hr)) {
    // The target was refused and not changed, so the string or reference just taken for the copy
    // has to be given back.
    VariantClear(&copy);
    return hr;
  }
  *target = copy;
  return S_OK;
}

HRESULT VariantCopyInd(VARIANT* target, const VARIANTARG* source) {
  if (!target || !source) return E_INVALIDARG;
  if (!(source->vt & VT_BYREF)) return VariantCopy(target, source);
  if (!is_known(source->vt)) return DISP_E_BADVARTYPE;
  if (!source->byref) return E_INVALIDARG;
  const VARTYPE base = source->vt & ~VT_BYREF;
  VARIANT value;
  VariantInit(&value);
  if (base == VT_VARIANT) {
    // A variant by reference holding another by reference is followed once more.
    const HRESULT hr = VariantCopyInd(&value, source->pvarVal);
    if (FAILED(hr)) return hr;
  } else {
    value.vt = base;
    switch (base) {
      // Signed and unsigned types of one width share a case: the bits are copied as they are, and
      // vt still tells how to read them.
      case VT_I1: case VT_UI1: value.bVal = *source->pbVal; break;
      case VT_I2: case VT_UI2: case VT_BOOL: value.iVal = *source->piVal; break;
      case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: case VT_HRESULT: value.lVal = *source->plVal; break;
      case VT_R4: value.fltVal = *source->pfltVal; break;
      case VT_R8: case VT_DATE: value.dblVal = *source->pdblVal; break;
      case VT_I8: case VT_UI8: case VT_CY: std::memcpy(&value.llVal, source->byref, sizeof(LONGLONG)); break;
      case VT_BSTR:
        value.bstrVal = *source->pbstrVal
                            ? SysAllocStringByteLen(reinterpret_cast<const char*>(*source->pbstrVal),
                                                    SysStringByteLen(*source->pbstrVal))
                            : nullptr;
        break;
      case VT_DISPATCH: case VT_UNKNOWN:
        value.punkVal = *source->ppunkVal;
        // The copy needs its own reference, because the variable pointed to keeps the one it has.
        if (value.punkVal) value.punkVal->AddRef();
        break;
      default:
        return DISP_E_BADVARTYPE;
    }
  }
  if (target == source) {
    *target = value;  // the reference owned nothing
    return S_OK;
  }
  const HRESULT hr = VariantClear(target);
  if (FAILED(hr)) {
    VariantClear(&value);
    return hr;
  }
  *target = value;
  return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* target, const VARIANTARG* source, USHORT flags, VARTYPE vt) {
  if (!target || !source) return E_INVALIDARG;
  VARIANT from;
  VariantInit(&from);
  // Works on an owned copy with references followed, so target and source may be the same variant.
  HRESULT hr = deref(*source, &from);
  if (FAILED(hr)) return hr;

  VARIANT result;
  VariantInit(&result);
  result.vt = vt;
  // Tested first, so VT_NULL to VT_NULL or VT_ERROR to VT_ERROR succeeds, though a later branch
  // refuses to convert these types.
  if (from.vt == vt) {
    hr = VariantCopy(&result, &from);
  } else if (vt == VT_BSTR) {
    std::string text;
    switch (from.vt) {
      case VT_EMPTY: break;
      case VT_BOOL:
        text = (flags & VARIANT_ALPHABOOL) ? (from.boolVal ? "True" : "False") : (from.boolVal ? "-1" : "0");
        break;
      case VT_R4: text = format_real(from.fltVal, 7); break;
      case VT_R8: text = format_real(from.dblVal, 15); break;
      // Has its own case because the default prints i, which stays 0 for values beyond int64.
      case VT_UI8: text = std::to_string(from.ullVal); break;
      default: {
        Number n;
        hr = read_number(from, &n);
        if (SUCCEEDED(hr)) text = std::to_string(n.i);
      }
    }
    if (SUCCEEDED(hr)) {
      const std::u16string wide = ascii16(text);
      result.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
      if (!result.bstrVal) hr = E_OUTOFMEMORY;
    }
  } else if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
    if ((from.vt == VT_DISPATCH || from.vt == VT_UNKNOWN) && from.punkVal) {
      void* p = nullptr;
      // A successful QueryInterface has already added a reference, which result takes over without
      // another AddRef.
      hr = from.punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &p);
      if (SUCCEEDED(hr)) {
        result.punkVal = static_cast<IUnknown*>(p);
      } else {
        hr = DISP_E_TYPEMISMATCH;
      }
    } else if (from.vt == VT_DISPATCH || from.vt == VT_UNKNOWN) {
      // A null interface has nothing to query and stays null under the new type.
      result.punkVal = nullptr;
    } else {
      hr = DISP_E_TYPEMISMATCH;
    }
  } else if (from.vt == VT_NULL || from.vt == VT_ERROR || from.vt == VT_DISPATCH || from.vt == VT_UNKNOWN ||
             vt == VT_EMPTY || vt == VT_NULL || vt == VT_ERROR) {
    // No value to convert (an object's default value is not fetched here).
    hr = DISP_E_TYPEMISMATCH;
  } else {
    Number n;
    hr = read_number(from, &n);
    int64_t s = 0;
    uint64_t u = 0;
    if (SUCCEEDED(hr)) {
      // When to_integer fails, s and u are still 0, so the casts store 0 and hr discards the
      // result.
      switch (vt) {
        case VT_I1: hr = to_integer(n, INT8_MIN, INT8_MAX, &s, &u); result.cVal = static_cast<CHAR>(s); break;
        case VT_UI1: hr = to_integer(n, 0, UINT8_MAX, &s, &u); result.bVal = static_cast<BYTE>(u); break;
        case VT_I2: hr = to_integer(n, INT16_MIN, INT16_MAX, &s, &u); result.iVal = static_cast<SHORT>(s); break;
        case VT_UI2: hr = to_integer(n, 0, UINT16_MAX, &s, &u); result.uiVal = static_cast<USHORT>(u); break;
        case VT_I4: case VT_INT:
          hr = to_integer(n, INT32_MIN, INT32_MAX, &s, &u);
          result.lVal = static_cast<LONG>(s);
          break;
        case VT_UI4: case VT_UINT:
          hr = to_integer(n, 0, UINT32_MAX, &s, &u);
          result.ulVal = static_cast<ULONG>(u);
          break;
        case VT_I8: hr = to_integer(n, INT64_MIN, INT64_MAX, &s, &u); result.llVal = s; break;
        case VT_UI8: hr = to_integer(n, 0, UINT64_MAX, &s, &u); result.ullVal = u; break;
        // Tests the unrounded value, so 0.4 is true although it would become 0 as an integer.
        case VT_BOOL: result.boolVal = as_double(n) != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
        case VT_R4: {
          const double d = as_double(n);
          // Checked before the cast, because converting a double outside float's range is
          // undefined; an infinity is refused here as well.
          if (std::fabs(d) > FLT_MAX) {
            hr = DISP_E_OVERFLOW;
          } else {
            result.fltVal = static_cast<FLOAT>(d);
          }
          break;
        }
        case VT_R8: case VT_DATE: result.dblVal = as_double(n); break;
        // Reached for a wanted type that has no numeric form here, VT_CY among them.
        default: hr = DISP_E_BADVARTYPE;
      }
    }
  }
  VariantClear(&from);
  if (FAILED(hr)) {
    // No failing branch leaves result with a string or reference, so it can be dropped without
    // VariantClear.
    result.vt = VT_EMPTY;
    return hr;
  }
  if (target == source) {
    // The type was accepted when the copy was taken, so this clear cannot fail.
    VariantClear(target);
  } else {
    hr = VariantClear(target);
    if (FAILED(hr)) {
      VariantClear(&result);
      return hr;
    }
  }
  *target = result;
  return S_OK;
}

// ---------------------------------------------------------------------------
// Helpers

namespace lw::com {

std::u16string bstr_text(BSTR bstr) {
  if (!bstr) return {};
  // Takes the length from the prefix, so zeros inside the text are kept.
  return std::u16string(bstr, SysStringLen(bstr));
}

std::string bstr_utf8(BSTR bstr) { return utf16_to_utf8(bstr_text(bstr)); }

BSTR bstr_from_utf8(std::string_view text) {
  const std::u16string wide = utf8_to_utf16(text);
  // Empty text gives an empty BSTR, not a null one; null means the allocation failed.
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

// Counts the positional arguments. Named ones take the first places of rgvarg and are left out;
// counts that do not fit together give 0.
UINT DispatchArgs::count() const {
  if (!params_ || !params_->rgvarg) return 0;
  return params_->cArgs >= params_->cNamedArgs ? params_->cArgs - params_->cNamedArgs : 0;
}

// Indexes rgvarg in storage order, named arguments included, unlike at().
VARIANT* DispatchArgs::raw(UINT index) const {
  if (!params_ || !params_->rgvarg || index >= params_->cArgs) return nullptr;
  return &params_->rgvarg[index];
}

const VARIANT* DispatchArgs::at(UINT index) const {
  if (index >= count()) return nullptr;
  // Arguments are stored last to first: with three positional ones, at(0) reads rgvarg[2] and
  // at(2) reads rgvarg[0]. If one of the three is named, count() is 2 and at(1) reads rgvarg[1],
  // so the named one in rgvarg[0] is not reached.
  const VARIANT* v = &params_->rgvarg[params_->cArgs - 1 - index];
  // By-reference variants are followed (a chain is bounded, never cyclic in practice).
  for (int depth = 0; v && v->vt == (VT_BYREF | VT_VARIANT) && depth < 8; ++depth) v = v->pvarVal;
  // A chain that is still a reference after eight steps, or that ends in null, counts as absent.
  if (!v || v->vt == (VT_BYREF | VT_VARIANT)) return nullptr;
  // Automation callers pass an omitted optional argument in this form, so it is treated like one
  // that was not sent.
  if (v->vt == VT_ERROR && v->scode == DISP_E_PARAMNOTFOUND) return nullptr;
  return v;
}

bool DispatchArgs::present(UINT index) const { return at(index) != nullptr; }

namespace {
// Common path of the typed getters. A missing argument gives DISP_E_PARAMNOTFOUND and a failed
// conversion its own code; in both cases read is not called, so a default the caller stored in its
// output survives.
template <typename Read>
HRESULT convert_arg(const DispatchArgs& args, UINT index, VARTYPE vt, Read read) {
  const VARIANT* v = args.at(index);
  if (!v) return DISP_E_PARAMNOTFOUND;
  VARIANT out;
  VariantInit(&out);
  const HRESULT hr = VariantChangeType(&out, v, 0, vt);
  if (FAILED(hr)) return hr;
  // read has to copy what it needs, since the clear that follows frees the converted string.
  read(out);
  VariantClear(&out);
  return S_OK;
}
}  // namespace

HRESULT DispatchArgs::get_i4(UINT index, LONG* out) const {
  if (!out) return E_POINTER;
  return convert_arg(*this, index, VT_I4, [out](const VARIANT& v) { *out = v.lVal; });
}

HRESULT DispatchArgs::get_r4(UINT index, FLOAT* out) const {
  if (!out) return E_POINTER;
  return convert_arg(*this, index, VT_R4, [out](const VARIANT& v) { *out = v.fltVal; });
}

HRESULT DispatchArgs::get_bool(UINT index, bool* out) const {
  if (!out) return E_POINTER;
  return convert_arg(*this, index, VT_BOOL, [out](const VARIANT& v) { *out = v.boolVal != VARIANT_FALSE; });
}

HRESULT DispatchArgs::get_text(UINT index, std::u16string* out) const {
  if (!out) return E_POINTER;
  return convert_arg(*this, index, VT_BSTR, [out](const VARIANT& v) { *out = bstr_text(v.bstrVal); });
}

// Returns the pointer as it is stored, without AddRef: it is borrowed from the arguments, and a
// caller that keeps it longer must add a reference. It may be null with S_OK. VT_UNKNOWN is not
// queried for IDispatch and gives a type mismatch.
HRESULT DispatchArgs::get_dispatch(UINT index, IDispatch** out) const {
  if (!out) return E_POINTER;
  *out = nullptr;
  const VARIANT* v = at(index);
  if (!v) return DISP_E_PARAMNOTFOUND;
  if (v->vt == VT_DISPATCH) {
    *out = v->pdispVal;
    return S_OK;
  }
  if (v->vt == (VT_BYREF | VT_DISPATCH) && v->ppdispVal) {
    *out = *v->ppdispVal;
    return S_OK;
  }
  return DISP_E_TYPEMISMATCH;
}

const VARIANT* DispatchArgs::put_value() const {
  if (!params_ || !params_->rgvarg) return nullptr;
  for (UINT i = 0; i < params_->cNamedArgs && i < params_->cArgs; ++i) {
    // A property's new value arrives as a named argument with this id. Named arguments stand first
    // in rgvarg in the order of their ids, so one index serves both arrays.
    if (params_->rgdispidNamedArgs && params_->rgdispidNamedArgs[i] == DISPID_PROPERTYPUT) {
      const VARIANT* v = &params_->rgvarg[i];
      if (v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
      return v;
    }
  }
  // Also accepts a caller that sends the value as a single unnamed argument.
  if (params_->cArgs == 1 && params_->cNamedArgs == 0) return at(0);
  return nullptr;
}

void FillExcepInfo(EXCEPINFO* info, SCODE code, std::u16string_view source, std::u16string_view description) {
  if (!info) return;
  // Overwrites without freeing, so info must not own strings on entry; those set below are
  // released by ClearExcepInfo.
  std::memset(info, 0, sizeof *info);
  info->scode = code;
  info->bstrSource = SysAllocStringLen(source.data(), static_cast<UINT>(source.size()));
  info->bstrDescription = SysAllocStringLen(description.data(), static_cast<UINT>(description.size()));
}

void ClearExcepInfo(EXCEPINFO* info) {
  if (!info) return;
  SysFreeString(info->bstrSource);
  SysFreeString(info->bstrDescription);
  SysFreeString(info->bstrHelpFile);
  // Zeroing the pointers makes a second call harmless, since SysFreeString ignores null.
  std::memset(info, 0, sizeof *info);
}

}  // namespace lw::com
