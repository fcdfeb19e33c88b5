// Connection points: how a control tells its host about events. The
// control implements IConnectionPointContainer and holds one
// ConnectionPoint per outgoing interface; a host connects an event sink
// with AtlAdvise (or an EventSink) and disconnects it with AtlUnadvise.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/com/automation.h"

struct IConnectionPointContainer;
struct IEnumConnections;
struct IEnumConnectionPoints;

struct IConnectionPoint : IUnknown {
  static constexpr IID kIid = lw::com::make_guid("B196B286-BAB4-101A-B69C-00AA00341D07");
  virtual HRESULT GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  // Holds the sink (queried for the outgoing interface; CONNECT_E_CANNOTCONNECT
  // when it does not have it) and returns a cookie for Unadvise.
  virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
  // CONNECT_E_NOCONNECTION for an unknown cookie.
  virtual HRESULT Unadvise(DWORD cookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections** connections) = 0;

 protected:
  ~IConnectionPoint() = default;
};

struct IConnectionPointContainer : IUnknown {
  static constexpr IID kIid = lw::com::make_guid("B196B284-BAB4-101A-B69C-00AA00341D07");
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
  // CONNECT_E_NOCONNECTION when the container has no point for iid.
  virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

inline constexpr IID IID_IConnectionPoint = IConnectionPoint::kIid;
inline constexpr IID IID_IConnectionPointContainer = IConnectionPointContainer::kIid;

// Connects sink to the container's connection point for iid.
HRESULT AtlAdvise(IUnknown* container, IUnknown* sink, REFIID iid, DWORD* cookie);
HRESULT AtlUnadvise(IUnknown* container, REFIID iid, DWORD cookie);

namespace lw::com {

// A connection point for one outgoing interface, held as a member of the
// object that sources the events. Its IUnknown calls go to that object
// (whose lifetime it shares); EnumConnections is not offered.
class ConnectionPoint final : public IConnectionPoint {
 public:
  // owner: the object's controlling IUnknown, which also answers
  // IConnectionPointContainer.
  ConnectionPoint(IUnknown* owner, REFIID iid) : owner_(owner), iid_(iid) {}
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;
  // Releases the sinks still connected.
  ~ConnectionPoint();

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return owner_->AddRef(); }
  ULONG Release() override { return owner_->Release(); }
  HRESULT GetConnectionInterface(IID* iid) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT Unadvise(DWORD cookie) override;
  HRESULT EnumConnections(IEnumConnections** connections) override;

  const IID& iid() const { return iid_; }
  size_t sink_count() const;
  // The connected sinks (each with a reference the caller releases), so
  // that a sink may disconnect while events are fired.
  std::vector<IUnknown*> sinks() const;
  // Invokes dispid as a method on every sink that is an IDispatch; the
  // arguments in natural order. Returns the first failure, or S_OK.
  HRESULT FireDispatch(DISPID dispid, std::vector<VARIANT> args_in_order);

 private:
  IUnknown* owner_;
  IID iid_;
  mutable std::mutex mutex_;
  DWORD next_cookie_ = 1;
  std::vector<std::pair<DWORD, IUnknown*>> sinks_;
};

// An event sink for a host: an IDispatch that hands every event to a
// handler. Connected with Advise, disconnected with Unadvise or when the
// EventSink goes; an event arriving after that reaches nobody.
class EventSink {
 public:
  using Handler = std::function<HRESULT(DISPID dispid, const DISPPARAMS* params, VARIANT* result)>;
  EventSink();
  ~EventSink();
  EventSink(const EventSink&) = delete;
  EventSink& operator=(const EventSink&) = delete;

  // Connects to source's connection point for events_iid; the sink
  // answers QueryInterface for events_iid and IDispatch.
  HRESULT Advise(IUnknown* source, REFIID events_iid, Handler handler);
  // Disconnects (nothing when not connected).
  HRESULT Unadvise();
  bool connected() const { return source_ != nullptr; }

 private:
  class Sink;
  Sink* sink_ = nullptr;
  IUnknown* source_ = nullptr;
  IID events_iid_{};
  DWORD cookie_ = 0;
};

}  // namespace lw::com
