#include "heightconv/dialogkit/winapp.h"

#include "heightconv/dialogkit/framework_state.h"

namespace heightconv::dialogkit {
namespace {

CWinApp* g_application = nullptr;

}  // namespace
}  // namespace heightconv::dialogkit

CWinApp::CWinApp(LPCTSTR lpszAppName) : m_pszAppName(lpszAppName) {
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

void CWinApp::OnHelp() {}

CWinApp* AfxGetApp() { return heightconv::dialogkit::g_application; }

int AfxWinMain(heightconv::dialogkit::UiBackend& backend,
               const heightconv::dialogkit::ResourceTable& resources) {
    CWinApp* app = AfxGetApp();
    if (app == nullptr) return 1;
    heightconv::dialogkit::ScopedFramework framework(backend, resources);
    // A dialog program ends when InitInstance returns FALSE; a TRUE would ask
    // for a main message loop, which no program here needs.
    app->InitInstance();
    app->m_pMainWnd = nullptr;
    return 0;
}
