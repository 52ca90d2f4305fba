// The About box, opened from the main dialog's system menu.
#pragma once

#include "heightconv/dialogkit/afx.h"
#include "heightconv/resources/resource.h"

class CAboutDlg : public CDialog {
  public:
    CAboutDlg() : CDialog(CAboutDlg::IDD) {}
    ~CAboutDlg() override = default;

    enum { IDD = IDD_ABOUTBOX };

  protected:
    DECLARE_MESSAGE_MAP()
    void DoDataExchange(CDataExchange* pDX) override;
};
