// Windows and controls: thin handles onto a backend's dialog window.
#pragma once

#include <memory>

#include "heightconv/dialogkit/afx_types.h"
#include "heightconv/dialogkit/backend.h"
#include "heightconv/dialogkit/cstring.h"
#include "heightconv/dialogkit/message_map.h"

class CWnd;

// The system menu of a window; valid while the window lives.
class CMenu {
  public:
    explicit CMenu(heightconv::dialogkit::DialogWindow* window) : m_window(window) {}
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCTSTR lpszNewItem = nullptr);

  private:
    heightconv::dialogkit::DialogWindow* m_window;
};

class CDC {
  public:
    HDC m_hDC = nullptr;
    HDC GetSafeHdc() const { return m_hDC; }
    BOOL DrawIcon(int x, int y, HICON hIcon);

  protected:
    std::unique_ptr<heightconv::dialogkit::PaintSurface> m_surface;
};

// Paints a window during WM_PAINT.
class CPaintDC : public CDC {
  public:
    explicit CPaintDC(CWnd* pWnd);
};

// A window: either a dialog itself or one control of a dialog. Until it is
// bound to a backend window every operation fails quietly.
class CWnd : public CCmdTarget {
  public:
    CWnd() = default;
    ~CWnd() override = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    void SetWindowText(LPCTSTR lpszString);
    void GetWindowText(CString& rString) const;
    // The control's template id; 0 for a window that is no bound control.
    int GetDlgCtrlID() const { return m_isControl ? m_controlId : 0; }

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    CMenu* GetSystemMenu(BOOL bRevert);
    BOOL IsIconic() const;
    void GetClientRect(LPRECT lpRect) const;
    // Files dropped on the window then arrive through OnDropFiles.
    void DragAcceptFiles(BOOL bAccept = TRUE);
    // What the program last asked of DragAcceptFiles.
    BOOL AcceptsDroppedFiles() const { return m_acceptsDrops ? TRUE : FALSE; }
    // Draws the window now, without handling input.
    void UpdateWindow();
    // Shows `lpszText` as the control's tooltip; empty for none.
    void SetTooltipText(LPCTSTR lpszText);

    heightconv::dialogkit::DialogWindow* GetBackendWindow() const { return m_window; }

    // Binds a control member to item `id` of `window` (see DDX_Control).
    void AttachControl(heightconv::dialogkit::DialogWindow* window, int id);
    void Detach();

  protected:
    // Asks for the window system's default processing of the message being
    // handled.
    LRESULT Default();

    void AttachSelf(heightconv::dialogkit::DialogWindow* window);

    struct CurrentMessage {
        bool defaultRequested = false;
    };
    CurrentMessage* m_currentMessage = nullptr;

  private:
    heightconv::dialogkit::DialogWindow* m_window = nullptr;
    bool m_isControl = false;
    bool m_acceptsDrops = false;
    int m_controlId = 0;
    std::unique_ptr<CMenu> m_systemMenu;
};

class CEdit : public CWnd {
  public:
    // Selects characters nStartChar..nEndChar (-1: the end of the text) and
    // scrolls the caret, at nEndChar, into view.
    void SetSel(int nStartChar, int nEndChar);
};
class CStatic : public CWnd {};
