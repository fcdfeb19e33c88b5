// The wizard: one modal dialog that shows one page at a time in the area of
// its placeholder control, with Back, Next, Finish and Cancel buttons. Each
// page is a modeless child dialog made from its own template the first
// time it is shown and kept (hidden) while another page is shown; a page's
// virtual operations veto leaving, choose where Back and Next go and take
// part in Finish and Cancel.
#pragma once

#include <vector>

#include "platform/ui/dialog.h"

class CWizardPage;

class CWizardDlg : public CDialog {
 public:
  CWizardDlg(UINT template_id, CWnd* parent = nullptr);

  static const CRuntimeClass* ThisClass();
  const CRuntimeClass* GetRuntimeClass() const override { return ThisClass(); }
  static const lw::ui::MessageMap& ClassMessageMap();
  const lw::ui::MessageMap* GetMessageMap() const override { return &ClassMessageMap(); }

  BOOL OnInitDialog() override;
  // Every created page must accept (OnQueryCancel), then the dialog ends
  // with IDCANCEL.
  void OnCancel() override;

  // Appends a page (not owned) and gives it its ID.
  void AddPage(CWizardPage* page, UINT id);
  void SetPlaceholderId(UINT id) { m_nPlaceholderId = id; }
  CWizardPage* GetFirstPage() const;
  CWizardPage* GetLastPage() const;
  CWizardPage* GetActivePage() const;
  CWizardPage* FindPageById(UINT id) const;

  BOOL ActivatePage(CWizardPage* page);
  BOOL DeactivatePage();
  BOOL DestroyPage(CWizardPage* page);
  BOOL ShowFirstPage();
  BOOL ShowLastPage();

  // The wizard's buttons (nothing happens when a button does not exist).
  void EnableBack(BOOL enable);
  void ShowFinish(BOOL show);
  // Enables and shows, or disables and hides, Next.
  void EnableNext(BOOL enable);
  void SetNextText(LPCSTR text);

 protected:
  void OnDestroy();
  void OnWizardFinish();
  void OnWizardBack();
  void OnWizardNext();
  void OnPaint();

  std::vector<CWizardPage*> m_pages;
  UINT m_nPlaceholderId = 0;

 private:
  // The placeholder's rectangle in the wizard's client coordinates.
  bool PlaceholderRect(RECT* rc) const;
};

class CWizardPage : public CDialog {
 public:
  CWizardPage(UINT template_id, CWnd* parent = nullptr);

  static const CRuntimeClass* ThisClass();
  const CRuntimeClass* GetRuntimeClass() const override { return ThisClass(); }

  void DoDataExchange(CDataExchange* dx) override;
  // The base initialisation, then the wizard's font (the parent's).
  BOOL OnInitDialog() override;
  // Empty: a cancel command inside a page never closes the page.
  void OnCancel() override {}

  // Once, right after the page's window is made; FALSE stops the activation.
  virtual BOOL OnPageCreate() { return TRUE; }
  // Before the page's window is destroyed.
  virtual void OnPageDestroy() {}
  // FALSE keeps the page shown (vetoes leaving, Finish and destruction).
  virtual BOOL OnKillActive() { return TRUE; }
  virtual void OnSetActive();
  // FALSE vetoes Cancel.
  virtual BOOL OnQueryCancel() { return TRUE; }
  // -1 stays, 0 goes to the previous (next) page in order, any other value
  // to the page with that ID (staying when there is none).
  virtual int OnWizardBack() { return 0; }
  virtual int OnWizardNext() { return 0; }
  // FALSE vetoes Finish.
  virtual BOOL OnWizardFinish() { return TRUE; }
  virtual void OnPageActivated() {}

  CWizardDlg* m_pWizard = nullptr;
  BOOL m_bCreated = FALSE;
  BOOL m_bActive = FALSE;
  UINT m_nPageId;
};
