// An owner-drawn push button with a small picture, its caption and, at its
// right edge, a separator and a down arrow. Once items are in its menu, a
// click anywhere on it drops the menu below it, and the chosen command goes
// to the menu's target window. It takes over a dialog's button whose
// template style is BS_OWNERDRAW.
#pragma once

#include "platform/ui/image_list.h"
#include "platform/ui/menu.h"

class CImageMenuButton : public CButton {
 public:
  // Layout, in pixels.
  static constexpr int kArrowWidth = 16;
  static constexpr int kPictureX = 6;
  static constexpr int kPictureY = 3;
  static constexpr int kDisabledPictureY = 6;
  static constexpr int kCaptionGap = 2;

  CImageMenuButton();
  ~CImageMenuButton() override;

  static const CRuntimeClass* ThisClass();
  const CRuntimeClass* GetRuntimeClass() const override { return ThisClass(); }
  static const lw::ui::MessageMap& ClassMessageMap();
  const lw::ui::MessageMap* GetMessageMap() const override { return &ClassMessageMap(); }

  // Loads the bitmap resource (one image, `mask` transparent) and its
  // monochrome copy for the disabled look.
  BOOL SetPicture(UINT bitmap_id, COLORREF mask);
  void AddMenuItem(UINT id, LPCSTR text, UINT flags);
  void SetMenuTarget(CWnd* target) { m_pMenuTarget = target; }
  void DrawItem(LPDRAWITEMSTRUCT dis) override;

  CMenu m_menu;
  CBitmap m_bitmap;
  CImageList m_images;
  BOOL m_bPressed = FALSE;
  BOOL m_bMenuShown = FALSE;
  BOOL m_bHasMenu = FALSE;
  BOOL m_bHasImage = FALSE;
  BITMAP m_bm{};
  CWnd* m_pMenuTarget = nullptr;
  COLORREF m_crMask = 0;
  HBITMAP m_hbmDisabled = nullptr;

 protected:
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnSetFocus(CWnd* old);
  void OnKillFocus(CWnd* next);
  void OnSysColorChange();
};
