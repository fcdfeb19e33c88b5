// The class library's automation client: COleDispatchDriver (one IDispatch
// pointer and InvokeHelper), COleVariant, and the exceptions it throws.
// As in the class library, failures are thrown as pointers to heap objects
// (`throw new COleException`); a handler catches CException* (or the
// derived pointer) and calls Delete() on it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/com/automation.h"
#include "platform/core/cstring.h"

// ---------------------------------------------------------------------------
// Exceptions

class CException {
 public:
  CException() = default;
  CException(const CException&) = delete;
  CException& operator=(const CException&) = delete;
  virtual ~CException() = default;
  // The text of the failure, cut to size - 1 bytes; FALSE when there is none.
  virtual BOOL GetErrorMessage(LPSTR buffer, UINT size, UINT* help_context = nullptr) const;
  // Frees an exception that was thrown with `new`.
  void Delete() { delete this; }
};

// A failed COM call: the status code in m_sc.
class COleException : public CException {
 public:
  explicit COleException(SCODE sc = S_OK) : m_sc(sc) {}
  BOOL GetErrorMessage(LPSTR buffer, UINT size, UINT* help_context = nullptr) const override;
  // The status code of any exception (E_UNEXPECTED for one that has none).
  static SCODE Process(const CException* e);

  SCODE m_sc;
};

// A member that failed with DISP_E_EXCEPTION: what its EXCEPINFO said.
class COleDispatchException : public CException {
 public:
  COleDispatchException(std::string_view description, UINT help_context, WORD code)
      : m_wCode(code), m_strDescription(std::string(description)), m_dwHelpContext(help_context) {}
  BOOL GetErrorMessage(LPSTR buffer, UINT size, UINT* help_context = nullptr) const override;

  WORD m_wCode;
  SCODE m_scError = S_OK;
  CString m_strSource;
  CString m_strDescription;
  CString m_strHelpFile;
  DWORD m_dwHelpContext;
};

[[noreturn]] void AfxThrowOleException(SCODE sc);
[[noreturn]] void AfxThrowOleDispatchException(WORD code, LPCSTR description, UINT help_id = 0);

// ---------------------------------------------------------------------------
// COleVariant: a VARIANT that owns its value.

class COleVariant : public VARIANT {
 public:
  COleVariant() { VariantInit(this); }
  COleVariant(const VARIANT& v);
  COleVariant(LPCVARIANT v);
  COleVariant(const COleVariant& v) : COleVariant(static_cast<const VARIANT&>(v)) {}
  COleVariant(COleVariant&& v) noexcept;
  // VT_BSTR (vt may be VT_BSTR only; the text is UTF-8).
  COleVariant(LPCSTR text, VARTYPE vt = VT_BSTR);
  COleVariant(const CString& text);
  COleVariant(const char16_t* text);
  COleVariant(BYTE value);
  // VT_I2, or VT_BOOL (any non-zero value is VARIANT_TRUE).
  COleVariant(SHORT value, VARTYPE vt = VT_I2);
  // VT_I4, VT_ERROR or VT_BOOL: COleVariant(DISP_E_PARAMNOTFOUND, VT_ERROR)
  // is an omitted optional argument.
  COleVariant(LONG value, VARTYPE vt = VT_I4);
  COleVariant(long value, VARTYPE vt = VT_I4) : COleVariant(static_cast<LONG>(value), vt) {}
  COleVariant(FLOAT value);
  COleVariant(DOUBLE value);
  ~COleVariant() { VariantClear(this); }

  COleVariant& operator=(const VARIANT& v);
  COleVariant& operator=(const COleVariant& v) { return *this = static_cast<const VARIANT&>(v); }
  COleVariant& operator=(COleVariant&& v) noexcept;
  COleVariant& operator=(LPCSTR text);
  COleVariant& operator=(SHORT value);
  COleVariant& operator=(LONG value);
  COleVariant& operator=(FLOAT value);
  COleVariant& operator=(DOUBLE value);
  bool operator==(const VARIANT& v) const;

  void Clear() { VariantClear(this); }
  // Converts in place (or from src); throws COleException on failure.
  void ChangeType(VARTYPE vt, LPVARIANT src = nullptr);
  // Takes over a VARIANT's value (the source is left VT_EMPTY).
  void Attach(VARIANT& v);
  // Hands the value over; this one is left VT_EMPTY.
  VARIANT Detach();

  operator LPVARIANT() { return this; }
  operator LPCVARIANT() const { return this; }
};

// ---------------------------------------------------------------------------
// Argument kinds of InvokeHelper: a zero-terminated list of these bytes,
// one per argument, e.g. static const BYTE parms[] = {VTS_I4, VTS_PVARIANT, 0};
// VTS_BSTR takes program text (const char*, CString) or UTF-16 text;
// VTS_PVARIANT a VARIANT* passed by reference (VT_BYREF | VT_VARIANT);
// VTS_VARIANT a VARIANT passed by value.

inline constexpr BYTE VTS_I2 = VT_I2;
inline constexpr BYTE VTS_I4 = VT_I4;
inline constexpr BYTE VTS_R4 = VT_R4;
inline constexpr BYTE VTS_R8 = VT_R8;
inline constexpr BYTE VTS_BSTR = VT_BSTR;
inline constexpr BYTE VTS_DISPATCH = VT_DISPATCH;
inline constexpr BYTE VTS_SCODE = VT_ERROR;
inline constexpr BYTE VTS_BOOL = VT_BOOL;
inline constexpr BYTE VTS_VARIANT = VT_VARIANT;
inline constexpr BYTE VTS_UNKNOWN = VT_UNKNOWN;
// By reference: the kind with 0x40.
inline constexpr BYTE VTS_PI2 = 0x40 | VT_I2;
inline constexpr BYTE VTS_PI4 = 0x40 | VT_I4;
inline constexpr BYTE VTS_PR4 = 0x40 | VT_R4;
inline constexpr BYTE VTS_PR8 = 0x40 | VT_R8;
inline constexpr BYTE VTS_PBSTR = 0x40 | VT_BSTR;
inline constexpr BYTE VTS_PDISPATCH = 0x40 | VT_DISPATCH;
inline constexpr BYTE VTS_PBOOL = 0x40 | VT_BOOL;
inline constexpr BYTE VTS_PVARIANT = 0x40 | VT_VARIANT;
inline constexpr BYTE VTS_NONE = 0;

namespace lw::com::detail {

// One argument of InvokeHelper as the caller gave it.
struct InvokeArg {
  enum class Kind { kInteger, kReal, kText, kWideText, kPointer, kConstVariant } kind;
  int64_t integer = 0;
  double real = 0;
  std::string text;
  std::u16string wide;
  void* pointer = nullptr;  // interface, VARIANT* or scalar pointer
  const void* const_pointer = nullptr;
};

template <typename T>
InvokeArg make_invoke_arg(const T& value) {
  using U = std::decay_t<T>;
  InvokeArg a{};
  if constexpr (std::is_same_v<U, bool> || std::is_integral_v<U> || std::is_enum_v<U>) {
    a.kind = InvokeArg::Kind::kInteger;
    a.integer = static_cast<int64_t>(value);
  } else if constexpr (std::is_floating_point_v<U>) {
    a.kind = InvokeArg::Kind::kReal;
    a.real = value;
  } else if constexpr (std::is_same_v<U, CString>) {
    a.kind = InvokeArg::Kind::kText;
    a.text = value.str();
  } else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, std::string_view>) {
    a.kind = InvokeArg::Kind::kText;
    a.text = std::string(value);
  } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
    a.kind = InvokeArg::Kind::kText;
    a.text = value ? value : "";
  } else if constexpr (std::is_same_v<U, const char16_t*> || std::is_same_v<U, char16_t*>) {
    a.kind = InvokeArg::Kind::kWideText;
    a.wide = value ? value : u"";
  } else if constexpr (std::is_same_v<U, std::u16string> || std::is_same_v<U, std::u16string_view>) {
    a.kind = InvokeArg::Kind::kWideText;
    a.wide = std::u16string(value);
  } else if constexpr (std::is_same_v<U, COleVariant> || std::is_same_v<U, VARIANT>) {
    a.kind = InvokeArg::Kind::kConstVariant;
    a.const_pointer = &value;
  } else if constexpr (std::is_pointer_v<U> && std::is_const_v<std::remove_pointer_t<U>>) {
    a.kind = InvokeArg::Kind::kConstVariant;
    static_assert(std::is_base_of_v<VARIANT, std::remove_cv_t<std::remove_pointer_t<U>>>,
                  "a const pointer argument must point to a VARIANT");
    a.const_pointer = static_cast<const VARIANT*>(value);
  } else if constexpr (std::is_pointer_v<U> || std::is_null_pointer_v<U>) {
    a.kind = InvokeArg::Kind::kPointer;
    if constexpr (std::is_base_of_v<VARIANT, std::remove_pointer_t<U>>) {
      a.pointer = static_cast<VARIANT*>(value);
    } else if constexpr (std::is_base_of_v<IUnknown, std::remove_pointer_t<U>>) {
      // An interface travels as its IDispatch or IUnknown pointer unchanged.
      a.pointer = value;
    } else {
      a.pointer = static_cast<void*>(value);
    }
  } else {
    static_assert(sizeof(U) == 0, "InvokeHelper takes numbers, text, interface and VARIANT pointers");
  }
  return a;
}

}  // namespace lw::com::detail

// ---------------------------------------------------------------------------
// COleDispatchDriver

class COleDispatchDriver {
 public:
  COleDispatchDriver() = default;
  explicit COleDispatchDriver(LPDISPATCH dispatch, BOOL auto_release = TRUE)
      : m_lpDispatch(dispatch), m_bAutoRelease(auto_release) {}
  // A copy adds a reference and releases it when it goes.
  COleDispatchDriver(const COleDispatchDriver& o);
  COleDispatchDriver& operator=(const COleDispatchDriver& o);
  virtual ~COleDispatchDriver() { ReleaseDispatch(); }

  // Creates the object of a ProgID ("Word.Application") or a braced CLSID
  // text and asks it for IDispatch. FALSE on failure, with the code in
  // *error when given.
  BOOL CreateDispatch(LPCSTR progid, COleException* error = nullptr);
  BOOL CreateDispatch(REFCLSID clsid, COleException* error = nullptr);
  // Holds dispatch (releasing what was held before).
  void AttachDispatch(LPDISPATCH dispatch, BOOL auto_release = TRUE);
  // Gives the pointer up without releasing it.
  LPDISPATCH DetachDispatch();
  // Releases the pointer when auto-release is on; the driver is then empty.
  void ReleaseDispatch();

  // Calls member dispid through IDispatch::Invoke. flags: DISPATCH_METHOD,
  // DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT. result_type VT_EMPTY
  // takes no result; otherwise result points to the caller's value:
  // VT_I2 SHORT*, VT_I4 LONG*, VT_R4 FLOAT*, VT_R8 DOUBLE*, VT_BOOL BOOL*,
  // VT_BSTR CString*, VT_DISPATCH LPDISPATCH* (the caller owns the
  // reference), VT_UNKNOWN LPUNKNOWN*, VT_ERROR SCODE*, VT_VARIANT VARIANT*
  // (set whole; the caller clears it). A result of another kind is
  // converted (VariantChangeType). params is a zero-terminated list of VTS_
  // bytes, one per argument, in order (null: none).
  // Throws COleDispatchException* for DISP_E_EXCEPTION and COleException*
  // for any other failure, for a failed conversion, for arguments that do
  // not match params, and for a call on an empty driver.
  template <typename... Args>
  void InvokeHelper(DISPID dispid, WORD flags, VARTYPE result_type, void* result, const BYTE* params,
                    const Args&... args) {
    InvokeHelperV(dispid, flags, result_type, result, params, {lw::com::detail::make_invoke_arg(args)...});
  }
  void InvokeHelperV(DISPID dispid, WORD flags, VARTYPE result_type, void* result, const BYTE* params,
                     const std::vector<lw::com::detail::InvokeArg>& args);
  // Property get and put by DISPID.
  void GetProperty(DISPID dispid, VARTYPE type, void* result);
  template <typename T>
  void SetProperty(DISPID dispid, VARTYPE type, const T& value) {
    const BYTE params[] = {static_cast<BYTE>(type), 0};
    InvokeHelper(dispid, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, params, value);
  }

  operator LPDISPATCH() const { return m_lpDispatch; }

  LPDISPATCH m_lpDispatch = nullptr;
  BOOL m_bAutoRelease = TRUE;
};
