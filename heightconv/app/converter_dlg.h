// The converter's main dialog: pick a RAW heightmap, give the crop size,
// convert to TGA; every outcome shows in the status line.
#pragma once

#include "heightconv/dialogkit/afx.h"
#include "heightconv/resources/resource.h"

class CConverterDlg : public CDialog {
  public:
    explicit CConverterDlg(CWnd* pParent = nullptr);
    ~CConverterDlg() override = default;

    // A source to take at start, as if Browse had picked it (the file named
    // on the command line); empty for none.
    void SetInitialSource(const CString& path) { m_initialSource = path; }

    enum { IDD = IDD_ORLIVAN_DIALOG };

  protected:
    DECLARE_MESSAGE_MAP()

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HICON OnQueryDragIcon();
    afx_msg void OnBrowse();
    afx_msg void OnConvert();
    afx_msg void OnDropFiles(const heightconv::dialogkit::DroppedFiles& files);

  private:
    CStatic m_statusLine;
    CEdit m_heightEdit;
    CEdit m_widthEdit;
    CEdit m_sourceEdit;
    HICON m_icon;
    CString m_initialSource;

    // What a confirmed Browse does with the chosen file.
    void SelectSource(const CString& path, const CString& title);
    void SetStatus(const CString& text);
};
