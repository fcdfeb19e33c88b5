/*
 * Implements both ends of COM event connections. A ConnectionPoint keeps a mutex-guarded list of
 * cookies and sinks, each with a reference, and fires an event by calling Invoke on a snapshot of
 * that list. An EventSink is the listening end: it wraps a handler in a reference-counted Sink,
 * connects it through AtlAdvise and keeps the source, interface id and cookie needed to
 * disconnect. AtlAdvise and AtlUnadvise reach the point through its container and release the
 * interfaces they obtained on the way.
 */
#include "platform/com/connection_point.h"

#include <algorithm>
#include <atomic>

HRESULT AtlAdvise(IUnknown* container, IUnknown* sink, REFIID iid, DWORD* cookie) {
  if (!container || !sink || !cookie) return E_INVALIDARG;
  IConnectionPointContainer* cpc = nullptr;
  HRESULT hr = container->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc));
  if (FAILED(hr)) return hr;
  IConnectionPoint* point = nullptr;
  hr = cpc->FindConnectionPoint(iid, &point);
  // The container interface only serves to find the point, so it is released before the result is
  // checked, which covers both outcomes.
  cpc->Release();
  if (FAILED(hr)) return hr;
  hr = point->Advise(sink, cookie);
  point->Release();
  return hr;
}

// iid must be the one the cookie was obtained with, as the cookie is looked up only in that
// interface's connection point.
HRESULT AtlUnadvise(IUnknown* container, REFIID iid, DWORD cookie) {
  if (!container) return E_INVALIDARG;
  IConnectionPointContainer* cpc = nullptr;
  HRESULT hr = container->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc));
  if (FAILED(hr)) return hr;
  IConnectionPoint* point = nullptr;
  hr = cpc->FindConnectionPoint(iid, &point);
  cpc->Release();
  if (FAILED(hr)) return hr;
  hr = point->Unadvise(cookie);
  point->Release();
  return hr;
}

namespace lw::com {

ConnectionPoint::~ConnectionPoint() {
  std::vector<std::pair<DWORD, IUnknown*>> sinks;
  {
    std::lock_guard lock(mutex_);
    // Emptied under the lock and released outside it, because a sink's Release may run foreign
    // code.
    sinks.swap(sinks_);
  }
  for (auto& [cookie, sink] : sinks) sink->Release();
}

HRESULT ConnectionPoint::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IConnectionPoint)) {
    *object = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = iid_;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (!container) return E_POINTER;
  return owner_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(container));
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!sink) return E_POINTER;
  IUnknown* events = nullptr;
  // The sink has to implement this point's event interface. The reference gained here is the one
  // the list keeps until Unadvise or the destructor releases it.
  if (FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(&events))) || !events) {
    return CONNECT_E_CANNOTCONNECT;
  }
  std::lock_guard lock(mutex_);
  *cookie = next_cookie_++;
  sinks_.emplace_back(*cookie, events);
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
  IUnknown* sink = nullptr;
  {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(sinks_.begin(), sinks_.end(), [&](const auto& e) { return e.first == cookie; });
    if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
    sink = it->second;
    sinks_.erase(it);
  }
  sink->Release();
  return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** connections) {
  if (connections) *connections = nullptr;
  return E_NOTIMPL;
}

size_t ConnectionPoint::sink_count() const {
  std::lock_guard lock(mutex_);
  return sinks_.size();
}

// Each pointer carries an added reference that the caller must release. The snapshot lets a sink
// disconnect during an event without disturbing the loop that is firing it.
std::vector<IUnknown*> ConnectionPoint::sinks() const {
  std::lock_guard lock(mutex_);
  std::vector<IUnknown*> out;
  for (const auto& [cookie, sink] : sinks_) {
    sink->AddRef();
    out.push_back(sink);
  }
  return out;
}

HRESULT ConnectionPoint::FireDispatch(DISPID dispid, std::vector<VARIANT> args_in_order) {
  // Invoke expects the last argument first: (a, b, c) is passed as rgvarg {c, b, a}.
  std::reverse(args_in_order.begin(), args_in_order.end());
  HRESULT first = S_OK;
  // A failing sink does not stop the others; the first failure is returned at the end. Sinks
  // without IDispatch are passed over. The slots are copied bitwise and not cleared here, so
  // strings and interfaces in them stay the caller's responsibility.
  for (IUnknown* sink : sinks()) {
    IDispatch* dispatch = nullptr;
    if (SUCCEEDED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) && dispatch) {
      // Each sink gets its own copy of the slots, as it may change them.
      std::vector<VARIANT> slots = args_in_order;
      DISPPARAMS params{slots.empty() ? nullptr : slots.data(), nullptr, static_cast<UINT>(slots.size()), 0};
      const HRESULT hr = dispatch->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
      if (FAILED(hr) && SUCCEEDED(first)) first = hr;
      dispatch->Release();
    }
    sink->Release();
  }
  return first;
}

// ---------------------------------------------------------------------------
// EventSink

class EventSink::Sink final : public IDispatch {
 public:
  explicit Sink(REFIID events_iid) : events_iid_(events_iid) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    // The event interface is answered with the IDispatch pointer, as events arrive through Invoke.
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IDispatch) || IsEqualGUID(iid, events_iid_)) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG Release() override {
    const LONG n = --refs_;
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
  }
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) override {
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      // Copied so the handler runs without the lock. It may then call Unadvise, whose set_handler
      // takes this same non-recursive mutex and would otherwise deadlock.
      handler = handler_;
    }
    if (!handler) return S_OK;  // disconnected: the event reaches nobody
    return handler(dispid, params, result);
  }
  void set_handler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }

 private:
  // Private, so that only Release can destroy a sink.
  ~Sink() = default;
  IID events_iid_;
  // Starts at the creator's reference, which EventSink::Advise keeps in sink_ or releases on
  // failure.
  std::atomic<LONG> refs_{1};
  std::mutex mutex_;
  Handler handler_;
};

EventSink::EventSink() = default;

EventSink::~EventSink() { Unadvise(); }

HRESULT EventSink::Advise(IUnknown* source, REFIID events_iid, Handler handler) {
  // One connection at a time: the previous one ends first, even if the new source turns out to be
  // null.
  Unadvise();
  if (!source) return E_INVALIDARG;
  auto* sink = new Sink(events_iid);
  // Set before connecting, so that an event fired during AtlAdvise already reaches the handler.
  sink->set_handler(std::move(handler));
  DWORD cookie = 0;
  const HRESULT hr = AtlAdvise(source, sink, events_iid, &cookie);
  if (FAILED(hr)) {
    sink->set_handler(nullptr);
    sink->Release();
    return hr;
  }
  // Keeps the source alive until Unadvise, which has to call it.
  source->AddRef();
  source_ = source;
  sink_ = sink;
  events_iid_ = events_iid;
  cookie_ = cookie;
  return S_OK;
}

HRESULT EventSink::Unadvise() {
  if (!source_) return S_OK;
  // Cleared first, so that no new event reaches the handler even if AtlUnadvise fails or the
  // source still holds the sink. A call already under way runs on with its own copy.
  sink_->set_handler(nullptr);
  const HRESULT hr = AtlUnadvise(source_, events_iid_, cookie_);
  sink_->Release();
  source_->Release();
  sink_ = nullptr;
  source_ = nullptr;
  cookie_ = 0;
  return hr;
}

}  // namespace lw::com
