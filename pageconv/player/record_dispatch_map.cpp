/*
 * Walks the chain of record maps twice, once to find the highest id and once to fill an array
 * indexed by id, which dispatch then reads. BuildDispatchTable has to run first: without the
 * array, FindEntry returns null and each id ends in OnUnhandledRecord.
 */
#include "pageconv/player/record_dispatch_map.h"

namespace {
const RECORDMAP_ENTRY kRootEntries[] = {RecordMapTerminator()};
}  // namespace

const RECORDMAP CRecordDispatchMap::recordMap = {nullptr, kRootEntries};

CRecordDispatchMap::~CRecordDispatchMap() { delete[] m_pDispatchTable; }

UINT CRecordDispatchMap::OnUnhandledRecord(UINT) { return 4; }

UINT CRecordDispatchMap::GetRecordSize() { return 0; }

const RECORDMAP* CRecordDispatchMap::GetRecordMap() const { return &recordMap; }

int CRecordDispatchMap::BuildDispatchTable() {
  if (m_pDispatchTable) return 0;
  int size = 0;
  for (const RECORDMAP* map = GetRecordMap(); map; map = map->pBaseMap) {
    for (const RECORDMAP_ENTRY* e = map->pEntries; e->nId != kRecordMapEnd; ++e) {
      const int id = static_cast<int>(e->nId);
      if (id > size) size = id;
    }
  }
  if (size == 0) return 0;
  // Ids index the array directly, so a highest id of 122 needs 123 slots; slot 0 stays empty.
  ++size;
  // The trailing parentheses null the slots, which marks ids without an entry.
  m_pDispatchTable = new const RECORDMAP_ENTRY*[static_cast<size_t>(size)]();
  m_nDispatchSize = size;
  // Starts at the most derived map, and the first entry to take a slot keeps it, so a derived
  // class's entry wins over its base's.
  for (const RECORDMAP* map = GetRecordMap(); map; map = map->pBaseMap) {
    for (const RECORDMAP_ENTRY* e = map->pEntries; e->nId != kRecordMapEnd; ++e) {
      const int id = static_cast<int>(e->nId);
      // Ids that are negative as signed values never got a slot.
      if (id >= 1 && id < size && !m_pDispatchTable[id]) m_pDispatchTable[id] = e;
    }
  }
  return 0;
}

const RECORDMAP_ENTRY* CRecordDispatchMap::FindEntry(int id) const {
  if (id < 1 || id >= m_nDispatchSize || !m_pDispatchTable) return nullptr;
  return m_pDispatchTable[id];
}

UINT CRecordDispatchMap::DispatchRecord(UINT id) {
  const RECORDMAP_ENTRY* e = FindEntry(static_cast<int>(id));
  if (e && e->pfnHandler) {
    auto* target = reinterpret_cast<CRecordDispatchMap*>(reinterpret_cast<char*>(this) + e->nThisAdjust);
    return (target->*(e->pfnHandler))();
  }
  return OnUnhandledRecord(id);
}
