#include "heightconv/app/converter_dlg.h"

#include "heightconv/app/about_dlg.h"
#include "heightconv/app/converter_app.h"
#include "heightconv/app/map_guess.h"
#include "heightconv/app/raw_preview.h"
#include "heightconv/app/size_text.h"
#include "heightconv/convert/raw_to_tga.h"
#include "heightconv/system/path_rules.h"

namespace heightconv {
namespace {

constexpr const char kRawFilter[] = "RAW Files (*.raw)|*.raw|All Files (*.*)|*.*||";
constexpr const char kTargaFilter[] = "Targa Files (*.tga)|*.tga|All Files (*.*)|*.*||";

// Where the open dialog starts: the folder of the source last selected.
constexpr const char kSettingsSection[] = "Settings";
constexpr const char kLastFolderEntry[] = "LastFolder";

CString FullPathOf(const CString& path) {
    return CString(system::FullPathOf(std::string(static_cast<LPCTSTR>(path))));
}

// A text the user can read but not scroll through by typing (a status, a
// read-only field) may not fit its control: its tooltip shows all of it.
void ShowWholeText(CWnd& control, const CString& text) {
    control.SetWindowText(text);
    control.SetTooltipText(text);
}

// Whether `text` starts as a URI does: a scheme of two or more letters (one
// is a drive letter), then ":/": "file:///p", "file:/p" and "http://h/p" are
// URIs; "C:/p" is a path.
bool LooksLikeUri(const std::string& text) {
    const std::string::size_type colon = text.find(":/");
    if (colon == std::string::npos || colon < 2) return false;
    for (std::string::size_type i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
            return false;
    }
    return true;
}

// What a source named on the command line becomes: a URI its local path, as
// a dropped one does (a remote one is refused as a drop refuses it); a
// folder is no source, as in the open dialog. Empty when there is none.
CString CommandLineSource(const CString& argument) {
    std::string path(static_cast<LPCTSTR>(argument));
    if (path.empty()) return CString();
    if (LooksLikeUri(path) && !dialogkit::LocalPathOfUri(path, path)) return CString();
    if (system::IsFolder(path)) return CString();
    return FullPathOf(CString(path));
}

// What the selected source looks like, when the conversion may not read it as
// meant; empty for a plain 8-bit square.
std::string g_sourceHint;

CString HintLine() { return g_sourceHint.empty() ? CString() : CString("\n" + g_sourceHint); }

}  // namespace
}  // namespace heightconv

BEGIN_MESSAGE_MAP(CConverterDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_BN_CLICKED(IDC_BROWSE, &CConverterDlg::OnBrowse)
ON_BN_CLICKED(IDC_CONVERT, &CConverterDlg::OnConvert)
ON_WM_DROPFILES()
END_MESSAGE_MAP()

CConverterDlg::CConverterDlg(CWnd* pParent) : CDialog(CConverterDlg::IDD, pParent) {
    m_icon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
}

void CConverterDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_STATUS, m_statusLine);
    DDX_Control(pDX, IDC_HEIGHT, m_heightEdit);
    DDX_Control(pDX, IDC_WIDTH, m_widthEdit);
    DDX_Control(pDX, IDC_SOURCE_FILE, m_sourceEdit);
}

BOOL CConverterDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    CMenu* pSysMenu = GetSystemMenu(FALSE);
    if (pSysMenu != nullptr) {
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUTBOX);
        if (!strAboutMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon));

    m_widthEdit.SetWindowText("512");
    m_heightEdit.SetWindowText("512");

    DragAcceptFiles(TRUE);
    const CString path = heightconv::CommandLineSource(m_initialSource);
    if (!path.IsEmpty()) {
        SelectSource(path, heightconv::dialogkit::FileTitleOf(heightconv::dialogkit::FileNameOf(
                               std::string(static_cast<LPCTSTR>(path)))));
    }
    return TRUE;  // focus goes to the first tab stop, Browse
}

void CConverterDlg::OnSysCommand(UINT nID, LPARAM /*lParam*/) {
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        Default();
    }
}

void CConverterDlg::OnPaint() {
    if (!IsIconic()) {
        Default();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    RECT rect;
    GetClientRect(&rect);
    const int x = (rect.right - rect.left - cxIcon + 1) / 2;
    const int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_icon);
}

HICON CConverterDlg::OnQueryDragIcon() { return m_icon; }

void CConverterDlg::OnBrowse() {
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       heightconv::kRawFilter, nullptr);
    const CString folder = AfxGetApp()->GetProfileString(heightconv::kSettingsSection,
                                                         heightconv::kLastFolderEntry, "");
    if (!folder.IsEmpty()) dialog.m_ofn.lpstrInitialDir = folder;
    dialog.EnablePreview(&heightconv::MakeRawFilePreview);
    if (dialog.DoModal() != IDOK) return;
    SelectSource(dialog.GetPathName(), dialog.GetFileTitle());
}

void CConverterDlg::OnDropFiles(const heightconv::dialogkit::DroppedFiles& files) {
    // The first file dropped; a folder is no source, as in the open dialog.
    for (const std::string& dropped : files.paths) {
        if (heightconv::system::IsFolder(dropped)) continue;
        const CString path = heightconv::FullPathOf(dropped);
        SelectSource(path, heightconv::dialogkit::FileTitleOf(heightconv::dialogkit::FileNameOf(
                               std::string(static_cast<LPCTSTR>(path)))));
        return;
    }
}

void CConverterDlg::SetStatus(const CString& text) {
    heightconv::ShowWholeText(m_statusLine, text);
}

void CConverterDlg::SelectSource(const CString& path, const CString& title) {
    g_sourceTitle = title;
    heightconv::ShowWholeText(m_sourceEdit, path);
    // The end of a long path holds the file name: keep that in view.
    m_sourceEdit.SetSel(-1, -1);
    heightconv::g_sourceHint.clear();
    if (path.IsEmpty()) return;
    // Below the announcement, what the file looks like when the conversion
    // may not read it as meant (a 16-bit map, most often).
    heightconv::g_sourceHint = heightconv::MapHintOfFile(std::string(static_cast<LPCTSTR>(path)));
    SetStatus(path + " selected for conversion." + heightconv::HintLine());
    const std::string folder =
        heightconv::dialogkit::FolderOf(std::string(static_cast<LPCTSTR>(path)));
    if (!folder.empty())
        AfxGetApp()->WriteProfileString(heightconv::kSettingsSection, heightconv::kLastFolderEntry,
                                        folder.c_str());
}

void CConverterDlg::OnConvert() {
    CFileDialog saveDialog(FALSE, nullptr, g_sourceTitle + ".tga",
                           OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, heightconv::kTargaFilter,
                           nullptr);

    CString source;
    m_sourceEdit.GetWindowText(source);
    if (source.IsEmpty()) {
        SetStatus("Error! No source file selected.");
        return;
    }

    CString text;
    m_widthEdit.GetWindowText(text);
    if (text.IsEmpty()) {
        SetStatus("Error! No width specified.");
        return;
    }
    const std::int32_t width = heightconv::SizeFromText(text);

    m_heightEdit.GetWindowText(text);
    if (text.IsEmpty()) {
        SetStatus("Error! No height specified.");
        return;
    }
    const std::int32_t height = heightconv::SizeFromText(text);

    // Beside the source, however it came in: Browse, a drop or the command
    // line.
    const CString folder(
        heightconv::dialogkit::FolderOf(std::string(static_cast<LPCTSTR>(source))));
    if (!folder.IsEmpty()) saveDialog.m_ofn.lpstrInitialDir = folder;
    if (saveDialog.DoModal() != IDOK) return;

    // The conversion blocks the dialog: the file dialog's place is drawn
    // again first, and the pointer says the program is busy.
    const CString destination = saveDialog.GetPathName();
    CWaitCursor busy;
    UpdateWindow();
    if (ConvertRawToTga(source, destination, width, height)) {
        SetStatus(CString("Conversion successfully completed!") + heightconv::HintLine());
    } else {
        SetStatus(CString(g_lastError));
    }
}
