/*
 * Collects the settings of an open or save dialog in one request and passes it to the installed
 * backend. DoModal keeps the chosen path, and the name getters derive their answers from it, so
 * they have nothing to work on before a run that returned IDOK.
 */
#include "heightconv/dialogkit/file_dialog.h"

#include "heightconv/dialogkit/dialog.h"
#include "heightconv/dialogkit/framework_state.h"

namespace heightconv::dialogkit {
namespace {

// Keeps empty parts: n separators give n + 1 parts, and empty text gives one.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

}  // namespace

std::vector<FileFilter> ParseFileFilter(const char* filter) {
    std::vector<FileFilter> filters;
    if (filter == nullptr) return filters;
    const std::vector<std::string> fields = Split(filter, '|');
    // "Text|*.a;*.b||" splits into four fields: the first pair makes one filter with two patterns,
    // and the empty third ends the loop.
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
        if (fields[i].empty()) break;  // the "||" that ends the list
        FileFilter entry{fields[i], {}};
        for (const std::string& pattern : Split(fields[i + 1], ';')) {
            if (!pattern.empty()) entry.patterns.push_back(pattern);
        }
        filters.push_back(std::move(entry));
    }
    return filters;
}

}  // namespace heightconv::dialogkit

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName,
                         DWORD dwFlags, LPCTSTR lpszFilter, CWnd* /*pParentWnd*/) {
    m_request.open = bOpenFileDialog != FALSE;
    // A std::string cannot be built from null, so null becomes empty.
    m_request.defaultExtension = lpszDefExt ? lpszDefExt : "";
    m_request.initialName = lpszFileName ? lpszFileName : "";
    m_request.flags = dwFlags;
    m_request.filters = heightconv::dialogkit::ParseFileFilter(lpszFilter);
}

INT_PTR CFileDialog::DoModal() {
    heightconv::dialogkit::UiBackend* backend = heightconv::dialogkit::CurrentBackend();
    // Read here rather than in the constructor, because callers set m_ofn in between.
    m_request.initialFolder = m_ofn.lpstrInitialDir ? m_ofn.lpstrInitialDir : "";
    std::string path;
    const heightconv::dialogkit::DropsRefusedWhileModal refused;
    // An empty path counts as cancelled, and m_path keeps its earlier value.
    if (backend == nullptr || !backend->RunFileDialog(m_request, path) || path.empty()) {
        return IDCANCEL;
    }
    m_path = std::move(path);
    return IDOK;
}

void CFileDialog::EnablePreview(heightconv::dialogkit::FilePreviewSource source) {
    m_request.preview = std::move(source);
}

CString CFileDialog::GetFileName() const {
    return CString(heightconv::dialogkit::FileNameOf(m_path));
}

CString CFileDialog::GetFileTitle() const {
    return CString(heightconv::dialogkit::FileTitleOf(heightconv::dialogkit::FileNameOf(m_path)));
}
