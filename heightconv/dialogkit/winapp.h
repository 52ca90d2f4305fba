// The application object and the framework's entry point.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "heightconv/dialogkit/afx_types.h"
#include "heightconv/dialogkit/backend.h"
#include "heightconv/dialogkit/cstring.h"
#include "heightconv/dialogkit/dialog.h"
#include "heightconv/dialogkit/message_map.h"
#include "heightconv/dialogkit/resource_table.h"
#include "heightconv/dialogkit/window.h"

// What the program was started with. ParseParam sees each argument in turn;
// the first that is no flag names the file to open.
class CCommandLineInfo {
  public:
    virtual ~CCommandLineInfo() = default;
    // `pszParam` without the '-' of a flag.
    virtual void ParseParam(const char* pszParam, BOOL bFlag, BOOL bLast);

    CString m_strFileName;
};

class CWinApp : public CCmdTarget {
  public:
    // The one application object registers itself; a program has exactly one.
    explicit CWinApp(LPCTSTR lpszAppName = nullptr);
    ~CWinApp() override;

    // Returns FALSE to end the program without a message loop.
    virtual BOOL InitInstance();

    HICON LoadIcon(UINT nIDResource) const;

    // The arguments after the program's name, as AfxWinMain was given them.
    void SetCommandLineArguments(std::vector<std::string> arguments);
    void ParseCommandLine(CCommandLineInfo& rCmdInfo) const;

    // Settings kept between runs, per program. A value that is missing or
    // cannot be read gives the default.
    CString GetProfileString(LPCTSTR lpszSection, LPCTSTR lpszEntry,
                             LPCTSTR lpszDefault = nullptr) const;
    BOOL WriteProfileString(LPCTSTR lpszSection, LPCTSTR lpszEntry, LPCTSTR lpszValue) const;

    // The help command (F1): shows the program's help, see ShowHelp.
    afx_msg void OnHelp();
    // What help shows; nothing unless the program says.
    virtual void ShowHelp() {}

    // The busy pointer over the program's windows, which take no input
    // (neither clicks and keys nor dropped files) until the matching
    // EndWaitCursor; pairs nest.
    void BeginWaitCursor();
    void EndWaitCursor();

    CWnd* m_pMainWnd = nullptr;
    LPCTSTR m_pszAppName;

  protected:
    // Every backend draws its controls in its own style; there is nothing to
    // switch on, and InitInstance may call it as the framework's programs do.
    BOOL Enable3dControls() { return TRUE; }

  private:
    std::vector<std::string> m_arguments;
    int m_waitCursorCount = 0;
    std::unique_ptr<heightconv::dialogkit::DropsRefusedWhileModal> m_busyDropsRefused;
};

// The busy pointer for as long as it lives, for work that runs on the
// user-interface thread.
class CWaitCursor {
  public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

CWinApp* AfxGetApp();

// No backend hosts embedded controls, so there is nothing to enable; a
// program may call it as the framework's programs do.
inline void AfxEnableControlContainer() {}

namespace heightconv::dialogkit {

// The local path that a "file:" URI names, as the window system reads it;
// false for any other text.
bool LocalPathOfUri(const std::string& uri, std::string& path);

}  // namespace heightconv::dialogkit

// Runs the program's application object on `backend` with the arguments of
// `main` (those the window system took already removed); returns the exit
// status.
int AfxWinMain(heightconv::dialogkit::UiBackend& backend,
               const heightconv::dialogkit::ResourceTable& resources, int argc = 0,
               char** argv = nullptr);
