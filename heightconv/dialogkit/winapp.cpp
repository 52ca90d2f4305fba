/*
 * Holds the application object and the start-up path of a dialog program. The first CWinApp
 * constructed registers itself, AfxGetApp hands it out, and AfxWinMain gives it the command line,
 * sets up the framework with backend and resources, and runs InitInstance. Icons, the busy state,
 * profile strings and URI paths go to the current backend; without one, the lookups give a null,
 * default or false result and the busy state is only counted.
 */
#include "heightconv/dialogkit/winapp.h"

#include "heightconv/dialogkit/framework_state.h"

namespace heightconv::dialogkit {
namespace {

// Not owned: the object must stay alive by itself, and its destructor clears this pointer.
CWinApp* g_application = nullptr;

}  // namespace
}  // namespace heightconv::dialogkit

CWinApp::CWinApp(LPCTSTR lpszAppName) : m_pszAppName(lpszAppName) {
    // A further CWinApp made while the first is alive is not registered, and its destructor
    // therefore leaves the pointer alone.
    if (heightconv::dialogkit::g_application == nullptr)
        heightconv::dialogkit::g_application = this;
}

CWinApp::~CWinApp() {
    if (heightconv::dialogkit::g_application == this)
        heightconv::dialogkit::g_application = nullptr;
}

BOOL CWinApp::InitInstance() { return FALSE; }

HICON CWinApp::LoadIcon(UINT nIDResource) const {
    heightconv::dialogkit::UiBackend* backend = heightconv::dialogkit::CurrentBackend();
    return backend ? backend->LoadIcon(static_cast<int>(nIDResource)) : nullptr;
}

void CWinApp::OnHelp() { ShowHelp(); }

void CWinApp::BeginWaitCursor() {
    // Only the outermost wait acts. With two nested waits the count goes 1, 2, 1, 0:
    // ShowBusy(true) comes at the first step and ShowBusy(false) at the last.
    if (m_waitCursorCount++ > 0) return;
    m_busyDropsRefused = std::make_unique<heightconv::dialogkit::DropsRefusedWhileModal>();
    if (heightconv::dialogkit::UiBackend* backend = heightconv::dialogkit::CurrentBackend())
        backend->ShowBusy(true);
}

void CWinApp::EndWaitCursor() {
    // The zero test comes first, so an unmatched call leaves the count at 0 instead of taking it
    // below.
    if (m_waitCursorCount == 0 || --m_waitCursorCount > 0) return;
    if (heightconv::dialogkit::UiBackend* backend = heightconv::dialogkit::CurrentBackend())
        backend->ShowBusy(false);
    m_busyDropsRefused.reset();
}

CWaitCursor::CWaitCursor() {
    if (CWinApp* app = AfxGetApp()) app->BeginWaitCursor();
}

CWaitCursor::~CWaitCursor() {
    if (CWinApp* app = AfxGetApp()) app->EndWaitCursor();
}

void CCommandLineInfo::ParseParam(const char* pszParam, BOOL bFlag, BOOL /*bLast*/) {
    // The first non-empty plain argument becomes the file name; later ones and all flags are
    // ignored.
    if (!bFlag && m_strFileName.IsEmpty()) m_strFileName = pszParam;
}

void CWinApp::SetCommandLineArguments(std::vector<std::string> arguments) {
    m_arguments = std::move(arguments);
}

void CWinApp::ParseCommandLine(CCommandLineInfo& rCmdInfo) const {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < m_arguments.size(); ++i) {
        const std::string& argument = m_arguments[i];
        const BOOL last = i + 1 == m_arguments.size() ? TRUE : FALSE;
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        // "-" alone is a name, as it is for most programs.
        const bool flag = !optionsEnded && argument.size() > 1 && argument[0] == '-';
        // A flag loses one leading dash: "-x" arrives as "x" with TRUE. After "--" the same
        // argument arrives whole, as a name.
        rCmdInfo.ParseParam(argument.c_str() + (flag ? 1 : 0), flag ? TRUE : FALSE, last);
    }
}

CString CWinApp::GetProfileString(LPCTSTR lpszSection, LPCTSTR lpszEntry,
                                  LPCTSTR lpszDefault) const {
    heightconv::dialogkit::UiBackend* backend = heightconv::dialogkit::CurrentBackend();
    std::string value;
    // The null tests must precede the call, since a std::string cannot be made from a null
    // pointer. A missing application name is passed as an empty one.
    if (backend == nullptr || lpszSection == nullptr || lpszEntry == nullptr ||
        !backend->ReadProfileString(m_pszAppName ? m_pszAppName : "", lpszSection, lpszEntry,
                                    value)) {
        return CString(lpszDefault);
    }
    return CString(std::move(value));
}

BOOL CWinApp::WriteProfileString(LPCTSTR lpszSection, LPCTSTR lpszEntry, LPCTSTR lpszValue) const {
    heightconv::dialogkit::UiBackend* backend = heightconv::dialogkit::CurrentBackend();
    if (backend == nullptr || lpszSection == nullptr || lpszEntry == nullptr ||
        lpszValue == nullptr) {
        return FALSE;
    }
    return backend->WriteProfileString(m_pszAppName ? m_pszAppName : "", lpszSection, lpszEntry,
                                       lpszValue)
               ? TRUE
               : FALSE;
}

namespace heightconv::dialogkit {

bool LocalPathOfUri(const std::string& uri, std::string& path) {
    UiBackend* backend = CurrentBackend();
    return backend != nullptr && backend->LocalPathOfUri(uri, path);
}

}  // namespace heightconv::dialogkit

CWinApp* AfxGetApp() { return heightconv::dialogkit::g_application; }

int AfxWinMain(heightconv::dialogkit::UiBackend& backend,
               const heightconv::dialogkit::ResourceTable& resources, int argc, char** argv) {
    CWinApp* app = AfxGetApp();
    // The application object has to be constructed before this runs, usually as a global of the
    // program.
    if (app == nullptr) return 1;
    std::vector<std::string> arguments;
    // Element 0 is the program's own name by convention, so the arguments start at 1.
    for (int i = 1; i < argc && argv != nullptr && argv[i] != nullptr; ++i) {
        arguments.emplace_back(argv[i]);
    }
    app->SetCommandLineArguments(std::move(arguments));
    // As a local it outlives the InitInstance call below, so dialogs run from there still have the
    // framework.
    heightconv::dialogkit::ScopedFramework framework(backend, resources);
    // A dialog program ends when InitInstance returns FALSE; a TRUE would ask
    // for a main message loop, which no program here needs.
    app->InitInstance();
    app->m_pMainWnd = nullptr;
    return 0;
}
