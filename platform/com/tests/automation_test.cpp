/*
 * Tests the automation layer from BSTR and VARIANT up to COleDispatchDriver, COleVariant and
 * DispatchArgs. The driver tests place a CRecorder behind the driver: the driver packs the C++
 * arguments, the recorder's Invoke notes what arrived and runs the handler set for that DISPID,
 * and the test then compares the note and the converted result. Ownership is checked by counting:
 * AddRef and Release results, or a module's lock count, must come out at exact numbers. Each test
 * therefore has to balance the references and strings it makes.
 */
#include "platform/com/automation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/com/dispatch_driver.h"
#include "platform/com/object.h"

namespace {

// One argument as a member received it, in natural order.
struct Seen {
  VARTYPE vt = VT_EMPTY;
  LONGLONG bits = 0;  // the value's bits (scalars)
  std::u16string text;
  void* pointer = nullptr;
};

// One Invoke as the recorder saw it. The named list holds the DISPIDs of named arguments, and
// wants_result tells whether the caller passed a place for a result.
struct Call {
  DISPID dispid = 0;
  WORD flags = 0;
  std::vector<Seen> args;
  std::vector<DISPID> named;
  bool wants_result = false;
};

// An automation object built for the tests: it records every call and
// answers with what the test set up per member.
class CRecorder : public lw::com::ComClass<CRecorder, IDispatch> {
 public:
  using Member = std::function<HRESULT(DISPPARAMS*, VARIANT*, EXCEPINFO*)>;

  // Zero means the object offers no type information, in line with E_NOTIMPL from GetTypeInfo.
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // Names are not resolved at all, so the tests address members by number.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                 UINT*) override {
    Call call;
    call.dispid = dispid;
    call.flags = flags;
    call.wants_result = result != nullptr;
    // Automation passes arguments last first, so walking the array down restores natural order:
    // with three arguments i takes 2, 1, 0. With none, the test fails before i is used.
    for (UINT i = params->cArgs; i-- > 0;) {
      const VARIANT& v = params->rgvarg[i];
      Seen s;
      s.vt = v.vt;
      // Takes the full eight bytes of the union whatever the type; a narrower value fills only
      // part of them, so tests cut bits down to the value's width before comparing.
      s.bits = v.llVal;
      // The text is copied because the BSTR belongs to the caller and may be freed after the call.
      if (v.vt == VT_BSTR) s.text = lw::com::bstr_text(v.bstrVal);
      // The pointer is kept for comparing identity only; no reference is added, so it must not be
      // used to reach the object.
      if (v.vt & VT_BYREF || v.vt == VT_DISPATCH) s.pointer = v.byref;
      call.args.push_back(s);
    }
    for (UINT i = 0; i < params->cNamedArgs; ++i) call.named.push_back(params->rgdispidNamedArgs[i]);
    // Recorded before the member is looked up, so calls to unknown members are counted as well.
    calls.push_back(call);
    const auto it = members.find(dispid);
    if (it == members.end()) return DISP_E_MEMBERNOTFOUND;
    return it->second(params, result, info);
  }

  std::vector<Call> calls;
  std::map<DISPID, Member> members;
};

// Create hands out an object with no reference counted yet; the AddRef here makes the caller the
// owner of exactly one.
CRecorder* make_recorder() {
  auto* r = lw::com::ComObject<CRecorder>::Create();
  r->AddRef();
  return r;
}

VARIANT v_i2(SHORT n) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I2;
  v.iVal = n;
  return v;
}

// The variant owns a new BSTR, so whoever receives it must call VariantClear or pass it to
// something that does.
VARIANT v_text(const char16_t* s) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(s);
  return v;
}

}  // namespace

// Checks that length comes from the prefix and not from a terminator: the five units include a
// zero and make ten bytes.
TEST(AutomationTest, BstrIsLengthPrefixed) {
  BSTR b = SysAllocStringLen(u"ab\0cd", 5);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 5u);
  EXPECT_EQ(SysStringByteLen(b), 10u);
  EXPECT_EQ(b[5], u'\0');  // terminated after its length
  EXPECT_EQ(lw::com::bstr_text(b), std::u16string(u"ab\0cd", 5));
  // The call frees the old string and stores the new one in b, so a single SysFreeString is enough
  // afterwards.
  EXPECT_TRUE(SysReAllocString(&b, u"x\u00e9"));
  EXPECT_EQ(lw::com::bstr_utf8(b), "x\xc3\xa9");
  SysFreeString(b);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
  // A null source still gives a string of the requested length.
  BSTR empty = SysAllocStringLen(nullptr, 3);
  EXPECT_EQ(SysStringLen(empty), 3u);
  EXPECT_EQ(empty[0], u'\0');
  SysFreeString(empty);
  // Three bytes are kept as three, but the length in units is 3 / 2 = 1.
  BSTR odd = SysAllocStringByteLen("abc", 3);
  EXPECT_EQ(SysStringByteLen(odd), 3u);
  EXPECT_EQ(SysStringLen(odd), 1u);
  SysFreeString(odd);
}

// Runs each table row twice, first into a separate variant and then in place, and expects the same
// result code both times.
TEST(AutomationTest, VariantConversions) {
  struct Case {
    VARIANT from;
    VARTYPE to;
    HRESULT hr;
    double number;           // expected numeric value (targets other than BSTR)
    const char16_t* text;    // expected text (BSTR targets)
  };
  VARIANT r4;
  VariantInit(&r4);
  r4.vt = VT_R4;
  r4.fltVal = 11.0f;
  VARIANT r8_half;
  VariantInit(&r8_half);
  r8_half.vt = VT_R8;
  r8_half.dblVal = 2.5;
  VARIANT r8_big;
  VariantInit(&r8_big);
  r8_big.vt = VT_R8;
  // Above 2147483647, the largest VT_I4 value, so the conversion has to overflow.
  r8_big.dblVal = 1e10;
  VARIANT r8_tiny;
  VariantInit(&r8_tiny);
  r8_tiny.vt = VT_R8;
  r8_tiny.dblVal = -3.5;
  VARIANT boolean;
  VariantInit(&boolean);
  boolean.vt = VT_BOOL;
  // VARIANT_TRUE is -1, not 1, which is why the table expects -1 and "-1" for it.
  boolean.boolVal = VARIANT_TRUE;
  VARIANT empty;
  VariantInit(&empty);
  VARIANT missing;
  VariantInit(&missing);
  missing.vt = VT_ERROR;
  missing.scode = DISP_E_PARAMNOTFOUND;
  VARIANT i4;
  VariantInit(&i4);
  i4.vt = VT_I4;
  // Beyond the VT_I2 limit of 32767.
  i4.lVal = 70000;

  // The rows hold plain copies of the variants. Those used in several rows are scalars and own
  // nothing, while each v_text row has its own BSTR, which is freed once, in its pass of the loop.
  std::vector<Case> cases = {
      {v_i2(5), VT_I4, S_OK, 5, nullptr},
      {v_i2(-5), VT_R4, S_OK, -5, nullptr},
      {v_i2(7), VT_BSTR, S_OK, 0, u"7"},
      {i4, VT_I2, DISP_E_OVERFLOW, 0, nullptr},
      {r4, VT_BSTR, S_OK, 0, u"11"},
      {r4, VT_I4, S_OK, 11, nullptr},
      {r8_half, VT_I4, S_OK, 2, nullptr},    // half to even
      {r8_tiny, VT_I2, S_OK, -4, nullptr},   // half to even
      {r8_big, VT_I4, DISP_E_OVERFLOW, 0, nullptr},
      {boolean, VT_I4, S_OK, -1, nullptr},
      {boolean, VT_BSTR, S_OK, 0, u"-1"},
      {empty, VT_I4, S_OK, 0, nullptr},
      {empty, VT_BSTR, S_OK, 0, u""},
      {missing, VT_I4, DISP_E_TYPEMISMATCH, 0, nullptr},
      {v_text(u"  42 "), VT_I4, S_OK, 42, nullptr},
      {v_text(u"11.0"), VT_R4, S_OK, 11, nullptr},
      {v_text(u"-1.5e2"), VT_R8, S_OK, -150, nullptr},
      {v_text(u"True"), VT_BOOL, S_OK, VARIANT_TRUE, nullptr},
      {v_text(u"0"), VT_BOOL, S_OK, VARIANT_FALSE, nullptr},
      {v_text(u"abc"), VT_I4, DISP_E_TYPEMISMATCH, 0, nullptr},
      {v_text(u""), VT_I4, DISP_E_TYPEMISMATCH, 0, nullptr},
      {v_text(u"1e999"), VT_R8, DISP_E_TYPEMISMATCH, 0, nullptr},
      {v_text(u"99999"), VT_I2, DISP_E_OVERFLOW, 0, nullptr},
  };
  // The separate conversion must come first, because the one in place consumes the source.
  for (Case& c : cases) {
    VARIANT out;
    VariantInit(&out);
    const HRESULT hr = VariantChangeType(&out, &c.from, 0, c.to);
    EXPECT_EQ(hr, c.hr) << "from " << c.from.vt << " to " << c.to;
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(out.vt, c.to);
      if (c.to == VT_BSTR) {
        EXPECT_EQ(lw::com::bstr_text(out.bstrVal), c.text);
      } else {
        double got = 0;
        switch (c.to) {
          case VT_I2: got = out.iVal; break;
          case VT_I4: got = out.lVal; break;
          case VT_R4: got = out.fltVal; break;
          case VT_R8: got = out.dblVal; break;
          case VT_BOOL: got = out.boolVal; break;
          default: break;
        }
        EXPECT_EQ(got, c.number) << "from " << c.from.vt << " to " << c.to;
      }
    } else {
      // A failed conversion leaves the destination as VariantInit made it.
      EXPECT_EQ(out.vt, VT_EMPTY);
    }
    VariantClear(&out);
    // In place: the source becomes the result (or stays on failure).
    const VARTYPE before = c.from.vt;
    // On success the old content, a BSTR for example, is released by the conversion; on failure
    // the source keeps it, and the VariantClear below frees it.
    const HRESULT in_place = VariantChangeType(&c.from, &c.from, 0, c.to);
    EXPECT_EQ(in_place, c.hr);
    EXPECT_EQ(c.from.vt, SUCCEEDED(in_place) ? c.to : before);
    VariantClear(&c.from);
  }

  // By reference: the variant pointed to is read.
  VARIANT target = v_i2(9);
  VARIANT ref;
  VariantInit(&ref);
  // ref only points at target and owns nothing, so neither needs clearing.
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &target;
  VARIANT out;
  VariantInit(&out);
  EXPECT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
  EXPECT_EQ(lw::com::bstr_text(out.bstrVal), u"9");
  VariantClear(&out);
  VARIANT bad;
  VariantInit(&bad);
  // An unknown type must be reported, not taken for a scalar with nothing to free.
  bad.vt = 0x0FFF;
  EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
}

// Follows the reference count of an object through a copy, then checks that a copied string is a
// separate allocation.
TEST(AutomationTest, CopiesOwnTheirValues) {
  CRecorder* object = make_recorder();
  VARIANT a;
  VariantInit(&a);
  a.vt = VT_DISPATCH;
  a.pdispVal = object;
  // VariantClear will release one reference for a, so a needs one besides the test's own.
  object->AddRef();
  VARIANT b;
  VariantInit(&b);
  EXPECT_EQ(VariantCopy(&b, &a), S_OK);
  EXPECT_EQ(object->AddRef(), 4u);  // the test's, a's, b's, this one
  object->Release();
  VariantClear(&a);
  VariantClear(&b);
  // Zero here proves that a and b each gave back exactly one reference.
  EXPECT_EQ(object->Release(), 0u);

  VARIANT text = v_text(u"hello");
  VARIANT copy;
  VariantInit(&copy);
  VariantCopy(&copy, &text);
  EXPECT_NE(copy.bstrVal, text.bstrVal);
  // The original goes first, so the copy can only be read if it has its own characters.
  VariantClear(&text);
  EXPECT_EQ(lw::com::bstr_text(copy.bstrVal), u"hello");
  VariantClear(&copy);
}

// Sends one argument of each listed kind through InvokeHelper and checks how it arrives, along
// with the result and an argument written by the callee.
TEST(AutomationTest, InvokeHelperPassesTheKindsAutomationUses) {
  CRecorder* object = make_recorder();
  object->members[0x0E] = [](DISPPARAMS* params, VARIANT* result, EXCEPINFO*) {
    // The by-reference argument is written through.
    VARIANT* last = &params->rgvarg[0];
    EXPECT_EQ(last->vt, VT_BYREF | VT_VARIANT);
    // The caller's variant is cleared before it is overwritten, since it could own a string or an
    // object.
    VariantClear(last->pvarVal);
    last->pvarVal->vt = VT_I4;
    last->pvarVal->lVal = 42;
    result->vt = VT_I2;  // converted to what the caller asked for
    result->iVal = 7;
    return S_OK;
  };
  COleDispatchDriver driver(object);  // takes the reference

  // One type byte per argument in natural order, closed by zero. The arguments of the call must
  // match it one for one.
  static const BYTE params[] = {VTS_BSTR, VTS_BOOL, VTS_I4, VTS_R4, VTS_I2, VTS_PVARIANT, VTS_DISPATCH, VTS_PVARIANT, 0};
  // An error variant with DISP_E_PARAMNOTFOUND is how automation marks an optional argument as
  // left out.
  COleVariant missing(DISP_E_PARAMNOTFOUND, VT_ERROR);
  COleVariant written;
  CString path("/home/u/My \"Doc\" \xc3\xa9.doc");
  LONG got = 0;
  driver.InvokeHelper(0x0E, DISPATCH_METHOD, VT_I4, &got, params, path, FALSE, 0, 2.5f, static_cast<SHORT>(-3),
                       &missing, static_cast<IDispatch*>(object), &written);
  // The member answered with a VT_I2 of 7, and the driver converted it to the requested VT_I4
  // before storing it in got.
  EXPECT_EQ(got, 7);
  EXPECT_EQ(written.vt, VT_I4);
  EXPECT_EQ(written.lVal, 42);

  ASSERT_EQ(object->calls.size(), 1u);
  const Call& call = object->calls[0];
  EXPECT_EQ(call.flags, DISPATCH_METHOD);
  EXPECT_TRUE(call.named.empty());
  ASSERT_EQ(call.args.size(), 8u);
  EXPECT_EQ(call.args[0].vt, VT_BSTR);
  EXPECT_EQ(call.args[0].text, u"/home/u/My \"Doc\" \u00e9.doc");
  EXPECT_EQ(call.args[1].vt, VT_BOOL);
  EXPECT_EQ(static_cast<VARIANT_BOOL>(call.args[1].bits), VARIANT_FALSE);
  EXPECT_EQ(call.args[2].vt, VT_I4);
  EXPECT_EQ(static_cast<LONG>(call.args[2].bits), 0);
  EXPECT_EQ(call.args[3].vt, VT_R4);
  FLOAT f;
  // Copies the bytes instead of casting, because a cast would turn the integer pattern into a
  // number and not give back 2.5.
  std::memcpy(&f, &call.args[3].bits, sizeof f);
  EXPECT_EQ(f, 2.5f);
  EXPECT_EQ(call.args[4].vt, VT_I2);
  EXPECT_EQ(static_cast<SHORT>(call.args[4].bits), -3);
  EXPECT_EQ(call.args[5].vt, VT_BYREF | VT_VARIANT);
  // The same address shows that the caller's own variant was passed and not a copy, which is what
  // lets a member write back through it.
  EXPECT_EQ(call.args[5].pointer, static_cast<VARIANT*>(&missing));
  EXPECT_EQ(call.args[6].vt, VT_DISPATCH);
  EXPECT_EQ(call.args[6].pointer, static_cast<IDispatch*>(object));
  EXPECT_EQ(call.args[7].vt, VT_BYREF | VT_VARIANT);
}

// Covers property puts, gets of several types, and who owns a returned object.
TEST(AutomationTest, PutsGetsAndResults) {
  CRecorder* object = make_recorder();
  CRecorder* child = make_recorder();
  object->members[0x17] = [](DISPPARAMS* params, VARIANT*, EXCEPINFO*) {
    lw::com::DispatchArgs args(params);
    // The new value of a put arrives as a named argument; put_value finds it, and count leaves it
    // out, hence 0 below.
    const VARIANT* v = args.put_value();
    EXPECT_TRUE(v && v->vt == VT_BOOL);
    EXPECT_EQ(args.count(), 0u);
    return S_OK;
  };
  object->members[0x18] = [](DISPPARAMS*, VARIANT* result, EXCEPINFO*) {
    result->vt = VT_BSTR;
    result->bstrVal = SysAllocString(u"11.0");
    return S_OK;
  };
  object->members[0x06] = [child](DISPPARAMS*, VARIANT* result, EXCEPINFO*) {
    result->vt = VT_DISPATCH;
    result->pdispVal = child;
    // A returned interface pointer carries a reference for the receiver, in addition to the one
    // the test holds.
    child->AddRef();
    return S_OK;
  };
  object->members[0x191] = [](DISPPARAMS* params, VARIANT* result, EXCEPINFO*) {
    lw::com::DispatchArgs args(params);
    LONG type = 0;
    EXPECT_EQ(args.get_i4(0, &type), S_OK);
    result->vt = VT_I4;
    // 12 comes back only if the argument arrived as 1, so the check on pages covers the argument
    // as well as the result.
    result->lVal = type == 1 ? 12 : -1;
    return S_OK;
  };
  object->members[0x64] = [](DISPPARAMS*, VARIANT* result, EXCEPINFO*) {
    result->vt = VT_R4;
    result->fltVal = 72.5f;
    return S_OK;
  };
  COleDispatchDriver app;
  // The driver takes over the test's reference, so object is not released separately.
  app.AttachDispatch(object);

  app.SetProperty(0x17, VT_BOOL, FALSE);
  ASSERT_EQ(object->calls.size(), 1u);
  EXPECT_EQ(object->calls[0].flags, DISPATCH_PROPERTYPUT);
  ASSERT_EQ(object->calls[0].named.size(), 1u);
  EXPECT_EQ(object->calls[0].named[0], DISPID_PROPERTYPUT);
  EXPECT_FALSE(object->calls[0].wants_result);

  CString version;
  app.GetProperty(0x18, VT_BSTR, &version);
  EXPECT_EQ(version, "11.0");
  EXPECT_EQ(std::atof(version), 11.0);

  LPDISPATCH documents = nullptr;
  app.InvokeHelper(0x06, DISPATCH_PROPERTYGET, VT_DISPATCH, &documents, nullptr);
  EXPECT_EQ(documents, static_cast<IDispatch*>(child));
  {
    // Without this holder the reference added by the member would remain, and the final Release of
    // child would not reach 0.
    COleDispatchDriver holder(documents);  // releases the reference it was given
  }

  static const BYTE info_params[] = {VTS_I4, 0};
  VARIANT information;
  VariantInit(&information);
  app.InvokeHelper(0x191, DISPATCH_PROPERTYGET, VT_VARIANT, &information, info_params, 1);
  // pages makes its own copy, so information can be cleared straight away.
  COleVariant pages(information);
  VariantClear(&information);
  pages.ChangeType(VT_I4);
  EXPECT_EQ(pages.lVal, 12);

  FLOAT margin = 0;
  app.InvokeHelper(0x64, DISPATCH_PROPERTYGET, VT_R4, &margin, nullptr);
  EXPECT_EQ(margin, 72.5f);
  // The member still answers in VT_R4; 72.5 is exact in both widths, so the comparison needs no
  // tolerance.
  DOUBLE wide = 0;
  app.InvokeHelper(0x64, DISPATCH_PROPERTYGET, VT_R8, &wide, nullptr);
  EXPECT_EQ(wide, 72.5);

  // Drops the last reference to object, which must not be used after this.
  app.ReleaseDispatch();
  EXPECT_EQ(child->Release(), 0u);
}

// Checks that each kind of failure surfaces as a thrown exception with the right code, first one
// described by the object itself and then a table of others.
TEST(AutomationTest, FailuresAreThrownAsTheClassLibraryThrowsThem) {
  CRecorder* object = make_recorder();
  object->members[0x7D0] = [](DISPPARAMS*, VARIANT*, EXCEPINFO* info) {
    // The object describes the error in EXCEPINFO; returning DISP_E_EXCEPTION tells the driver to
    // read it and throw a COleDispatchException.
    lw::com::FillExcepInfo(info, E_FAIL, u"Word", u"This file could not be found.");
    info->wCode = 0x1234;
    return DISP_E_EXCEPTION;
  };
  object->members[0x00] = [](DISPPARAMS*, VARIANT* result, EXCEPINFO*) {
    result->vt = VT_BSTR;
    result->bstrVal = SysAllocString(u"not a number");
    return S_OK;
  };
  COleDispatchDriver driver(object);

  try {
    driver.InvokeHelper(0x7D0, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
    FAIL() << "no exception";
  } catch (COleDispatchException* e) {
    EXPECT_EQ(e->m_wCode, 0x1234);
    EXPECT_EQ(e->m_scError, E_FAIL);
    EXPECT_EQ(e->m_strSource, "Word");
    EXPECT_EQ(e->m_strDescription, "This file could not be found.");
    // Sixteen bytes leave room for 15 characters and the terminator, and "This file could" is
    // exactly 15, so the message must be cut there.
    char text[16];
    EXPECT_TRUE(e->GetErrorMessage(text, sizeof text));
    EXPECT_STREQ(text, "This file could");
    EXPECT_EQ(COleException::Process(e), E_FAIL);
    // Exceptions are thrown as pointers, so the handler has to delete them.
    e->Delete();
  }

  // Each entry wraps a call that must throw, with the code expected in m_sc.
  struct Case {
    std::function<void()> call;
    SCODE code;
  } cases[] = {
      {[&] { driver.InvokeHelper(0x999, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr); }, DISP_E_MEMBERNOTFOUND},
      {[&] {
         LONG n = 0;
         // The call itself succeeds; the failure comes from converting "not a number" to VT_I4.
         driver.InvokeHelper(0x00, DISPATCH_PROPERTYGET, VT_I4, &n, nullptr);
       },
       DISP_E_TYPEMISMATCH},
      {[&] {
         static const BYTE two[] = {VTS_I4, VTS_I4, 0};
         driver.InvokeHelper(0x999, DISPATCH_METHOD, VT_EMPTY, nullptr, two, 1);  // one argument short
       },
       E_INVALIDARG},
      {[&] {
         static const BYTE text[] = {VTS_BSTR, 0};
         driver.InvokeHelper(0x999, DISPATCH_METHOD, VT_EMPTY, nullptr, text, 5);  // a number for text
       },
       E_INVALIDARG},
      {[&] {
         // A driver with no object attached must throw and not call through a null pointer.
         COleDispatchDriver none;
         none.InvokeHelper(0x01, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
       },
       E_UNEXPECTED},
      {[&] {
         COleVariant v(u"x");
         v.ChangeType(VT_I4);
       },
       DISP_E_TYPEMISMATCH},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no exception for " << c.code;
    } catch (CException* e) {
      auto* ole = dynamic_cast<COleException*>(e);
      ASSERT_NE(ole, nullptr);
      EXPECT_EQ(ole->m_sc, c.code);
      e->Delete();
    }
  }
  // The three are 0x7D0, 0x999 with no arguments, and 0x00.
  EXPECT_EQ(object->calls.size(), 3u);  // the mismatched calls never reached the object
}

// Registers CRecorder as a class and creates it through its ProgID and its CLSID text, using the
// module's lock count to see whether an object is alive.
TEST(AutomationTest, CreateDispatchByProgId) {
  lw::com::Module module;
  constexpr CLSID kClsid = lw::com::make_guid("12345678-1234-1234-1234-123456789ABC");
  module.AddClass<CRecorder>(kClsid);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(module.DllGetClassObject(kClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(kClsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  // The registration holds its own reference, so the class can still be created after this one is
  // given back.
  factory->Release();
  lw::com::RegisterProgID(u"LwTest.Application", kClsid);

  COleDispatchDriver app;
  COleException error;
  EXPECT_FALSE(app.CreateDispatch("Missing.Application", &error));
  EXPECT_EQ(error.m_sc, CO_E_CLASSSTRING);
  EXPECT_TRUE(app.CreateDispatch("LwTest.Application", &error));
  EXPECT_NE(app.m_lpDispatch, nullptr);
  EXPECT_EQ(module.GetLockCount(), 1);
  // The copied driver adds a reference to the same object, so releasing app leaves the count at 1
  // and only releasing copy brings it to 0.
  COleDispatchDriver copy(app);
  app.ReleaseDispatch();
  EXPECT_EQ(module.GetLockCount(), 1);
  copy.ReleaseDispatch();
  EXPECT_EQ(module.GetLockCount(), 0);
  EXPECT_TRUE(app.CreateDispatch("{12345678-1234-1234-1234-123456789ABC}"));
  app.ReleaseDispatch();
  // The module is local to this test, so its class object has to be withdrawn before the module is
  // destroyed.
  CoRevokeClassObject(cookie);
  lw::com::ResetComState();
}

// Checks the types that COleVariant picks for its constructor arguments, then ownership through
// copy, move, Detach and Attach.
TEST(AutomationTest, OleVariantValues) {
  COleVariant missing(DISP_E_PARAMNOTFOUND, VT_ERROR);
  EXPECT_EQ(missing.vt, VT_ERROR);
  EXPECT_EQ(missing.scode, DISP_E_PARAMNOTFOUND);
  COleVariant s(static_cast<SHORT>(1));
  EXPECT_EQ(s.vt, VT_I2);
  COleVariant b(static_cast<SHORT>(5), VT_BOOL);
  EXPECT_EQ(b.vt, VT_BOOL);
  // The 5 is not stored as it is but becomes VARIANT_TRUE, which is -1.
  EXPECT_EQ(b.boolVal, VARIANT_TRUE);
  COleVariant l(7L);
  EXPECT_EQ(l.vt, VT_I4);
  COleVariant text("  ");
  EXPECT_EQ(text.vt, VT_BSTR);
  EXPECT_EQ(lw::com::bstr_text(text.bstrVal), u"  ");
  COleVariant copy = text;
  EXPECT_TRUE(copy == text);
  EXPECT_NE(copy.bstrVal, text.bstrVal);
  COleVariant moved = std::move(copy);
  // The moved-from variant must be empty, or two destructors would free the same string.
  EXPECT_EQ(copy.vt, VT_EMPTY);
  VARIANT raw = moved.Detach();
  EXPECT_EQ(moved.vt, VT_EMPTY);
  COleVariant back;
  // Attach takes the string over and empties raw, so the string has one owner throughout and raw
  // needs no clearing.
  back.Attach(raw);
  EXPECT_EQ(raw.vt, VT_EMPTY);
  EXPECT_EQ(lw::com::bstr_text(back.bstrVal), u"  ");
  back = 2.5;
  EXPECT_EQ(back.vt, VT_R8);
}

// Builds the argument array by hand, last argument first, and reads it back by natural index.
TEST(AutomationTest, DispatchArgsReadNaturalOrder) {
  VARIANT slots[3];
  slots[2] = v_i2(4);  // first
  VARIANT missing;
  VariantInit(&missing);
  missing.vt = VT_ERROR;
  missing.scode = DISP_E_PARAMNOTFOUND;
  VARIANT by_ref;
  VariantInit(&by_ref);
  by_ref.vt = VT_BYREF | VT_VARIANT;
  by_ref.pvarVal = &missing;
  slots[1] = by_ref;  // second: missing, by reference
  slots[0] = v_text(u"  ");  // third
  DISPPARAMS params{slots, nullptr, 3, 0};
  lw::com::DispatchArgs args(&params);
  EXPECT_EQ(args.count(), 3u);
  LONG n = 0;
  EXPECT_EQ(args.get_i4(0, &n), S_OK);
  EXPECT_EQ(n, 4);
  // An argument counts as absent even when the missing marker sits behind a reference, as it does
  // in slots[1].
  EXPECT_FALSE(args.present(1));
  EXPECT_EQ(args.get_i4(1, &n), DISP_E_PARAMNOTFOUND);
  std::u16string text;
  EXPECT_EQ(args.get_text(2, &text), S_OK);
  EXPECT_EQ(text, u"  ");
  EXPECT_EQ(args.get_i4(2, &n), DISP_E_TYPEMISMATCH);
  // Index 3 is past the three arguments and gives the same code as one left out, so a member can
  // treat both alike.
  EXPECT_EQ(args.get_i4(3, &n), DISP_E_PARAMNOTFOUND);
  IDispatch* d = nullptr;
  EXPECT_EQ(args.get_dispatch(0, &d), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(args.put_value(), nullptr);
  // Only this slot owns anything, namely its BSTR; the others hold a number and a pointer to a
  // local.
  VariantClear(&slots[0]);
}
