/*
 * Calls members of automation objects through IDispatch::Invoke and turns what goes wrong into
 * heap-allocated exceptions. InvokeHelper in the header reduces each argument to an InvokeArg.
 * InvokeHelperV then checks the list against the VTS bytes, builds the VARIANTs in reverse order,
 * makes the call, converts the result and copies it out. Ownership is the thread through all of
 * it: COleVariant frees the value it holds, the driver releases its pointer only while
 * m_bAutoRelease is set, and the VARIANTs built for a call merely borrow the caller's interfaces
 * and variants.
 */
#include "platform/com/dispatch_driver.h"

#include <cstring>
#include <memory>

#include "platform/core/utf.h"

namespace {

void copy_message(const std::string& text, LPSTR buffer, UINT size) {
  // The size check also keeps size - 1 below from wrapping round to a huge count.
  if (!buffer || size == 0) return;
  // One byte is kept for the terminator: with size 4, "Member not found" becomes "Mem".
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

std::string describe(SCODE sc) {
  switch (sc) {
    case E_UNEXPECTED: return "Catastrophic failure";
    case E_NOTIMPL: return "Not implemented";
    case E_OUTOFMEMORY: return "Out of memory";
    case E_INVALIDARG: return "The parameter is incorrect";
    case E_NOINTERFACE: return "No such interface supported";
    case E_POINTER: return "Invalid pointer";
    case E_FAIL: return "Unspecified error";
    case E_ACCESSDENIED: return "Access is denied";
    case REGDB_E_CLASSNOTREG: return "Class not registered";
    case CO_E_CLASSSTRING: return "Invalid class string";
    case CLASS_E_NOAGGREGATION: return "Class does not support aggregation";
    case DISP_E_MEMBERNOTFOUND: return "Member not found";
    case DISP_E_PARAMNOTFOUND: return "Parameter not found";
    case DISP_E_TYPEMISMATCH: return "Type mismatch";
    case DISP_E_UNKNOWNNAME: return "Unknown name";
    case DISP_E_BADVARTYPE: return "Bad variable type";
    case DISP_E_EXCEPTION: return "Exception occurred";
    case DISP_E_OVERFLOW: return "Out of present range";
    case DISP_E_BADPARAMCOUNT: return "Invalid number of parameters";
    case DISP_E_PARAMNOTOPTIONAL: return "Parameter not optional";
    // Codes without a text of their own are shown in hex, so 0x80070002 gives "Error 0x80070002".
    default: {
      char text[32];
      std::snprintf(text, sizeof text, "Error 0x%08X", static_cast<unsigned>(sc));
      return text;
    }
  }
}

// Frees what a finished call made for its arguments.
struct ArgumentStore {
  std::vector<VARIANT> slots;  // in reverse order, as DISPPARAMS holds them
  std::vector<BSTR> strings;
  // Only the strings are freed. The slots are not cleared, because the interfaces and variants in
  // them belong to the caller and VariantClear would release them. This also runs when a later
  // argument is refused and the call is never made.
  ~ArgumentStore() {
    for (BSTR b : strings) SysFreeString(b);
  }
};

[[noreturn]] void throw_mismatch() { AfxThrowOleException(E_INVALIDARG); }

// One argument into its VARIANT, by the kind its VTS byte gives.
void fill_argument(BYTE kind, const lw::com::detail::InvokeArg& a, VARIANT* v, ArgumentStore& store) {
  using Kind = lw::com::detail::InvokeArg::Kind;
  VariantInit(v);
  // Integers are accepted only from integral, bool or enum arguments; a floating-point value is a
  // mismatch and is not rounded.
  const auto integer = [&]() -> int64_t {
    if (a.kind == Kind::kInteger) return a.integer;
    throw_mismatch();
  };
  // Floating-point kinds also take an integer, so passing 3 for VTS_R8 sends 3.0.
  const auto real = [&]() -> double {
    if (a.kind == Kind::kReal) return a.real;
    if (a.kind == Kind::kInteger) return static_cast<double>(a.integer);
    throw_mismatch();
  };
  // The VTS byte holds the by-reference mark in bit 0x40 and the VARTYPE below it. VTS_PI4 is
  // 0x43, which gives base 3 (VT_I4) and a final vt of VT_BYREF | VT_I4.
  const bool by_reference = (kind & 0x40) != 0;
  const VARTYPE base = kind & 0x3F;
  if (by_reference) {
    // The pointer's type was lost when it became void*, so only its presence can be checked. The
    // caller must pair the byte with the right pointer, such as VTS_PI4 with a LONG*.
    if (a.kind != Kind::kPointer || !a.pointer) throw_mismatch();
    v->vt = static_cast<VARTYPE>(VT_BYREF | base);
    v->byref = a.pointer;
    return;
  }
  switch (base) {
    case VT_I2:
      v->vt = VT_I2;
      // The cast keeps the low 16 bits: 70000 arrives as 4464.
      v->iVal = static_cast<SHORT>(integer());
      return;
    case VT_I4:
      v->vt = VT_I4;
      v->lVal = static_cast<LONG>(integer());
      return;
    case VT_R4:
      v->vt = VT_R4;
      v->fltVal = static_cast<FLOAT>(real());
      return;
    case VT_R8:
      v->vt = VT_R8;
      v->dblVal = real();
      return;
    case VT_BOOL:
      v->vt = VT_BOOL;
      v->boolVal = integer() ? VARIANT_TRUE : VARIANT_FALSE;
      return;
    case VT_ERROR:
      v->vt = VT_ERROR;
      v->scode = static_cast<SCODE>(integer());
      return;
    case VT_BSTR: {
      BSTR b = nullptr;
      if (a.kind == Kind::kText) {
        b = lw::com::bstr_from_utf8(a.text);
      } else if (a.kind == Kind::kWideText) {
        // The length is passed explicitly, so a zero character inside the text does not end it.
        b = SysAllocStringLen(a.wide.data(), static_cast<UINT>(a.wide.size()));
      } else {
        throw_mismatch();
      }
      if (!b) AfxThrowOleException(E_OUTOFMEMORY);
      // The store frees the string after the call; the slot only points at it.
      store.strings.push_back(b);
      v->vt = VT_BSTR;
      v->bstrVal = b;
      return;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN:
      // Unlike a by-reference argument, a null interface is allowed here. No reference is added,
      // so the caller's own must last until the call returns.
      if (a.kind != Kind::kPointer) throw_mismatch();
      v->vt = base;
      v->punkVal = static_cast<IUnknown*>(a.pointer);
      return;
    case VT_VARIANT:
      // By value: the variant's bits are passed as they are; the caller
      // keeps ownership, as the class library does.
      if (a.kind == Kind::kConstVariant && a.const_pointer) {
        *v = *static_cast<const VARIANT*>(a.const_pointer);
        return;
      }
      // make_invoke_arg gives a VARIANT object or const pointer the kind kConstVariant, but a
      // non-const VARIANT pointer arrives as kPointer, so both are accepted.
      if (a.kind == Kind::kPointer && a.pointer) {
        *v = *static_cast<const VARIANT*>(a.pointer);
        return;
      }
      throw_mismatch();
    default:
      throw_mismatch();
  }
}

}  // namespace

BOOL CException::GetErrorMessage(LPSTR buffer, UINT size, UINT* help_context) const {
  if (help_context) *help_context = 0;
  // The buffer is still terminated, so a caller that ignores the FALSE reads an empty text.
  copy_message("", buffer, size);
  return FALSE;
}

BOOL COleException::GetErrorMessage(LPSTR buffer, UINT size, UINT* help_context) const {
  if (help_context) *help_context = 0;
  copy_message(describe(m_sc), buffer, size);
  return TRUE;
}

// A null pointer fails both casts and gives E_UNEXPECTED.
SCODE COleException::Process(const CException* e) {
  if (const auto* ole = dynamic_cast<const COleException*>(e)) return ole->m_sc;
  if (const auto* disp = dynamic_cast<const COleDispatchException*>(e)) {
    // An EXCEPINFO may carry its error in wCode and leave scode zero. DISP_E_EXCEPTION stands in
    // then, so that a failure is not reported as S_OK.
    return disp->m_scError != S_OK ? disp->m_scError : DISP_E_EXCEPTION;
  }
  return E_UNEXPECTED;
}

BOOL COleDispatchException::GetErrorMessage(LPSTR buffer, UINT size, UINT* help_context) const {
  if (help_context) *help_context = m_dwHelpContext;
  copy_message(m_strDescription.str(), buffer, size);
  return TRUE;
}

void AfxThrowOleException(SCODE sc) { throw new COleException(sc); }

void AfxThrowOleDispatchException(WORD code, LPCSTR description, UINT help_id) {
  throw new COleDispatchException(description ? description : "", help_id, code);
}

// ---------------------------------------------------------------------------
// COleVariant

COleVariant::COleVariant(const VARIANT& v) {
  // VariantCopy clears its destination first, so the fresh memory must be a valid empty VARIANT
  // before the copy.
  VariantInit(this);
  const HRESULT hr = VariantCopy(this, &v);
  if (FAILED(hr)) AfxThrowOleException(hr);
}

COleVariant::COleVariant(LPCVARIANT v) {
  VariantInit(this);
  // A null pointer gives VT_EMPTY and is not an error.
  if (v) {
    const HRESULT hr = VariantCopy(this, v);
    if (FAILED(hr)) AfxThrowOleException(hr);
  }
}

COleVariant::COleVariant(COleVariant&& v) noexcept {
  *static_cast<VARIANT*>(this) = static_cast<VARIANT&>(v);
  // Both objects now hold the same BSTR or interface; emptying the source leaves one owner to free
  // it.
  VariantInit(&v);
}

COleVariant::COleVariant(LPCSTR text, VARTYPE vt) {
  VariantInit(this);
  if (vt != VT_BSTR) AfxThrowOleException(E_INVALIDARG);
  this->vt = VT_BSTR;
  bstrVal = lw::com::bstr_from_utf8(text ? text : "");
}

COleVariant::COleVariant(const CString& text) : COleVariant(text.GetString()) {}

COleVariant::COleVariant(const char16_t* text) {
  VariantInit(this);
  vt = VT_BSTR;
  bstrVal = SysAllocString(text ? text : u"");
}

COleVariant::COleVariant(BYTE value) {
  VariantInit(this);
  vt = VT_UI1;
  bVal = value;
}

// Any type other than VT_BOOL is stored as VT_I2, without an error.
COleVariant::COleVariant(SHORT value, VARTYPE type) {
  VariantInit(this);
  if (type == VT_BOOL) {
    vt = VT_BOOL;
    // VARIANT_TRUE is -1, so a value such as 5 is normalised and not stored as it is.
    boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  } else {
    vt = VT_I2;
    iVal = value;
  }
}

COleVariant::COleVariant(LONG value, VARTYPE type) {
  VariantInit(this);
  if (type == VT_BOOL) {
    vt = VT_BOOL;
    boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  } else if (type == VT_ERROR) {
    vt = VT_ERROR;
    scode = value;
  } else {
    vt = VT_I4;
    lVal = value;
  }
}

COleVariant::COleVariant(FLOAT value) {
  VariantInit(this);
  vt = VT_R4;
  fltVal = value;
}

COleVariant::COleVariant(DOUBLE value) {
  VariantInit(this);
  vt = VT_R8;
  dblVal = value;
}

COleVariant& COleVariant::operator=(const VARIANT& v) {
  if (&v != static_cast<VARIANT*>(this)) {
    // VariantCopy frees the old value itself, then duplicates a string or adds a reference to an
    // interface.
    const HRESULT hr = VariantCopy(this, &v);
    if (FAILED(hr)) AfxThrowOleException(hr);
  }
  return *this;
}

COleVariant& COleVariant::operator=(COleVariant&& v) noexcept {
  if (&v != this) {
    // The plain bit copy below frees nothing, so the old value must go first. Without the self
    // check this would destroy the value being moved.
    VariantClear(this);
    *static_cast<VARIANT*>(this) = static_cast<VARIANT&>(v);
    VariantInit(&v);
  }
  return *this;
}

// This and the next four build a temporary and move it in, which leaves freeing the old value to
// the move assignment.
COleVariant& COleVariant::operator=(LPCSTR text) { return *this = COleVariant(text); }
COleVariant& COleVariant::operator=(SHORT value) { return *this = COleVariant(value); }
COleVariant& COleVariant::operator=(LONG value) { return *this = COleVariant(value); }
COleVariant& COleVariant::operator=(FLOAT value) { return *this = COleVariant(value); }
COleVariant& COleVariant::operator=(DOUBLE value) { return *this = COleVariant(value); }

bool COleVariant::operator==(const VARIANT& v) const {
  // No conversion is tried: a VT_I2 of 1 and a VT_I4 of 1 are unequal.
  if (vt != v.vt) return false;
  switch (vt) {
    case VT_EMPTY: case VT_NULL: return true;
    case VT_BSTR: return lw::com::bstr_text(bstrVal) == lw::com::bstr_text(v.bstrVal);
    // boolVal shares its storage with iVal, as scode does with lVal, so one comparison serves both
    // types.
    case VT_I2: case VT_BOOL: return iVal == v.iVal;
    case VT_I4: case VT_ERROR: return lVal == v.lVal;
    case VT_R4: return fltVal == v.fltVal;
    case VT_R8: return dblVal == v.dblVal;
    case VT_UI1: return bVal == v.bVal;
    default: return llVal == v.llVal;
  }
}

void COleVariant::ChangeType(VARTYPE type, LPVARIANT src) {
  // VariantChangeType allows source and destination to be the same VARIANT, which makes the
  // in-place form work.
  const HRESULT hr = VariantChangeType(this, src ? src : this, 0, type);
  if (FAILED(hr)) AfxThrowOleException(hr);
}

void COleVariant::Attach(VARIANT& v) {
  VariantClear(this);
  *static_cast<VARIANT*>(this) = v;
  VariantInit(&v);
}

// Nothing is copied or released, so the receiver must call VariantClear on what it gets.
VARIANT COleVariant::Detach() {
  const VARIANT v = *this;
  VariantInit(this);
  return v;
}

// ---------------------------------------------------------------------------
// COleDispatchDriver

COleDispatchDriver::COleDispatchDriver(const COleDispatchDriver& o) : m_lpDispatch(o.m_lpDispatch) {
  if (m_lpDispatch) m_lpDispatch->AddRef();
  // The copy has its own reference to give back, even when the source driver was attached without
  // auto-release.
  m_bAutoRelease = TRUE;
}

COleDispatchDriver& COleDispatchDriver::operator=(const COleDispatchDriver& o) {
  if (this != &o) {
    // The new reference is taken before the old one is dropped. Both drivers may hold the same
    // object, and releasing first could destroy it.
    if (o.m_lpDispatch) o.m_lpDispatch->AddRef();
    ReleaseDispatch();
    m_lpDispatch = o.m_lpDispatch;
    m_bAutoRelease = TRUE;
  }
  return *this;
}

BOOL COleDispatchDriver::CreateDispatch(REFCLSID clsid, COleException* error) {
  // The old object goes before the new one is created, so a failed creation leaves the driver
  // empty.
  ReleaseDispatch();
  IDispatch* dispatch = nullptr;
  const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<LPVOID*>(&dispatch));
  if (FAILED(hr)) {
    if (error) error->m_sc = hr;
    return FALSE;
  }
  AttachDispatch(dispatch, TRUE);
  return TRUE;
}

BOOL COleDispatchDriver::CreateDispatch(LPCSTR progid, COleException* error) {
  if (!progid) {
    if (error) error->m_sc = E_INVALIDARG;
    return FALSE;
  }
  const std::u16string name = lw::utf8_to_utf16(progid);
  // A braced CLSID text has 32 hex digits, 4 hyphens and 2 braces, 38 characters in all. If the
  // name cannot be resolved, the function returns before anything is released and the driver keeps
  // its present object.
  CLSID clsid{};
  // A braced text names the class itself; anything else is a ProgID.
  const HRESULT hr = name.size() == 38 && name[0] == u'{' ? CLSIDFromString(name.c_str(), &clsid)
                                                         : CLSIDFromProgID(name.c_str(), &clsid);
  if (FAILED(hr)) {
    if (error) error->m_sc = hr;
    return FALSE;
  }
  return CreateDispatch(clsid, error);
}

void COleDispatchDriver::AttachDispatch(LPDISPATCH dispatch, BOOL auto_release) {
  ReleaseDispatch();
  // No reference is added: with auto_release on, the driver takes over the caller's.
  m_lpDispatch = dispatch;
  m_bAutoRelease = auto_release;
}

LPDISPATCH COleDispatchDriver::DetachDispatch() {
  LPDISPATCH d = m_lpDispatch;
  m_lpDispatch = nullptr;
  // If auto-release was on, the duty to call Release passes to the caller.
  return d;
}

void COleDispatchDriver::ReleaseDispatch() {
  if (m_lpDispatch && m_bAutoRelease) m_lpDispatch->Release();
  // Clearing the pointer makes a second call harmless, including the one from the destructor.
  m_lpDispatch = nullptr;
}

void COleDispatchDriver::GetProperty(DISPID dispid, VARTYPE type, void* result) {
  InvokeHelperV(dispid, DISPATCH_PROPERTYGET, type, result, nullptr, {});
}

void COleDispatchDriver::InvokeHelperV(DISPID dispid, WORD flags, VARTYPE result_type, void* result,
                                       const BYTE* params, const std::vector<lw::com::detail::InvokeArg>& args) {
  if (!m_lpDispatch) AfxThrowOleException(E_UNEXPECTED);
  // The list is counted up to its zero byte, so a null list and one starting with VTS_NONE both
  // mean no arguments.
  size_t count = 0;
  if (params) {
    while (params[count] != 0) ++count;
  }
  if (count != args.size()) AfxThrowOleException(E_INVALIDARG);
  // Checked before the call, so the member does not run when its result has nowhere to go.
  if (result_type != VT_EMPTY && !result) AfxThrowOleException(E_POINTER);

  // Must outlive Invoke, since dp points into its slots and the slots point at its strings.
  ArgumentStore store;
  store.slots.resize(count);
  // DISPPARAMS wants the last argument first: of three, args[0] goes to slots[2] and args[2] to
  // slots[0].
  for (size_t i = 0; i < count; ++i) fill_argument(params[i], args[i], &store.slots[count - 1 - i], store);

  DISPPARAMS dp{};
  dp.cArgs = static_cast<UINT>(count);
  dp.rgvarg = count ? store.slots.data() : nullptr;
  DISPID put_id = DISPID_PROPERTYPUT;
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    // The value of a put (the last argument, rgvarg[0]) is named.
    if (count == 0) AfxThrowOleException(E_INVALIDARG);
    dp.cNamedArgs = 1;
    dp.rgdispidNamedArgs = &put_id;
  }

  VARIANT value;
  VariantInit(&value);
  EXCEPINFO info{};
  UINT arg_error = 0;
  const HRESULT hr = m_lpDispatch->Invoke(dispid, IID_NULL, 0, flags, &dp, result_type != VT_EMPTY ? &value : nullptr,
                                          &info, &arg_error);
  if (FAILED(hr)) {
    VariantClear(&value);
    if (hr == DISP_E_EXCEPTION) {
      // A server may put off filling in the texts until asked, so this must run before they are
      // read.
      if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
      auto* e = new COleDispatchException(lw::com::bstr_utf8(info.bstrDescription), info.dwHelpContext, info.wCode);
      e->m_scError = info.scode;
      e->m_strSource = lw::com::bstr_utf8(info.bstrSource);
      e->m_strHelpFile = lw::com::bstr_utf8(info.bstrHelpFile);
      // The exception has its own copies by now, so the strings in info can go.
      lw::com::ClearExcepInfo(&info);
      throw e;
    }
    lw::com::ClearExcepInfo(&info);
    AfxThrowOleException(hr);
  }
  lw::com::ClearExcepInfo(&info);
  // Invoke was given no place for a result, so value is still empty and needs no clearing.
  if (result_type == VT_EMPTY) return;

  // The conversion is done in place: a VT_I4 of 7 asked for as VT_R8 becomes 7.0. VT_VARIANT takes
  // the result in whatever type it came.
  if (result_type != VT_VARIANT && value.vt != result_type) {
    const HRESULT conv = VariantChangeType(&value, &value, 0, result_type);
    if (FAILED(conv)) {
      VariantClear(&value);
      AfxThrowOleException(conv);
    }
  }
  // Cases that break have copied the value out, and the VariantClear at the end frees the
  // original. The interface and VARIANT cases return early because clearing would release what the
  // caller has just been given.
  switch (result_type) {
    case VT_I2: *static_cast<SHORT*>(result) = value.iVal; break;
    case VT_I4: *static_cast<LONG*>(result) = value.lVal; break;
    case VT_R4: *static_cast<FLOAT*>(result) = value.fltVal; break;
    case VT_R8: *static_cast<DOUBLE*>(result) = value.dblVal; break;
    // Turns VARIANT_TRUE (-1) into a BOOL of 1.
    case VT_BOOL: *static_cast<BOOL*>(result) = value.boolVal != VARIANT_FALSE; break;
    case VT_ERROR: *static_cast<SCODE*>(result) = value.scode; break;
    case VT_BSTR: *static_cast<CString*>(result) = CString(lw::com::bstr_utf8(value.bstrVal)); break;
    case VT_DISPATCH: *static_cast<LPDISPATCH*>(result) = value.pdispVal; return;  // the caller owns it
    case VT_UNKNOWN: *static_cast<LPUNKNOWN*>(result) = value.punkVal; return;
    case VT_VARIANT: *static_cast<VARIANT*>(result) = value; return;
    default:
      VariantClear(&value);
      AfxThrowOleException(DISP_E_BADVARTYPE);
  }
  VariantClear(&value);
}
