// Table-driven routing of numeric record ids to member handlers. Each class
// of a hierarchy declares a static entry array and a map that links to its
// base class's map; an object flattens the chain once into an array indexed
// by id. Ids without an entry go to the virtual OnUnhandledRecord.
#pragma once

#include <cstddef>

#include "platform/core/win_types.h"

class CRecordDispatchMap;

// A handler takes no arguments and returns a status. Entries name virtual
// member functions, so the most-derived override runs.
using RECORDMAP_HANDLER = UINT (CRecordDispatchMap::*)();

struct RECORDMAP_ENTRY {
  UINT nId;
  RECORDMAP_HANDLER pfnHandler;
  int nThisAdjust;  // added to the object's address before the call
};

struct RECORDMAP {
  const RECORDMAP* pBaseMap;
  const RECORDMAP_ENTRY* pEntries;
};

inline constexpr UINT kRecordMapEnd = 0xFFFFFFFFu;

// An entry for a member function of a class derived from CRecordDispatchMap.
template <class T>
constexpr RECORDMAP_ENTRY RecordMapEntry(UINT id, UINT (T::*handler)()) {
  return RECORDMAP_ENTRY{id, static_cast<RECORDMAP_HANDLER>(handler), 0};
}
inline constexpr RECORDMAP_ENTRY RecordMapTerminator() { return RECORDMAP_ENTRY{kRecordMapEnd, nullptr, 0}; }

class CRecordDispatchMap {
 public:
  CRecordDispatchMap() = default;
  CRecordDispatchMap(const CRecordDispatchMap&) = delete;
  CRecordDispatchMap& operator=(const CRecordDispatchMap&) = delete;
  virtual ~CRecordDispatchMap();

  virtual UINT OnUnhandledRecord(UINT id);
  virtual UINT GetRecordSize();
  virtual const RECORDMAP* GetRecordMap() const;

  // Builds the flat table the first time; later calls change nothing.
  int BuildDispatchTable();
  // The entry for id, or null.
  const RECORDMAP_ENTRY* FindEntry(int id) const;
  // The handler's status, or OnUnhandledRecord's.
  UINT DispatchRecord(UINT id);

  bool HasDispatchTable() const { return m_pDispatchTable != nullptr; }
  int GetDispatchSize() const { return m_nDispatchSize; }

 protected:
  static const RECORDMAP recordMap;

 private:
  const RECORDMAP_ENTRY** m_pDispatchTable = nullptr;
  int m_nDispatchSize = 0;
};
