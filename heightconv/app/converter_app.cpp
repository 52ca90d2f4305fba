#include "heightconv/app/converter_app.h"

#include "heightconv/app/about_dlg.h"
#include "heightconv/app/converter_dlg.h"

BEGIN_MESSAGE_MAP(CConverterApp, CWinApp)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

// Defined in this order in one file so the application object exists before
// the strings, and the strings go first at exit.
CConverterApp theApp;
CString g_sourceTitle;

BOOL CConverterApp::InitInstance() {
    AfxEnableControlContainer();
    Enable3dControls();

    CCommandLineInfo commandLine;
    ParseCommandLine(commandLine);

    CConverterDlg dlg;
    dlg.SetInitialSource(commandLine.m_strFileName);
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}

void CConverterApp::ShowHelp() {
    // F1 inside the About box asks for help again: one box is enough.
    static bool showing = false;
    if (showing) return;
    showing = true;
    CAboutDlg about;
    about.DoModal();
    showing = false;
}
