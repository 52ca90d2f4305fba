// Modal dialogs built from a dialog template.
#pragma once

#include <vector>

#include "heightconv/dialogkit/afx_types.h"
#include "heightconv/dialogkit/backend.h"
#include "heightconv/dialogkit/message_map.h"
#include "heightconv/dialogkit/window.h"

class CDialog;

namespace heightconv::dialogkit {

// For as long as it lives, the dialogs on screen refuse dropped files, as a
// window that a modal window disables does; they take them again after.
// Made around every modal run, so a drop can never change a dialog while a
// handler of it waits for the user.
class DropsRefusedWhileModal {
  public:
    DropsRefusedWhileModal();
    ~DropsRefusedWhileModal();
    DropsRefusedWhileModal(const DropsRefusedWhileModal&) = delete;
    DropsRefusedWhileModal& operator=(const DropsRefusedWhileModal&) = delete;

  private:
    std::vector<CDialog*> m_refused;
};

}  // namespace heightconv::dialogkit

// The context of one data exchange between a dialog and its members.
class CDataExchange {
  public:
    CDataExchange(CDialog* pDlgWnd, BOOL bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
    BOOL m_bSaveAndValidate;
    CDialog* m_pDlgWnd;
};

// Binds `rControl` to control `nIDC` of the dialog being exchanged.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

class CDialog : public CWnd, private heightconv::dialogkit::DialogHost {
  public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Runs the dialog until EndDialog; -1 when it could not be shown.
    virtual INT_PTR DoModal();
    void EndDialog(int nResult);
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // Called by DDX_Control so the dialog can unbind its members when its
    // window goes away.
    void RegisterBoundControl(CWnd& control);

    // Routes a message as the window system delivers it: message map first,
    // then default processing where a handler asks for it.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

  protected:
    DECLARE_MESSAGE_MAP()

    virtual void DoDataExchange(CDataExchange* pDX);
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

  private:
    void AttachWindow(heightconv::dialogkit::DialogWindow* window) override;
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

    UINT m_nIDTemplate;
    std::vector<CWnd*> m_boundControls;
};
