// The application object and the framework's entry point.
#pragma once

#include "heightconv/dialogkit/afx_types.h"
#include "heightconv/dialogkit/backend.h"
#include "heightconv/dialogkit/message_map.h"
#include "heightconv/dialogkit/resource_table.h"
#include "heightconv/dialogkit/window.h"

class CWinApp : public CCmdTarget {
  public:
    // The one application object registers itself; a program has exactly one.
    explicit CWinApp(LPCTSTR lpszAppName = nullptr);
    ~CWinApp() override;

    // Returns FALSE to end the program without a message loop.
    virtual BOOL InitInstance();

    HICON LoadIcon(UINT nIDResource) const;

    // There is no help content; the command is accepted and ignored.
    afx_msg void OnHelp();

    CWnd* m_pMainWnd = nullptr;
    LPCTSTR m_pszAppName;

  protected:
    // Kept for the framework's calling pattern; nothing to do here.
    BOOL Enable3dControls() { return TRUE; }
};

CWinApp* AfxGetApp();

// Kept for the framework's calling pattern; nothing to do here.
inline void AfxEnableControlContainer() {}

// Runs the program's application object on `backend`; returns the exit status.
int AfxWinMain(dialogkit::UiBackend& backend, const dialogkit::ResourceTable& resources);
