#include "heightconv/app/converter_dlg.h"

#include "heightconv/app/about_dlg.h"
#include "heightconv/app/converter_app.h"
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
    if (!m_initialSource.IsEmpty()) {
        const CString path = heightconv::FullPathOf(m_initialSource);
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

void CConverterDlg::SelectSource(const CString& path, const CString& title) {
    g_sourceTitle = title;
    m_sourceEdit.SetWindowText(path);
    // The end of a long path holds the file name: keep that in view.
    m_sourceEdit.SetSel(-1, -1);
    if (path.IsEmpty()) return;
    m_statusLine.SetWindowText(path + " selected for conversion.");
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
        m_statusLine.SetWindowText("Error! No source file selected.");
        return;
    }

    CString text;
    m_widthEdit.GetWindowText(text);
    if (text.IsEmpty()) {
        m_statusLine.SetWindowText("Error! No width specified.");
        return;
    }
    const std::int32_t width = heightconv::SizeFromText(text);

    m_heightEdit.GetWindowText(text);
    if (text.IsEmpty()) {
        m_statusLine.SetWindowText("Error! No height specified.");
        return;
    }
    const std::int32_t height = heightconv::SizeFromText(text);

    if (saveDialog.DoModal() != IDOK) return;

    const CString destination = saveDialog.GetPathName();
    if (ConvertRawToTga(source, destination, width, height)) {
        m_statusLine.SetWindowText("Conversion successfully completed!");
    } else {
        m_statusLine.SetWindowText(CString(g_lastError));
    }
}
