// A window system without a display, for tests of dialog logic.
//
// Each dialog shown runs a script the test queued for its template; the
// script plays the user (clicks, typing) and reads the controls. File dialogs
// answer from a queue. Everything the dialog asked of the window system is
// recorded.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "heightconv/dialogkit/backend.h"

namespace heightconv::dialogkit {

class FakeDialog;

struct FakeMenuItem {
    UINT flags;
    UINT_PTR id;
    std::string text;
};

struct FakeIconDraw {
    int x;
    int y;
    HICON icon;
};

class FakeDialog : public DialogWindow {
  public:
    FakeDialog(const DialogTemplate& dialog, DialogHost& host);

    // The user's side.
    void Click(int id);
    void Type(int id, const std::string& text);  // replaces the text, as a user would
    void SysCommand(UINT id);
    void PressEscape();
    void PressF1();  // the help key
    void Minimize() { m_iconic = true; }
    // Drops files on the window; false (nothing sent) unless it accepts them.
    bool Drop(const std::vector<std::string>& paths);
    LRESULT Paint();  // sends WM_PAINT

    // What the dialog did.
    std::string Text(int id) const;
    const DialogTemplate& Template() const { return m_template; }
    int FocusedItem() const { return m_focusedItem; }
    const std::vector<FakeMenuItem>& SystemMenu() const { return m_systemMenu; }
    HICON BigIcon() const { return m_bigIcon; }
    HICON SmallIcon() const { return m_smallIcon; }
    const std::vector<FakeIconDraw>& IconDraws() const { return m_iconDraws; }
    const std::vector<UINT>& DefaultProcessed() const { return m_defaultProcessed; }
    bool Ended() const { return m_ended; }
    bool AcceptsDroppedFiles() const { return m_acceptsDrops; }
    // The last selection asked for in item `id`: {start, end}; {0, 0} if none.
    std::pair<int, int> Selection(int id) const;
    int Result() const { return m_result; }
    // The tooltip item `id` shows; empty for none.
    std::string Tooltip(int id) const;

    // DialogWindow
    bool HasItem(int id) const override;
    bool SetItemText(int id, const std::string& text) override;
    bool GetItemText(int id, std::string& text) const override;
    LRESULT SendMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void EndDialog(int result) override;
    bool HasSystemMenu() const override;
    bool AppendSystemMenu(UINT flags, UINT_PTR id, const std::string& text) override;
    bool IsIconic() const override { return m_iconic; }
    RECT GetClientRect() const override;
    std::unique_ptr<PaintSurface> BeginPaint() override;
    bool SetItemSelection(int id, int start, int end) override;
    bool AcceptDroppedFiles(bool accept) override;
    bool SetItemTooltip(int id, const std::string& text) override;
    void UpdateNow() override;

    void RecordIconDraw(int x, int y, HICON icon) { m_iconDraws.push_back({x, y, icon}); }
    void Initialize();

  private:
    const DialogTemplate& m_template;
    DialogHost& m_host;
    std::map<int, std::string> m_texts;
    std::map<int, std::pair<int, int>> m_selections;
    std::map<int, std::string> m_tooltips;
    bool m_acceptsDrops = false;
    int m_focusedItem = 0;
    std::vector<FakeMenuItem> m_systemMenu;
    HICON m_bigIcon = nullptr;
    HICON m_smallIcon = nullptr;
    std::vector<FakeIconDraw> m_iconDraws;
    std::vector<UINT> m_defaultProcessed;
    bool m_iconic = false;
    bool m_ended = false;
    int m_result = 0;
};

struct FakeFileAnswer {
    bool accepted;
    std::string path;
    // Plays the user while the file dialog is on screen.
    std::function<void()> whileOpen;
};

class FakeBackend : public UiBackend {
  public:
    using Script = std::function<void(FakeDialog&)>;

    // The next dialog built on template `templateId` runs `script`.
    void OnDialog(int templateId, Script script);
    void QueueFileAnswer(bool accepted, std::string path = {},
                         std::function<void()> whileOpen = {});

    // What the program asked of the window system, in order: "file dialog",
    // "busy", "not busy", "update" (a dialog drew itself at once).
    const std::vector<std::string>& Events() const { return m_events; }
    void RecordEvent(std::string event) { m_events.push_back(std::move(event)); }
    const std::vector<FileDialogRequest>& FileRequests() const { return m_fileRequests; }
    const std::vector<int>& DialogsShown() const { return m_dialogsShown; }
    // Dialogs whose script ended without closing them; they were cancelled.
    int DialogsLeftOpen() const { return m_dialogsLeftOpen; }
    int UnscriptedDialogs() const { return m_unscriptedDialogs; }
    int UnansweredFileDialogs() const { return m_unansweredFileDialogs; }
    HICON IconFor(int resourceId);

    // UiBackend
    INT_PTR RunModalDialog(const DialogTemplate& dialog, DialogHost& host) override;
    bool RunFileDialog(const FileDialogRequest& request, std::string& path) override;
    HICON LoadIcon(int resourceId) override;
    int GetSystemMetrics(int index) const override;
    void ShowBusy(bool busy) override;
    bool LocalPathOfUri(const std::string& uri, std::string& path) override;
    bool ReadProfileString(const std::string& app, const std::string& section,
                           const std::string& entry, std::string& value) override;
    bool WriteProfileString(const std::string& app, const std::string& section,
                            const std::string& entry, const std::string& value) override;

    // The settings written so far, by "app/section/entry"; tests may fill it.
    std::map<std::string, std::string> profile;

  private:
    std::map<int, std::deque<Script>> m_scripts;
    std::deque<FakeFileAnswer> m_fileAnswers;
    std::vector<FileDialogRequest> m_fileRequests;
    std::vector<std::string> m_events;
    std::vector<int> m_dialogsShown;
    std::map<int, std::unique_ptr<int>> m_icons;
    int m_dialogsLeftOpen = 0;
    int m_unscriptedDialogs = 0;
    int m_unansweredFileDialogs = 0;
};

}  // namespace heightconv::dialogkit
