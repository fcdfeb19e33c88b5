// A colour-picker button: it takes over a dialog's push button, shows the
// chosen colour as a swatch and, when clicked, drops a grid of colours with
// an "Automatic" entry (CLR_DEFAULT) and a custom colour from the toolkit's
// colour dialog. Its clicks need no handling by the dialog.
#pragma once

#include "platform/ui/cwnd.h"

class CColourPicker : public CButton {
 public:
  CColourPicker();
  static const CRuntimeClass* ThisClass();
  const CRuntimeClass* GetRuntimeClass() const override { return ThisClass(); }

  COLORREF GetColour() const { return colour_; }
  void SetColour(COLORREF colour);
  void SetDefaultText(LPCSTR text) { default_text_ = text ? text : ""; }
  void SetCustomText(LPCSTR text) { custom_text_ = text ? text : ""; }
  // What "Automatic" shows in the swatch.
  void SetDefaultColour(COLORREF colour) { default_colour_ = colour; }

  void DrawItem(LPDRAWITEMSTRUCT dis) override;

  // The colours of the grid, row by row.
  static const COLORREF* GridColours(int* count);

 protected:
  void PreSubclassWindow() override;
  BOOL OnChildNotify(UINT message, WPARAM wp, LPARAM lp, LRESULT* result) override;

 private:
  // Drops the grid below the button; the choice, or nothing.
  void Choose();
  COLORREF colour_ = CLR_DEFAULT;
  COLORREF default_colour_;
  CString default_text_ = "Automatic";
  CString custom_text_ = "More Colours...";
};
