// Enumerates the records of one enhanced metafile on a reference device
// context and routes each record by its type through the dispatch map.
#pragma once

#include "pageconv/player/record_dispatch_map.h"
#include "platform/gdi/gdi_types.h"
#include "platform/metafile/emf_records.h"

// Told how far a playback has come; returning 0 stops it.
class IPlayProgress {
 public:
  virtual ~IPlayProgress() = default;
  virtual int OnProgress(int recordsDone) = 0;
  virtual int OnStart(int totalRecords) = 0;
};

// Playback status codes.
inline constexpr UINT kPlayOk = 0;
inline constexpr UINT kPlayBadHeader = 3;
inline constexpr UINT kPlayNoHandler = 4;
inline constexpr UINT kPlayEnumFailed = 5;
inline constexpr UINT kPlayNoSink = 17;

class CEmfEnumerator : public CRecordDispatchMap {
 public:
  CEmfEnumerator() = default;
  ~CEmfEnumerator() override = default;

  // Plays the reference record on the reference device context and goes on.
  UINT OnUnhandledRecord(UINT id) override;
  // nSize of the record being processed, 0 when there is none.
  UINT GetRecordSize() override;
  const RECORDMAP* GetRecordMap() const override;

  virtual UINT OnBeginPlay(HDC hdc, LPARAM callerValue, const RECT* rect);
  virtual void OnEndPlay();
  virtual UINT OnBeforeRecord();
  virtual UINT OnAfterRecord();
  virtual UINT OnHeader();

  // One playback of the metafile with hdc as reference device context; the
  // rectangle receives the metafile's frame. Returns a status code.
  UINT Play(HDC hdc, HENHMETAFILE emf, LPARAM callerValue, const RECT* rect);
  // Plays the current record on the reference device context.
  void PlayOnReferenceDC();

  IPlayProgress* m_pProgress = nullptr;
  const ENHMETARECORD* m_pRecord = nullptr;
  HDC m_hRefDC = nullptr;
  HANDLETABLE* m_pHandleTable = nullptr;
  UINT m_nHandles = 0;
  BOOL m_bAbort = FALSE;
  int m_nRecords = 0;
  int m_nProgressInterval = 0;
  UINT m_nStatus = 0;
  LPARAM m_callerValue = 0;
  const RECT* m_pRect = nullptr;

 protected:
  static const RECORDMAP recordMap;

  // The handle of table slot ih, or the stock object when the high bit is
  // set; null for a slot outside the table.
  HGDIOBJ ObjectFromIndex(DWORD ih) const;

 private:
  static int EnumProc(HDC hdc, HANDLETABLE* table, const ENHMETARECORD* record, int handles, LPARAM data);
  UINT ProcessRecord(const ENHMETARECORD* record, HANDLETABLE* table);
};
