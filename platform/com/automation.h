// Automation: BSTR strings, VARIANT values, IDispatch with DISPPARAMS and
// EXCEPINFO. The value kinds are those automation callers pass here:
// VT_EMPTY, VT_I2, VT_I4, VT_R4, VT_R8, VT_BOOL, VT_BSTR, VT_DISPATCH,
// VT_UNKNOWN, VT_ERROR, and VT_BYREF combined with VT_VARIANT (and with the
// scalar kinds).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/com/unknown.h"

// ---------------------------------------------------------------------------
// BSTR: UTF-16 text in task memory with its length in bytes in the four
// bytes before it, and a terminator after it. A null BSTR is an empty string.

using BSTR = OLECHAR*;
using LPBSTR = BSTR*;

// A copy of a terminated string; null for a null source.
BSTR SysAllocString(const OLECHAR* text);
// length characters (the source may be null: the characters are zero).
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// length bytes of any content (a narrow string kept as it is).
BSTR SysAllocStringByteLen(const char* bytes, UINT length);
// Replaces *bstr by a copy of text; FALSE when out of memory.
INT SysReAllocString(BSTR* bstr, const OLECHAR* text);
void SysFreeString(BSTR bstr);
// Characters (bytes / 2) and bytes; 0 for null.
UINT SysStringLen(BSTR bstr);
UINT SysStringByteLen(BSTR bstr);

// ---------------------------------------------------------------------------
// VARIANT

using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
using DATE = double;
using DISPID = LONG;
using MEMBERID = DISPID;

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

struct IDispatch;

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
    BYTE* pbVal;
    SHORT* piVal;
    LONG* plVal;
    FLOAT* pfltVal;
    DOUBLE* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    VARIANT* pvarVal;
    PVOID byref;
    struct {
      PVOID pvRecord;
      PVOID pRecInfo;
    } record;
  };
};
static_assert(sizeof(VARIANT) == 24);
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;
using LPCVARIANT = const VARIANT*;
using LPVARIANTARG = VARIANT*;

// Sets VT_EMPTY.
void VariantInit(VARIANTARG* v);
// Frees what the value owns (a BSTR, a reference on an interface; nothing
// behind VT_BYREF) and sets VT_EMPTY. DISP_E_BADVARTYPE for an unknown kind.
HRESULT VariantClear(VARIANTARG* v);
// A deep copy (BSTR copied, interface AddRef'd); the target is cleared first.
HRESULT VariantCopy(VARIANTARG* target, const VARIANTARG* source);
// A copy with VT_BYREF resolved.
HRESULT VariantCopyInd(VARIANT* target, const VARIANTARG* source);
// Converts between the kinds above (numbers round half to even, BOOL is
// -1 or 0, text is read and written without locale, BYREF is followed).
// DISP_E_TYPEMISMATCH when there is no conversion, DISP_E_OVERFLOW when
// the value does not fit. target may be source.
inline constexpr USHORT VARIANT_NOVALUEPROP = 0x1;
inline constexpr USHORT VARIANT_ALPHABOOL = 0x2;
HRESULT VariantChangeType(VARIANTARG* target, const VARIANTARG* source, USHORT flags, VARTYPE vt);

// ---------------------------------------------------------------------------
// IDispatch

struct ITypeInfo;
using LCID = DWORD;

inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_NEWENUM = -4;

inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = static_cast<HRESULT>(0x80020001u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
inline constexpr HRESULT DISP_E_NONAMEDARGS = static_cast<HRESULT>(0x80020007u);
inline constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);
inline constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
inline constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000Au);
inline constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = static_cast<HRESULT>(0x8002000Fu);

// Arguments in reverse order: rgvarg[0] is the last one. A property put
// passes its value as the one named argument DISPID_PROPERTYPUT.
struct DISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

// What a failing member tells its caller (with DISP_E_EXCEPTION). The
// caller frees the three strings.
struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  PVOID pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};
using LPEXCEPINFO = EXCEPINFO*;

struct IDispatch : IUnknown {
  static constexpr IID kIid = lw::com::make_guid("00020400-0000-0000-C000-000000000046");
  using Base = IUnknown;
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID member, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* exception, UINT* arg_error) = 0;

 protected:
  ~IDispatch() = default;
};
using LPDISPATCH = IDispatch*;
inline constexpr IID IID_IDispatch = IDispatch::kIid;

namespace lw::com {

// UTF-16 and UTF-8 views of a BSTR (null reads as empty).
std::u16string bstr_text(BSTR bstr);
std::string bstr_utf8(BSTR bstr);
// A new BSTR of UTF-8 text.
BSTR bstr_from_utf8(std::string_view text);

// Reading the arguments of an Invoke in their natural order, as a member's
// implementation sees them: index 0 is the first argument. A VT_BYREF |
// VT_VARIANT argument reads as the variant it points to; a VT_ERROR
// argument holding DISP_E_PARAMNOTFOUND is missing.
class DispatchArgs {
 public:
  explicit DispatchArgs(const DISPPARAMS* params) : params_(params) {}
  // Positional arguments (the named DISPID_PROPERTYPUT value excluded).
  UINT count() const;
  bool present(UINT index) const;
  // The argument (followed through VT_BYREF | VT_VARIANT); null when
  // absent or out of range.
  const VARIANT* at(UINT index) const;
  // The argument converted; DISP_E_PARAMNOTFOUND when absent,
  // DISP_E_TYPEMISMATCH / DISP_E_OVERFLOW when it does not convert.
  HRESULT get_i4(UINT index, LONG* out) const;
  HRESULT get_r4(UINT index, FLOAT* out) const;
  HRESULT get_bool(UINT index, bool* out) const;
  HRESULT get_text(UINT index, std::u16string* out) const;
  // The interface of a VT_DISPATCH / VT_UNKNOWN argument (no reference added).
  HRESULT get_dispatch(UINT index, IDispatch** out) const;
  // The value of a property put (the named DISPID_PROPERTYPUT argument, or
  // the only argument); null when there is none.
  const VARIANT* put_value() const;
  // The raw slot in reverse order, as DISPPARAMS holds it.
  VARIANT* raw(UINT index) const;

 private:
  const DISPPARAMS* params_;
};

// Fills an EXCEPINFO for DISP_E_EXCEPTION (strings are copied).
void FillExcepInfo(EXCEPINFO* info, SCODE code, std::u16string_view source, std::u16string_view description);
// Frees the strings of an EXCEPINFO and zeroes it.
void ClearExcepInfo(EXCEPINFO* info);

}  // namespace lw::com

// An owning BSTR.
class CComBSTR {
 public:
  CComBSTR() = default;
  CComBSTR(const OLECHAR* text) : m_str(SysAllocString(text)) {}
  CComBSTR(std::u16string_view text)
      : m_str(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  CComBSTR(const CComBSTR& o) : m_str(o.m_str ? SysAllocStringLen(o.m_str, SysStringLen(o.m_str)) : nullptr) {}
  CComBSTR(CComBSTR&& o) noexcept : m_str(o.m_str) { o.m_str = nullptr; }
  ~CComBSTR() { SysFreeString(m_str); }
  CComBSTR& operator=(const CComBSTR& o) {
    if (this != std::addressof(o)) {
      SysFreeString(m_str);
      m_str = o.m_str ? SysAllocStringLen(o.m_str, SysStringLen(o.m_str)) : nullptr;
    }
    return *this;
  }
  CComBSTR& operator=(CComBSTR&& o) noexcept {
    if (this != std::addressof(o)) {
      SysFreeString(m_str);
      m_str = o.m_str;
      o.m_str = nullptr;
    }
    return *this;
  }
  UINT Length() const { return SysStringLen(m_str); }
  BSTR Detach() {
    BSTR b = m_str;
    m_str = nullptr;
    return b;
  }
  void Attach(BSTR b) {
    SysFreeString(m_str);
    m_str = b;
  }
  void Empty() {
    SysFreeString(m_str);
    m_str = nullptr;
  }
  operator BSTR() const { return m_str; }
  BSTR* operator&() { return &m_str; }

  BSTR m_str = nullptr;
};
