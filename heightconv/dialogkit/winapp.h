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
    // Every backend draws its controls in its own style; there is nothing to
    // switch on, and InitInstance may call it as the framework's programs do.
    BOOL Enable3dControls() { return TRUE; }
};

CWinApp* AfxGetApp();

// No backend hosts embedded controls, so there is nothing to enable; a
// program may call it as the framework's programs do.
inline void AfxEnableControlContainer() {}

// Runs the program's application object on `backend`; returns the exit status.
int AfxWinMain(heightconv::dialogkit::UiBackend& backend,
               const heightconv::dialogkit::ResourceTable& resources);
