/*
 * Draws progress as a run of icons, some of a fixed number of places. Create takes over the
 * control and works out the places, the range and position setters pass through Update to get the
 * number of visible icons, and OnPaint draws that many. Range and position may be set before
 * Create: with no places yet nothing is visible, and Create ends with an Update that applies them.
 */
#include "app/gui/icon_progress_bar.h"

#include <algorithm>

#include "platform/ui/app.h"
#include "platform/ui/resources.h"

const CRuntimeClass* CIconProgressBar::ThisClass() {
  return lw::ui::RuntimeClassOf<CIconProgressBar, CWnd>("CIconProgressBar");
}

const lw::ui::MessageMap& CIconProgressBar::ClassMessageMap() {
  static const lw::ui::MessageMap map(&CWnd::ClassMessageMap(),
                                      {
                                          lw::ui::On<WM_PAINT>(&CIconProgressBar::OnPaint),
                                          lw::ui::On<WM_ERASEBKGND>(&CIconProgressBar::OnEraseBkgnd),
                                      });
  return map;
}

BOOL CIconProgressBar::Create(UINT id, CWnd* parent, UINT icon_id, int spacing, COLORREF background, int wave) {
  if (!SubclassDlgItem(id, parent)) return FALSE;
  m_nSpacing = spacing;
  m_nWave = wave;
  // Any earlier brush is freed first, so that the new one can be attached.
  m_brBack.DeleteObject();
  m_brBack.CreateSolidBrush(background);
  CWinApp* app = AfxGetApp();
  m_hStepIcon = app ? app->LoadIcon(icon_id) : ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(icon_id));

  RECT rc;
  GetClientRect(&rc);
  const int width = rc.right - rc.left, height = rc.bottom - rc.top;
  // A square control counts as vertical. From here on, length runs along the bar and breadth
  // across it, so the sums below serve both directions.
  m_bVertical = width <= height;
  if (m_bVertical) {
    m_nLength = height;
    m_nBreadth = width;
    m_nIconLength = GetSystemMetrics(SM_CYICON);
    m_nIconBreadth = GetSystemMetrics(SM_CXICON);
  } else {
    m_nLength = width;
    m_nBreadth = height;
    m_nIconLength = GetSystemMetrics(SM_CXICON);
    m_nIconBreadth = GetSystemMetrics(SM_CYICON);
  }
  if (m_nSpacing == 0) m_nSpacing = 1;
  // The fewest places (at least one) whose icons reach the far end.
  int n = 1;
  if (m_nLength > m_nIconLength && m_nSpacing > 0) n = std::max(1, (m_nLength - m_nIconLength + m_nSpacing - 1) / m_nSpacing);
  m_nCount = n;
  m_icons.assign(static_cast<size_t>(n), m_hStepIcon);
  const int span = (n - 1) * m_nSpacing + m_nIconLength;
  // Centres the run. With length 200, icon 32 and spacing 20 there are 9 places spanning 192: a
  // row begins at 4, while a column begins at 164 and climbs to 4.
  m_nStart = m_bVertical ? (span + m_nLength) / 2 - m_nIconLength : (m_nLength - span) / 2;
  // Odd places are shifted across by the wave, so it counts as part of the breadth. With breadth
  // 40, icon 32 and wave 4, even icons start at 2 and odd ones at 6, leaving 2 pixels free on both
  // sides.
  m_nCross = (m_nBreadth - m_nIconBreadth - m_nWave) / 2;
  Update();
  return TRUE;
}

void CIconProgressBar::SetRange(int lower, int upper) {
  m_nLower = lower;
  m_nUpper = upper;
  Update();
}

int CIconProgressBar::SetPos(int pos) {
  const int previous = m_nPos;
  m_nPos = pos;
  Update();
  return previous;
}

void CIconProgressBar::Update() {
  // The clamped value is written back, so narrowing the range moves the position for good, and
  // SetPos returns the clamped one.
  int p = std::max(m_nLower, m_nPos);
  if (p > m_nUpper) p = m_nUpper;
  m_nPos = p;
  // An empty or inverted range shows nothing (and divides by nothing).
  if (m_nUpper < m_nLower || m_nCount <= 0) {
    m_nVisible = 0;
  } else if (p == m_nUpper) {
    m_nVisible = m_nCount;
  } else {
    // The added 1 keeps the last icon back until the upper bound. For 0 to 100 and 9 places, one
    // icon stands for about 11.2 steps: position 50 shows 4, 99 shows 8, and 100 takes the branch
    // above and shows 9.
    const float per = static_cast<float>(m_nUpper - m_nLower + 1) / static_cast<float>(m_nCount);
    m_nVisible = static_cast<int>(static_cast<float>(p - m_nLower) / per);
  }
  if (m_hWnd) Invalidate(TRUE);
}

void CIconProgressBar::OnPaint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  // The picture is built in memory and copied in one go, which avoids flicker.
  CDC mem;
  mem.CreateCompatibleDC(&dc);
  CBitmap bitmap;
  bitmap.CreateCompatibleBitmap(&dc, rc.Width(), rc.Height());
  CBitmap* old = mem.SelectObject(&bitmap);
  mem.FillRect(&rc, &m_brBack);
  for (int i = 0; i < m_nVisible && i < m_nCount; ++i) {
    const int along = m_bVertical ? m_nStart - i * m_nSpacing : m_nStart + i * m_nSpacing;
    const int across = m_nCross + ((i % 2) ? m_nWave : 0);
    if (m_bVertical)
      mem.DrawIcon(across, along, m_icons[static_cast<size_t>(i)]);
    else
      mem.DrawIcon(along, across, m_icons[static_cast<size_t>(i)]);
  }
  dc.BitBlt(0, 0, rc.Width(), rc.Height(), &mem, 0, 0, SRCCOPY);
  // The bitmap is destroyed before the memory context, and GDI does not delete a bitmap that is
  // still selected, so the old one goes back first.
  mem.SelectObject(old);
}

// TRUE reports the background as erased; OnPaint covers the whole client area itself.
BOOL CIconProgressBar::OnEraseBkgnd(CDC*) { return TRUE; }
