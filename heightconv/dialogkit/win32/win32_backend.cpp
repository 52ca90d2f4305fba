#include "heightconv/dialogkit/win32/win32_backend.h"

#include <objbase.h>
#include <shlwapi.h>

#include <memory>

#include "heightconv/dialogkit/platform_backend.h"
#include "heightconv/dialogkit/win32/win32_dialog_window.h"
#include "heightconv/dialogkit/win32/win32_file_dialog.h"
#include "heightconv/dialogkit/win32/win32_profile.h"

namespace heightconv::dialogkit {

Win32UiBackend::Win32UiBackend(HINSTANCE instance) : m_instance(instance) {}

INT_PTR Win32UiBackend::RunModalDialog(const DialogTemplate& dialog, DialogHost& host) {
    // The dialog running now owns the new one and is disabled while it runs.
    const HWND owner = ActiveWindow();
    // The fields' accessible objects are handed to other processes through
    // COM, on this thread, for as long as the dialog runs.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Win32DialogWindow window(host, dialog.controls);
    m_modalStack.push_back(&window);
    const INT_PTR result = window.Run(m_instance, dialog.id, owner);
    m_modalStack.pop_back();
    host.AttachWindow(nullptr);
    if (SUCCEEDED(com)) ::CoUninitialize();
    return result;
}

bool Win32UiBackend::RunFileDialog(const FileDialogRequest& request, std::string& path) {
    return RunWin32FileDialog(request, ActiveWindow(), path);
}

HICON Win32UiBackend::LoadIcon(int resourceId) {
    // Shared: the system owns the handle for the rest of the run.
    return ::LoadIconA(m_instance, MAKEINTRESOURCEA(resourceId));
}

int Win32UiBackend::GetSystemMetrics(int index) const { return ::GetSystemMetrics(index); }

void Win32UiBackend::ShowBusy(bool busy) {
    // The work runs on this thread, which handles no message meanwhile: the
    // pointer stays as set, and no window takes input, until it is done.
    if (busy) {
        m_cursorBeforeBusy = ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
    } else {
        // Input given while busy is dropped, not acted on late: the keys and
        // clicks the system queued meanwhile (on Convert, on Exit) are taken
        // off the queue before the dialog handles messages again.
        MSG message;
        while (::PeekMessageA(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
        }
        while (::PeekMessageA(&message, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
        }
        ::SetCursor(m_cursorBeforeBusy);
        m_cursorBeforeBusy = nullptr;
    }
}

bool Win32UiBackend::LocalPathOfUri(const std::string& uri, std::string& path) {
    // Narrow file names are UTF-8 (see the program's manifest), as are the
    // bytes that a URI's escapes stand for.
    // Room for the longest path Windows knows, three bytes per UTF-16 unit.
    std::vector<char> local(32768 * 3, '\0');
    DWORD length = static_cast<DWORD>(local.size());
    if (::PathCreateFromUrlA(uri.c_str(), local.data(), &length, 0) != S_OK) return false;
    path.assign(local.data(), length);
    return !path.empty();
}

bool Win32UiBackend::ReadProfileString(const std::string& app, const std::string& section,
                                       const std::string& entry, std::string& value) {
    return ReadRegistryString(app, section, entry, value);
}

bool Win32UiBackend::WriteProfileString(const std::string& app, const std::string& section,
                                        const std::string& entry, const std::string& value) {
    return WriteRegistryString(app, section, entry, value);
}

HWND Win32UiBackend::ActiveWindow() const {
    return m_modalStack.empty() ? nullptr : m_modalStack.back()->Handle();
}

std::unique_ptr<UiBackend> CreatePlatformBackend(int& /*argc*/, char**& /*argv*/) {
    return std::make_unique<Win32UiBackend>(::GetModuleHandleA(nullptr));
}

}  // namespace heightconv::dialogkit
