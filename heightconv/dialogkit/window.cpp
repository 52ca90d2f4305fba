/*
 * Forwards calls on windows, controls, menus and device contexts to the backend's DialogWindow,
 * which CWnd points to but does not own. AttachControl or AttachSelf binds the object and sets
 * m_isControl, and that flag decides what goes through: item text and tooltips need a control,
 * while messages, the system menu and dropped files need the dialog itself. While no window is
 * bound, those calls do nothing or return zero, null or an empty value.
 */
#include "heightconv/dialogkit/window.h"

#include <string>

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCTSTR lpszNewItem) {
    if (m_window == nullptr) return FALSE;
    return m_window->AppendSystemMenu(nFlags, nIDNewItem, lpszNewItem ? lpszNewItem : "") ? TRUE
                                                                                          : FALSE;
}

BOOL CDC::DrawIcon(int x, int y, HICON hIcon) {
    return m_surface && m_surface->DrawIcon(x, y, hIcon) ? TRUE : FALSE;
}

CPaintDC::CPaintDC(CWnd* pWnd) {
    heightconv::dialogkit::DialogWindow* window = pWnd ? pWnd->GetBackendWindow() : nullptr;
    if (window == nullptr) return;
    m_surface = window->BeginPaint();
    // Without a surface m_hDC stays null, and DrawIcon then returns FALSE.
    if (m_surface) m_hDC = m_surface->Handle();
}

void CWnd::AttachControl(heightconv::dialogkit::DialogWindow* window, int id) {
    m_window = window;
    m_isControl = true;
    m_controlId = id;
}

void CWnd::AttachSelf(heightconv::dialogkit::DialogWindow* window) {
    m_window = window;
    m_isControl = false;
    // A new backend window has not been asked to take drops, so DragAcceptFiles has to be called
    // again after each binding.
    m_acceptsDrops = false;
    m_controlId = 0;
    m_systemMenu.reset();
}

void CWnd::Detach() {
    m_window = nullptr;
    // The cached menu holds the same window pointer, so it goes too; a CMenu pointer from
    // GetSystemMenu is dangling afterwards.
    m_systemMenu.reset();
}

void CWnd::SetWindowText(LPCTSTR lpszString) {
    if (m_window == nullptr || !m_isControl) return;
    m_window->SetItemText(m_controlId, lpszString ? lpszString : "");
}

void CWnd::GetWindowText(CString& rString) const {
    std::string text;
    if (m_window != nullptr && m_isControl) m_window->GetItemText(m_controlId, text);
    rString = CString(std::move(text));
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_window == nullptr || m_isControl) return 0;
    return m_window->SendMessage(message, wParam, lParam);
}

CMenu* CWnd::GetSystemMenu(BOOL /*bRevert*/) {
    if (m_window == nullptr || m_isControl || !m_window->HasSystemMenu()) return nullptr;
    // Made on the first request and owned by this object; later calls return the same menu.
    if (!m_systemMenu) m_systemMenu = std::make_unique<CMenu>(m_window);
    return m_systemMenu.get();
}

BOOL CWnd::IsIconic() const { return m_window && !m_isControl && m_window->IsIconic(); }

void CWnd::GetClientRect(LPRECT lpRect) const {
    if (lpRect == nullptr) return;
    *lpRect = m_window ? m_window->GetClientRect() : RECT{0, 0, 0, 0};
}

void CWnd::DragAcceptFiles(BOOL bAccept) {
    if (m_window == nullptr || m_isControl) return;
    m_acceptsDrops = bAccept != FALSE;
    m_window->AcceptDroppedFiles(m_acceptsDrops);
}

void CWnd::UpdateWindow() {
    if (m_window != nullptr) m_window->UpdateNow();
}

void CWnd::SetTooltipText(LPCTSTR lpszText) {
    if (m_window == nullptr || !m_isControl) return;
    m_window->SetItemTooltip(m_controlId, lpszText ? lpszText : "");
}

void CEdit::SetSel(int nStartChar, int nEndChar) {
    if (heightconv::dialogkit::DialogWindow* window = GetBackendWindow()) {
        window->SetItemSelection(GetDlgCtrlID(), nStartChar, nEndChar);
    }
}

LRESULT CWnd::Default() {
    // Only marks the message as wanting default processing; the 0 returned is not that
    // processing's result.
    if (m_currentMessage != nullptr) m_currentMessage->defaultRequested = true;
    return 0;
}
