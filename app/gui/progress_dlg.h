// The progress dialog of a conversion, on the GUI thread: a status line
// that follows the driver's progress text, an animated bar, and Stop, which
// becomes Close once the conversion is complete. It shows one progress
// session (app/core/progress.h) and closes itself when the session's
// completion event is signalled. Esc and the close box do nothing until the
// conversion has finished.
#pragma once

#include <memory>

#include "app/core/progress.h"
#include "app/gui/icon_progress_bar.h"
#include "app/gui/styled_label.h"
#include "platform/ui/dialog.h"

class CProgressDlg : public CDialog {
 public:
  explicit CProgressDlg(std::shared_ptr<cWaitDlgThread> session, CWnd* parent = nullptr);

  static const lw::ui::MessageMap& ClassMessageMap();
  const lw::ui::MessageMap* GetMessageMap() const override { return &ClassMessageMap(); }

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  CStyledLabel m_lnkInfo;
  CString m_strText;
  CIconProgressBar m_progress;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnTimer(UINT_PTR id);
  void OnStop();
  void OnInfo() {}

 private:
  void ShowTick(const ProgressTickView& view);

  std::shared_ptr<cWaitDlgThread> m_pThread;
};
