// The common open and save dialogs.
#pragma once

#include <string>
#include <vector>

#include "heightconv/dialogkit/afx_types.h"
#include "heightconv/dialogkit/backend.h"
#include "heightconv/dialogkit/cstring.h"
#include "heightconv/dialogkit/window.h"
#include "heightconv/system/path_rules.h"

class CFileDialog {
  public:
    CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = nullptr, LPCTSTR lpszFileName = nullptr,
                DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                LPCTSTR lpszFilter = nullptr, CWnd* pParentWnd = nullptr);

    // IDOK with a chosen path, IDCANCEL otherwise.
    INT_PTR DoModal();

    CString GetPathName() const { return CString(m_path); }
    CString GetFileName() const;
    // The file name without its extension.
    CString GetFileTitle() const;

    // Shows `source`'s thumbnail of the file under the cursor, where the
    // window system's dialog has room for one.
    void EnablePreview(heightconv::dialogkit::FilePreviewSource source);

    const heightconv::dialogkit::FileDialogRequest& Request() const { return m_request; }

    // The fields of the system's dialog record that callers set before
    // DoModal; a folder that does not exist is ignored.
    struct OpenFileNameFields {
        LPCTSTR lpstrInitialDir = nullptr;
    } m_ofn;

  private:
    heightconv::dialogkit::FileDialogRequest m_request;
    std::string m_path;
};

namespace heightconv::dialogkit {

// "Text (*.a;*.b)|*.a;*.b|...||" as description and pattern pairs.
std::vector<FileFilter> ParseFileFilter(const char* filter);

// The path rules of the converter's file layer, which the dialogs follow.
using system::FileNameOf;
using system::FileTitleOf;
using system::FolderOf;

}  // namespace heightconv::dialogkit
