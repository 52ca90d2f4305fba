/*
 * Joins the dialog classes to the backend. DoModal finds the template and hands the dialog over as
 * the host; the backend then calls AttachWindow with the new window, HandleMessage for its
 * messages, and AttachWindow with null at the end. AttachWindow also keeps the list of open
 * dialogs, from which a new modal run learns which ones beneath it must stop taking drops.
 * UpdateData runs DoDataExchange, in which DDX_Control can bind controls; the dialog detaches them
 * when its window goes.
 */
#include "heightconv/dialogkit/dialog.h"

#include <algorithm>
#include <map>

#include "heightconv/dialogkit/framework_state.h"
#include "heightconv/dialogkit/winapp.h"

namespace heightconv::dialogkit {
namespace {

// The dialogs on screen, outermost first.
std::vector<CDialog*>& OpenDialogs() {
    static std::vector<CDialog*> dialogs;
    return dialogs;
}

// Refusals nest (a modal window during a busy spell, a dialog over a
// dialog): a dialog takes drops again when the last refusal of it ends.
std::map<CDialog*, int>& Refusals() {
    static std::map<CDialog*, int> refusals;
    return refusals;
}

}  // namespace

DropsRefusedWhileModal::DropsRefusedWhileModal() {
    for (CDialog* dialog : OpenDialogs()) {
        DialogWindow* window = dialog->GetBackendWindow();
        if (window == nullptr || !dialog->AcceptsDroppedFiles()) continue;
        // Only the first refusal reaches the window; a nested one just raises the count from 1 to
        // 2.
        if (Refusals()[dialog]++ == 0) window->AcceptDroppedFiles(false);
        m_refused.push_back(dialog);
    }
}

DropsRefusedWhileModal::~DropsRefusedWhileModal() {
    // The dialogs beneath a modal run outlive it.
    for (CDialog* dialog : m_refused) {
        if (--Refusals()[dialog] > 0) continue;
        Refusals().erase(dialog);
        DialogWindow* window = dialog->GetBackendWindow();
        // Asked again, because the window may have gone or the dialog stopped accepting drops
        // since the refusal began.
        if (window != nullptr && dialog->AcceptsDroppedFiles()) window->AcceptDroppedFiles(true);
    }
}

}  // namespace heightconv::dialogkit

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    if (pDX == nullptr || pDX->m_pDlgWnd == nullptr) return;
    CDialog& dialog = *pDX->m_pDlgWnd;
    heightconv::dialogkit::DialogWindow* window = dialog.GetBackendWindow();
    // UpdateData can run repeatedly, so a control already attached to this window is left as it
    // is.
    if (window == nullptr || rControl.GetBackendWindow() == window) return;
    if (!window->HasItem(nIDC)) return;
    rControl.AttachControl(window, nIDC);
    dialog.RegisterBoundControl(rControl);
}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_WM_INITDIALOG()
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* /*pParentWnd*/) : m_nIDTemplate(nIDTemplate) {}

// Takes the dialog off the open list and detaches its controls even if the backend never reported
// the window gone.
CDialog::~CDialog() { AttachWindow(nullptr); }

INT_PTR CDialog::DoModal() {
    heightconv::dialogkit::UiBackend* backend = heightconv::dialogkit::CurrentBackend();
    const heightconv::dialogkit::ResourceTable* resources =
        heightconv::dialogkit::CurrentResources();
    const heightconv::dialogkit::DialogTemplate* dialog =
        resources ? resources->FindDialog(static_cast<int>(m_nIDTemplate)) : nullptr;
    if (backend == nullptr || dialog == nullptr) return -1;
    // Taken before this dialog is attached, so it covers the dialogs already open and not this
    // one, and it lasts until the modal run returns.
    const heightconv::dialogkit::DropsRefusedWhileModal refused;
    return backend->RunModalDialog(*dialog, *this);
}

void CDialog::EndDialog(int nResult) {
    if (heightconv::dialogkit::DialogWindow* window = GetBackendWindow())
        window->EndDialog(nResult);
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange exchange(this, bSaveAndValidate);
    DoDataExchange(&exchange);
    return TRUE;
}

void CDialog::RegisterBoundControl(CWnd& control) {
    if (std::find(m_boundControls.begin(), m_boundControls.end(), &control) ==
        m_boundControls.end()) {
        m_boundControls.push_back(&control);
    }
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    heightconv::dialogkit::DialogWindow* window = GetBackendWindow();
    return window ? window->SendMessage(message, wParam, lParam) : 0;
}

void CDialog::DoDataExchange(CDataExchange* /*pDX*/) {}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    UpdateData(TRUE);
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::AttachWindow(heightconv::dialogkit::DialogWindow* window) {
    std::vector<CDialog*>& open = heightconv::dialogkit::OpenDialogs();
    // Removing first keeps a dialog from being listed twice if it is attached again.
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
    if (window == nullptr) {
        for (CWnd* control : m_boundControls) control->Detach();
        m_boundControls.clear();
        Detach();
        return;
    }
    AttachSelf(window);
    open.push_back(this);
}

bool CDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    CurrentMessage current;
    CurrentMessage* outer = m_currentMessage;
    // A handler may send further messages and so re-enter this method; each level has its own
    // state, and the outer one is put back afterwards.
    m_currentMessage = &current;
    bool handled = DispatchMessageMap(message, wParam, lParam, result);
    if (!handled && message == WM_COMMAND) {
        // Commands nobody in the dialog handles go on to the application.
        if (CWinApp* app = AfxGetApp())
            handled = app->DispatchMessageMap(message, wParam, lParam, result);
    }
    m_currentMessage = outer;
    // A handled message whose defaultRequested was set still returns false, which leaves it to the
    // backend's default processing.
    return handled && !current.defaultRequested;
}
