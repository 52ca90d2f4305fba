// The About box, opened from the main dialog's system menu.
#pragma once

#include "dialogkit/afx.h"
#include "resource.h"

class CAboutDlg : public CDialog {
  public:
    CAboutDlg() : CDialog(CAboutDlg::IDD) {}
    ~CAboutDlg() override = default;

    enum { IDD = IDD_ABOUTBOX };

  protected:
    DECLARE_MESSAGE_MAP()
    void DoDataExchange(CDataExchange* pDX) override;
};
