/*
 * Plays the window system in memory, with scripts queued beforehand in place of a user.
 * RunModalDialog builds a FakeDialog, lets Initialize attach it to the host and send
 * WM_INITDIALOG, then hands it to the next script for that template. What the script does as the
 * user mostly becomes messages in SendMessage, which offers them to the host's handlers first and
 * applies defaults to what they leave. Handlers act back on the same FakeDialog, so its maps and
 * flags show the script the outcome.
 */
#include "heightconv/dialogkit/fake/fake_backend.h"

#include <cctype>

#include "heightconv/dialogkit/default_processing.h"
#include "heightconv/dialogkit/dialog_units.h"
#include "heightconv/dialogkit/framework_state.h"

namespace heightconv::dialogkit {
namespace {

// Draws no pixels: an icon drawn here goes to the dialog's own record.
class FakePaintSurface : public PaintSurface {
  public:
    explicit FakePaintSurface(FakeDialog& dialog) : m_dialog(dialog) {}
    HDC Handle() const override { return reinterpret_cast<HDC>(&m_dialog); }
    bool DrawIcon(int x, int y, HICON icon) override {
        m_dialog.RecordIconDraw(x, y, icon);
        return icon != nullptr;
    }

  private:
    FakeDialog& m_dialog;
};

}  // namespace

FakeDialog::FakeDialog(const DialogTemplate& dialog, DialogHost& host)
    : m_template(dialog), m_host(host) {
    for (const ControlTemplate& control : dialog.controls) {
        // Controls with id -1 get no entry, so HasItem and the text calls treat them as absent.
        if (control.id != -1) m_texts[control.id] = control.text;
    }
}

void FakeDialog::Initialize() {
    // Attached first, so that the WM_INITDIALOG handler already has a window to work on.
    m_host.AttachWindow(this);
    LRESULT result = 0;
    // A nonzero result asks for the default focus, the first tab stop in template order; otherwise
    // the focus stays as it was.
    if (m_host.HandleMessage(WM_INITDIALOG, 0, 0, result) && result != 0) {
        for (const ControlTemplate& control : m_template.controls) {
            if (control.style & WS_TABSTOP) {
                m_focusedItem = control.id;
                break;
            }
        }
    }
}

void FakeDialog::Click(int id) {
    m_focusedItem = id;
    SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
}

// No message is sent; handlers find the new text when they next read the item.
void FakeDialog::Type(int id, const std::string& text) { m_texts[id] = text; }

void FakeDialog::SysCommand(UINT id) { SendMessage(WM_SYSCOMMAND, id, 0); }

// Arrives as a click on Cancel, but unlike Click leaves the focus where it was.
void FakeDialog::PressEscape() { SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); }

void FakeDialog::PressF1() { SendMessage(WM_COMMAND, MAKEWPARAM(ID_HELP, BN_CLICKED), 0); }

std::string FakeDialog::Tooltip(int id) const {
    auto tooltip = m_tooltips.find(id);
    return tooltip == m_tooltips.end() ? std::string() : tooltip->second;
}

bool FakeDialog::SetItemTooltip(int id, const std::string& text) {
    if (!HasItem(id)) return false;
    m_tooltips[id] = text;
    return true;
}

void FakeDialog::UpdateNow() {
    // Null when no backend or another kind is installed; then nothing is recorded.
    if (auto* backend = dynamic_cast<FakeBackend*>(CurrentBackend()))
        backend->RecordEvent("update");
}

bool FakeDialog::Drop(const std::vector<std::string>& paths) {
    if (!m_acceptsDrops) return false;
    // The message carries this local's address, so handlers may use it only until SendMessage
    // returns.
    const DroppedFiles files{paths};
    SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(&files), 0);
    return true;
}

std::pair<int, int> FakeDialog::Selection(int id) const {
    auto selection = m_selections.find(id);
    return selection == m_selections.end() ? std::pair<int, int>{0, 0} : selection->second;
}

bool FakeDialog::SetItemSelection(int id, int start, int end) {
    if (!HasItem(id)) return false;
    m_selections[id] = {start, end};
    return true;
}

bool FakeDialog::AcceptDroppedFiles(bool accept) {
    m_acceptsDrops = accept;
    return true;
}

LRESULT FakeDialog::Paint() { return SendMessage(WM_PAINT, 0, 0); }

std::string FakeDialog::Text(int id) const {
    std::string text;
    GetItemText(id, text);
    return text;
}

bool FakeDialog::HasItem(int id) const { return m_texts.count(id) != 0; }

bool FakeDialog::SetItemText(int id, const std::string& text) {
    auto item = m_texts.find(id);
    if (item == m_texts.end()) return false;
    item->second = text;
    return true;
}

bool FakeDialog::GetItemText(int id, std::string& text) const {
    auto item = m_texts.find(id);
    if (item == m_texts.end()) return false;
    text = item->second;
    return true;
}

LRESULT FakeDialog::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (m_host.HandleMessage(message, wParam, lParam, result)) return result;
    // Logged before any default is tried, so messages without a default show up too.
    m_defaultProcessed.push_back(message);
    if (ApplyCommonDefault(*this, message, wParam, lParam, result)) return result;
    if (message == WM_SETICON) {
        // Read before the overwrite, because WM_SETICON answers with the icon it replaces.
        HICON previous = wParam == ICON_BIG ? m_bigIcon : m_smallIcon;
        (wParam == ICON_BIG ? m_bigIcon : m_smallIcon) = reinterpret_cast<HICON>(lParam);
        return reinterpret_cast<LRESULT>(previous);
    }
    return 0;
}

void FakeDialog::EndDialog(int result) {
    // The first result stands; later calls change nothing. The window itself lives on until
    // RunModalDialog returns.
    if (m_ended) return;
    m_ended = true;
    m_result = result;
}

bool FakeDialog::HasSystemMenu() const { return (m_template.style & WS_SYSMENU) != 0; }

bool FakeDialog::AppendSystemMenu(UINT flags, UINT_PTR id, const std::string& text) {
    if (!HasSystemMenu()) return false;
    m_systemMenu.push_back({flags, id, text});
    return true;
}

RECT FakeDialog::GetClientRect() const {
    // A template of 100 by 80 units gives 150 by 130 pixels.
    return RECT{0, 0, DialogUnitsToPixelsX(m_template.cx), DialogUnitsToPixelsY(m_template.cy)};
}

std::unique_ptr<PaintSurface> FakeDialog::BeginPaint() {
    return std::make_unique<FakePaintSurface>(*this);
}

void FakeBackend::OnDialog(int templateId, Script script) {
    m_scripts[templateId].push_back(std::move(script));
}

void FakeBackend::QueueFileAnswer(bool accepted, std::string path,
                                  std::function<void()> whileOpen) {
    m_fileAnswers.push_back({accepted, std::move(path), std::move(whileOpen)});
}

void FakeBackend::ShowBusy(bool busy) { RecordEvent(busy ? "busy" : "not busy"); }

bool FakeBackend::LocalPathOfUri(const std::string& uri, std::string& path) {
    // file:///path, file://localhost/path and file:/path, with %XX escapes;
    // another host's file is not this machine's.
    std::string rest;
    if (uri.rfind("file:///", 0) == 0) {
        rest = uri.substr(7);
    } else if (uri.rfind("file://localhost/", 0) == 0) {
        rest = uri.substr(16);
    } else if (uri.rfind("file:/", 0) == 0 && uri.rfind("file://", 0) != 0) {
        rest = uri.substr(5);
    } else {
        return false;
    }
    std::string decoded;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            decoded += rest[i];
            continue;
        }
        // Checking both digits first keeps std::stoi from throwing; a cut-off escape such as a
        // final %4 fails the whole URI.
        if (i + 2 >= rest.size() || !std::isxdigit(static_cast<unsigned char>(rest[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
            return false;
        }
        // %41 gives 0x41, the letter A; the loop's own increment then passes the third character.
        decoded += static_cast<char>(std::stoi(rest.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    path = decoded;
    return true;
}

INT_PTR FakeBackend::RunModalDialog(const DialogTemplate& dialog, DialogHost& host) {
    m_dialogsShown.push_back(dialog.id);
    FakeDialog window(dialog, host);
    window.Initialize();
    auto& queue = m_scripts[dialog.id];
    if (queue.empty()) {
        ++m_unscriptedDialogs;
    } else {
        // Taken off the queue before it runs, since a script may lead to the same template being
        // shown again, which needs the next script.
        Script script = std::move(queue.front());
        queue.pop_front();
        // A dialog that ended during WM_INITDIALOG uses up its script without running it.
        if (!window.Ended()) script(window);
    }
    if (!window.Ended()) {
        ++m_dialogsLeftOpen;
        window.EndDialog(IDCANCEL);
    }
    // The window is a local, so the host must let go of it before this returns.
    host.AttachWindow(nullptr);
    return window.Result();
}

bool FakeBackend::RunFileDialog(const FileDialogRequest& request, std::string& path) {
    m_fileRequests.push_back(request);
    RecordEvent("file dialog");
    if (m_fileAnswers.empty()) {
        ++m_unansweredFileDialogs;
        return false;
    }
    // Removed before whileOpen runs, so a file dialog opened from there gets the next answer.
    FakeFileAnswer answer = std::move(m_fileAnswers.front());
    m_fileAnswers.pop_front();
    if (answer.whileOpen) answer.whileOpen();
    if (!answer.accepted) return false;
    path = std::move(answer.path);
    return true;
}

HICON FakeBackend::LoadIcon(int resourceId) {
    const ResourceTable* resources = CurrentResources();
    if (resources == nullptr || resources->FindIcon(resourceId) == nullptr) return nullptr;
    return IconFor(resourceId);
}

HICON FakeBackend::IconFor(int resourceId) {
    // One heap token per id, so repeated loads return equal handles, valid while the backend
    // lives.
    std::unique_ptr<int>& token = m_icons[resourceId];
    if (!token) token = std::make_unique<int>(resourceId);
    return reinterpret_cast<HICON>(token.get());
}

int FakeBackend::GetSystemMetrics(int index) const {
    return index == SM_CXICON || index == SM_CYICON ? 32 : 0;
}

bool FakeBackend::ReadProfileString(const std::string& app, const std::string& section,
                                    const std::string& entry, std::string& value) {
    auto found = profile.find(app + "/" + section + "/" + entry);
    if (found == profile.end()) return false;
    value = found->second;
    return true;
}

bool FakeBackend::WriteProfileString(const std::string& app, const std::string& section,
                                     const std::string& entry, const std::string& value) {
    profile[app + "/" + section + "/" + entry] = value;
    return true;
}

}  // namespace heightconv::dialogkit
