/*
 * Checks how a control sends events to its listeners through a connection point. CControl holds
 * the point and FsCommand fires an event through it; EventSink finds the point by asking the
 * control for its container interface and the outgoing interface id, then connects a lambda that
 * receives each call. The link lasts until Unadvise or the end of the sink's life. The objects are
 * reference counted, and a control's last Release must return 0, which shows that the sinks gave
 * back what they took.
 */
#include "platform/com/connection_point.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/object.h"

namespace {

// The outgoing interface of the test control: a dispinterface.
constexpr IID kEventsIid = lw::com::make_guid("D27CDB6D-0000-0000-0000-0000000000EE");
constexpr DISPID kFsCommand = 150;

// A control that sources events through one connection point.
class CControl : public lw::com::ComClass<CControl, IConnectionPointContainer> {
 public:
  CControl() : point_(static_cast<IConnectionPointContainer*>(this), kEventsIid) {}
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override {
    if (points) *points = nullptr;
    return E_NOTIMPL;
  }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
    if (!point) return E_POINTER;
    *point = nullptr;
    // The out pointer is cleared before the id is compared, so a caller that gets
    // CONNECT_E_NOCONNECTION holds null.
    if (!IsEqualGUID(iid, kEventsIid)) return CONNECT_E_NOCONNECTION;
    *point = &point_;
    // The caller gets a reference of its own and must release it. The point itself is a member and
    // cannot outlive the control.
    point_.AddRef();
    return S_OK;
  }
  HRESULT FsCommand(const char16_t* command, const char16_t* args) {
    std::vector<VARIANT> values(2);
    // Arguments go in call order: the sink reads the command at index 0 and the args at index 1.
    values[0].vt = VT_BSTR;
    values[0].bstrVal = SysAllocString(command);
    values[1].vt = VT_BSTR;
    values[1].bstrVal = SysAllocString(args);
    const HRESULT hr = point_.FireDispatch(kFsCommand, values);
    // The strings are freed once the event has been delivered, so a sink must copy what it wants
    // to keep, as the first test does with std::u16string.
    for (VARIANT& v : values) VariantClear(&v);
    return hr;
  }
  lw::com::ConnectionPoint& point() { return point_; }

 private:
  lw::com::ConnectionPoint point_;
};

CControl* make_control() {
  auto* c = lw::com::ComObject<CControl>::Create();
  // Create hands back an object with a count of 0. This first reference is the one the tests give
  // up at the end, when Release returns 0.
  c->AddRef();
  return c;
}

}  // namespace

TEST(ConnectionPointTest, SinkReceivesEventsUntilDisconnected) {
  CControl* control = make_control();
  std::vector<std::pair<std::u16string, std::u16string>> seen;
  {
    lw::com::EventSink sink;
    ASSERT_EQ(sink.Advise(control, kEventsIid,
                          [&](DISPID dispid, const DISPPARAMS* params, VARIANT*) {
                            EXPECT_EQ(dispid, kFsCommand);
                            lw::com::DispatchArgs args(params);
                            std::u16string command, value;
                            args.get_text(0, &command);
                            args.get_text(1, &value);
                            seen.emplace_back(command, value);
                            return S_OK;
                          }),
              S_OK);
    EXPECT_TRUE(sink.connected());
    EXPECT_EQ(control->point().sink_count(), 1u);
    EXPECT_EQ(control->FsCommand(u"quit", u"now"), S_OK);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, u"quit");
    EXPECT_EQ(seen[0].second, u"now");
  }  // the sink goes: disconnected
  EXPECT_EQ(control->point().sink_count(), 0u);
  EXPECT_EQ(control->FsCommand(u"again", u""), S_OK);
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(control->Release(), 0u);
}

TEST(ConnectionPointTest, AdviseAndUnadviseRules) {
  CControl* control = make_control();
  lw::com::EventSink sink;
  constexpr IID kOther = lw::com::make_guid("00000000-1111-2222-3333-444444444444");
  EXPECT_EQ(sink.Advise(control, kOther, nullptr), CONNECT_E_NOCONNECTION);
  EXPECT_FALSE(sink.connected());

  // A sink that lacks the outgoing interface cannot connect.
  IConnectionPoint* point = nullptr;
  ASSERT_EQ(control->FindConnectionPoint(kEventsIid, &point), S_OK);
  DWORD cookie = 0;
  // The control itself is passed as the sink: it is a valid object but does not offer kEventsIid.
  EXPECT_EQ(point->Advise(control, &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(point->Unadvise(77), CONNECT_E_NOCONNECTION);
  IID iid{};
  EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_TRUE(IsEqualGUID(iid, kEventsIid));
  IConnectionPointContainer* container = nullptr;
  EXPECT_EQ(point->GetConnectionPointContainer(&container), S_OK);
  EXPECT_EQ(container, static_cast<IConnectionPointContainer*>(control));
  container->Release();
  point->Release();

  // Not a container at all.
  class CPlain : public lw::com::ComClass<CPlain, IClassFactory> {
   public:
    HRESULT CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT LockServer(BOOL) override { return S_OK; }
  };
  auto* plain = lw::com::ComObject<CPlain>::Create();
  plain->AddRef();
  EXPECT_EQ(sink.Advise(plain, kEventsIid, nullptr), E_NOINTERFACE);
  plain->Release();

  // A sink that disconnects itself while the event is fired.
  int calls = 0;
  ASSERT_EQ(sink.Advise(control, kEventsIid,
                        [&](DISPID, const DISPPARAMS*, VARIANT*) {
                          ++calls;
                          // Removing this sink in the middle of a firing must not make the point
                          // skip the next one: calls reaches 2, one from each sink.
                          sink.Unadvise();
                          return S_OK;
                        }),
            S_OK);
  lw::com::EventSink second;
  ASSERT_EQ(second.Advise(control, kEventsIid,
                          [&](DISPID, const DISPPARAMS*, VARIANT*) {
                            ++calls;
                            return E_FAIL;
                          }),
            S_OK);
  EXPECT_EQ(control->FsCommand(u"a", u"b"), E_FAIL);  // the first failure comes back
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(sink.connected());
  EXPECT_EQ(control->point().sink_count(), 1u);
  // This sink lives to the end of the test, past the control's last Release, so it is disconnected
  // by hand first.
  second.Unadvise();
  EXPECT_EQ(control->Release(), 0u);
}
