#include "heightconv/dialogkit/win32/win32_file_preview.h"

#include <cstring>
#include <vector>

namespace heightconv::dialogkit {
namespace {

// The common dialogs' placeholder for their own controls: the pane's
// controls to the right of it stay to the right of the file list.
constexpr WORD kStandardControlsId = 0x045F;
constexpr WORD kStaticClass = 0x0082;

// A record of the template, as the dialog manager lays it out: WORD-aligned.
template <class Record>
void AppendRecord(std::vector<WORD>& words, const Record& record) {
    static_assert(sizeof record % sizeof(WORD) == 0);
    const std::size_t at = words.size();
    words.resize(at + sizeof record / sizeof(WORD));
    std::memcpy(&words[at], &record, sizeof record);
}

void Append(std::vector<WORD>& words, const char* text) {
    for (; *text != '\0'; ++text) words.push_back(static_cast<WORD>(*text));
    words.push_back(0);
}

void AppendItem(std::vector<WORD>& words, DWORD style, short x, short y, short cx, short cy,
                WORD id) {
    while (words.size() % 2 != 0) words.push_back(0);  // items start on a DWORD
    AppendRecord(words, DLGITEMTEMPLATE{style | WS_CHILD, 0, x, y, cx, cy, id});
    words.push_back(0xFFFF);  // a predefined class by atom
    words.push_back(kStaticClass);
    words.push_back(0);  // no text
    words.push_back(0);  // no creation data
}

}  // namespace

std::vector<WORD> PreviewPaneTemplate() {
    std::vector<WORD> words;
    DLGTEMPLATE dialog{
        WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | DS_3DLOOK | DS_CONTROL | DS_SETFONT,
        0,
        3,
        0,
        0,
        110,
        120};
    AppendRecord(words, dialog);
    words.push_back(0);  // no menu
    words.push_back(0);  // the default class
    words.push_back(0);  // no title
    words.push_back(8);
    Append(words, "MS Sans Serif");
    // As tall as the pane, so that the pane's controls count as beside it,
    // not below; never shown, lest it paint over the dialog's own controls.
    AppendItem(words, SS_LEFT, 0, 0, 4, 120, kStandardControlsId);
    AppendItem(words, SS_BITMAP | SS_CENTERIMAGE | SS_SUNKEN | WS_VISIBLE, 10, 16, 90, 80,
               kPreviewImageId);
    // Two lines: the square read, and for a likely 16-bit map its reading.
    AppendItem(words, SS_CENTER | WS_VISIBLE, 10, 98, 90, 20, kPreviewCaptionId);
    return words;
}

HBITMAP BitmapOfPreview(const FilePreview& preview) {
    if (preview.width <= 0 || preview.height <= 0 ||
        preview.gray.size() != static_cast<std::size_t>(preview.width) * preview.height) {
        return nullptr;
    }
    BITMAPINFO info{};
    info.bmiHeader = {
        sizeof(BITMAPINFOHEADER), preview.width, -preview.height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr) return bitmap;
    const std::size_t stride = (static_cast<std::size_t>(preview.width) * 3 + 3) & ~std::size_t{3};
    for (int y = 0; y < preview.height; ++y) {
        auto* pixel = static_cast<BYTE*>(bits) + y * stride;
        for (int x = 0; x < preview.width; ++x, pixel += 3) {
            pixel[0] = pixel[1] = pixel[2] =
                preview.gray[static_cast<std::size_t>(y) * preview.width + x];
        }
    }
    return bitmap;
}

Win32PreviewPane::Win32PreviewPane(FilePreviewSource source) : m_source(std::move(source)) {}

Win32PreviewPane::~Win32PreviewPane() {
    if (m_bitmap != nullptr) ::DeleteObject(m_bitmap);
    if (m_template != nullptr) ::GlobalFree(m_template);
}

void Win32PreviewPane::AttachTo(OPENFILENAMEA& dialog) {
    const std::vector<WORD> words = PreviewPaneTemplate();
    m_template = ::GlobalAlloc(GMEM_FIXED, words.size() * sizeof(WORD));
    if (m_template == nullptr) return;  // the dialog then runs without a pane
    std::memcpy(m_template, words.data(), words.size() * sizeof(WORD));
    dialog.Flags |= OFN_ENABLEHOOK | OFN_ENABLETEMPLATEHANDLE;
    dialog.hInstance = static_cast<HINSTANCE>(m_template);
    dialog.lpfnHook = &Hook;
    dialog.lCustData = reinterpret_cast<LPARAM>(this);
}

UINT_PTR CALLBACK Win32PreviewPane::Hook(HWND pane, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        const auto* record = reinterpret_cast<const OPENFILENAMEA*>(lParam);
        ::SetWindowLongPtrA(pane, DWLP_USER, record->lCustData);
        return TRUE;
    }
    auto* self = reinterpret_cast<Win32PreviewPane*>(::GetWindowLongPtrA(pane, DWLP_USER));
    if (self == nullptr || message != WM_NOTIFY) return 0;
    const auto* notice = reinterpret_cast<const OFNOTIFYA*>(lParam);
    if (notice->hdr.code == CDN_SELCHANGE) {
        // Asked for its size first: the selected path may be of any length.
        const HWND dialog = ::GetParent(pane);
        const LRESULT needed = ::SendMessageA(dialog, CDM_GETFILEPATH, 0, 0);
        std::vector<char> path(needed > 0 ? static_cast<std::size_t>(needed) + 1 : 1, '\0');
        const LRESULT length =
            needed > 0 ? ::SendMessageA(dialog, CDM_GETFILEPATH, static_cast<WPARAM>(path.size()),
                                        reinterpret_cast<LPARAM>(path.data()))
                       : 0;
        const bool whole = length > 0 && static_cast<std::size_t>(length) <= path.size();
        self->Show(pane, whole ? path.data() : "");
    }
    return 0;
}

void Win32PreviewPane::Show(HWND pane, const char* path) {
    FilePreview preview;
    const bool shown = path[0] != '\0' && m_source(path, preview);
    HBITMAP bitmap = shown ? BitmapOfPreview(preview) : nullptr;
    const HWND image = ::GetDlgItem(pane, kPreviewImageId);
    ::SendMessageA(image, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    // A static left without a bitmap draws nothing over the old one: the
    // pane erases its place, and the static draws its frame again.
    RECT place{};
    ::GetWindowRect(image, &place);
    ::MapWindowPoints(nullptr, pane, reinterpret_cast<POINT*>(&place), 2);
    ::InvalidateRect(pane, &place, TRUE);
    ::InvalidateRect(image, nullptr, TRUE);
    if (m_bitmap != nullptr) ::DeleteObject(m_bitmap);
    m_bitmap = bitmap;
    ::SetDlgItemTextA(pane, kPreviewCaptionId, bitmap != nullptr ? preview.caption.c_str() : "");
}

}  // namespace heightconv::dialogkit
