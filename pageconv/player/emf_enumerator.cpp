/*
 * Walks an enhanced metafile with EnumEnhMetaFile and turns each callback into calls on virtual
 * methods. Play sets up the state, EnumProc recovers the object from the callback's data, and
 * ProcessRecord stores the current record and handle table before it runs the before, dispatch and
 * after steps. A nonzero result from one of these steps ends the enumeration. The handlers find
 * their record through these shared members.
 */
#include "pageconv/player/emf_enumerator.h"

#include "platform/gdi/gdi.h"
#include "platform/metafile/enh_metafile.h"

namespace {
const RECORDMAP_ENTRY kEnumeratorEntries[] = {
    RecordMapEntry(EMR_HEADER, &CEmfEnumerator::OnHeader),
    RecordMapTerminator(),
};
}  // namespace

const RECORDMAP CEmfEnumerator::recordMap = {&CRecordDispatchMap::recordMap, kEnumeratorEntries};

const RECORDMAP* CEmfEnumerator::GetRecordMap() const { return &recordMap; }

UINT CEmfEnumerator::OnUnhandledRecord(UINT) {
  PlayOnReferenceDC();
  return 0;
}

UINT CEmfEnumerator::GetRecordSize() { return m_pRecord ? m_pRecord->nSize : 0; }

void CEmfEnumerator::PlayOnReferenceDC() {
  if (m_pRecord && m_hRefDC) PlayEnhMetaFileRecord(m_hRefDC, m_pHandleTable, m_pRecord, m_nHandles);
}

HGDIOBJ CEmfEnumerator::ObjectFromIndex(DWORD ih) const {
  // The stock test comes first, because an index with the high bit set would fail the range check
  // below.
  if (ih & ENHMETA_STOCK_OBJECT) return GetStockObject(static_cast<int>(ih & ~ENHMETA_STOCK_OBJECT));
  if (!m_pHandleTable || ih >= m_nHandles) return nullptr;
  return m_pHandleTable->objectHandle[ih];
}

UINT CEmfEnumerator::OnBeginPlay(HDC hdc, LPARAM callerValue, const RECT* rect) {
  BuildDispatchTable();
  m_hRefDC = hdc;
  m_callerValue = callerValue;
  m_pRect = rect;
  m_pHandleTable = nullptr;
  m_nHandles = 0;
  m_pRecord = nullptr;
  m_nRecords = 0;
  m_bAbort = FALSE;
  return 0;
}

void CEmfEnumerator::OnEndPlay() {
  if (!m_bAbort && m_pProgress) m_pProgress->OnProgress(m_nRecords);
}

UINT CEmfEnumerator::OnBeforeRecord() {
  if (m_bAbort) return 1;
  ++m_nRecords;
  return 0;
}

UINT CEmfEnumerator::OnAfterRecord() {
  if (m_bAbort) return 1;
  // An interval of 100 reports at records 100, 200 and so on; the zero test must stand before the
  // modulo.
  if (m_pProgress && m_nProgressInterval != 0 && m_nRecords % m_nProgressInterval == 0 &&
      m_pProgress->OnProgress(m_nRecords) == 0)
    return 1;
  return 0;
}

UINT CEmfEnumerator::OnHeader() {
  // nHandles follows nRecords, so this size is just enough for the one field read here.
  if (m_pProgress && m_pRecord && m_pRecord->nSize >= offsetof(ENHMETAHEADER, nHandles)) {
    const auto* header = reinterpret_cast<const ENHMETAHEADER*>(m_pRecord);
    if (m_pProgress->OnStart(static_cast<int>(header->nRecords)) == 0) return 1;
  }
  return 0;
}

UINT CEmfEnumerator::Play(HDC hdc, HENHMETAFILE emf, LPARAM callerValue, const RECT* rect) {
  const UINT r = OnBeginPlay(hdc, callerValue, rect);
  if (r != 0) return r;
  ENHMETAHEADER header{};
  if (GetEnhMetaFileHeader(emf, sizeof(header), &header) == 0) return kPlayBadHeader;
  // This must be set before the first callback: ObjectFromIndex and PlayOnReferenceDC rely on it,
  // and EnumProc ignores the count passed to it.
  m_nHandles = header.nHandles;
  const BOOL ok = EnumEnhMetaFile(m_hRefDC, emf, &CEmfEnumerator::EnumProc, this, rect);
  OnEndPlay();
  if (!ok) {
    m_nStatus = kPlayEnumFailed;
    return kPlayEnumFailed;
  }
  return kPlayOk;
}

int CEmfEnumerator::EnumProc(HDC, HANDLETABLE* table, const ENHMETARECORD* record, int, LPARAM data) {
  auto* self = reinterpret_cast<CEmfEnumerator*>(data);
  const UINT r = self->ProcessRecord(record, table);
  if (r != 0) {
    self->m_nStatus = r;
    return 0;
  }
  return 1;
}

UINT CEmfEnumerator::ProcessRecord(const ENHMETARECORD* record, HANDLETABLE* table) {
  if (m_bAbort) return 1;
  m_pRecord = record;
  m_pHandleTable = table;
  UINT r = OnBeforeRecord();
  if (r != 0) return r;
  r = DispatchRecord(record->iType);
  if (r != 0) return r;
  return OnAfterRecord();
}
