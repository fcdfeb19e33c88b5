// A progress bar drawn as a row (or column) of icons on a coloured
// background; it takes over a dialog control. The progress dialog shows one
// while a document converts.
#pragma once

#include <vector>

#include "platform/ui/cwnd.h"

class CIconProgressBar : public CWnd {
 public:
  CIconProgressBar() = default;

  static const CRuntimeClass* ThisClass();
  const CRuntimeClass* GetRuntimeClass() const override { return ThisClass(); }
  static const lw::ui::MessageMap& ClassMessageMap();
  const lw::ui::MessageMap* GetMessageMap() const override { return &ClassMessageMap(); }

  // Takes over the parent's control `id` and lays the icons out: a row
  // centred along the control, or a column filled from the bottom up when
  // the control is not wider than high.
  BOOL Create(UINT id, CWnd* parent, UINT icon_id, int spacing, COLORREF background, int wave);
  void SetRange(int lower, int upper);
  void SetRange(short lower, short upper) { SetRange(static_cast<int>(lower), static_cast<int>(upper)); }
  // Returns the previous position.
  int SetPos(int pos);

  CBrush m_brBack;
  HICON m_hStepIcon = nullptr;
  int m_nSpacing = 1;
  BOOL m_bVertical = FALSE;
  int m_nCount = 0;
  int m_nVisible = 0;
  int m_nLower = 0;
  int m_nUpper = 100;
  int m_nPos = 0;
  int m_nIconLength = 0;
  int m_nIconBreadth = 0;
  int m_nLength = 0;
  int m_nBreadth = 0;
  int m_nStart = 0;
  int m_nCross = 0;
  int m_nWave = 0;
  std::vector<HICON> m_icons;

 protected:
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);

 private:
  void Update();
};
