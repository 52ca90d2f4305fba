// Message maps, data exchange and the default processing, on a small dialog
// of the tests' own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "heightconv/dialogkit/afx.h"
#include "heightconv/dialogkit/fake/fake_backend.h"
#include "heightconv/dialogkit/framework_state.h"

namespace heightconv::dialogkit::testing {
namespace {

constexpr int kDialogId = 7;
constexpr int kEditId = 10;
constexpr int kButtonId = 11;
// A system command of the dialog's own, handled without default processing.
constexpr UINT kOwnSysCommand = 0x0010;

// The edit is the first control with WS_TABSTOP, which makes it the one focused at the start.
// There are no controls for IDOK, IDCANCEL or ID_HELP, though the tests click those ids.
constexpr ControlTemplate kControls[] = {
    {-1, ControlClass::Static, "Label", 0, 0, 0, 10, 8, SS_LEFT},
    {kEditId, ControlClass::Edit, "initial", 0, 0, 10, 10, 14, WS_TABSTOP},
    {kButtonId, ControlClass::Button, "Go", 0, 0, 30, 10, 14, WS_TABSTOP},
};
constexpr DialogTemplate kDialogs[] = {
    {kDialogId, true, "Test", 100, 50, "MS Sans Serif", 8, WS_POPUP | WS_CAPTION | WS_SYSMENU, 0,
     kControls},
};
constexpr ResourceTable kResources{kDialogs, {}, {}};

// Counts the help commands that reach the application. The count sits in the global theTestApp and
// is not reset between tests, so a second test that sends ID_HELP would see the earlier ones too.
class CTestApp : public CWinApp {
  public:
    int helpCommands = 0;

  protected:
    DECLARE_MESSAGE_MAP()
    void OnAppHelp() { ++helpCommands; }
};

BEGIN_MESSAGE_MAP(CTestApp, CWinApp)
ON_COMMAND(ID_HELP, &CTestApp::OnAppHelp)
END_MESSAGE_MAP()

CTestApp theTestApp;

// Records what reaches its handlers, so that a test can check the route after DoModal returns.
// DoDataExchange ties m_edit to the edit control, and OnGo writes through that member, so its text
// shows in the window only while the two are bound.
class CTestDlg : public CDialog {
  public:
    CTestDlg() : CDialog(kDialogId) {}
    std::vector<UINT> sysCommands;
    int clicks = 0;
    CEdit m_edit;
    int cancels = 0;

  protected:
    DECLARE_MESSAGE_MAP()
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, kEditId, m_edit); }
    void OnCancel() override {
        ++cancels;
        // Counting alone would leave the dialog running; the base handler ends it with IDCANCEL.
        CDialog::OnCancel();
    }
    void OnSysCommand(UINT nID, LPARAM) {
        sysCommands.push_back(nID);
        // Default hands the current message to the default processing. The dialog's own command
        // skips it and so leaves no trace in DefaultProcessed.
        if (nID != kOwnSysCommand) Default();
    }
    void OnGo() {
        ++clicks;
        m_edit.SetWindowText("clicked");
    }
};

BEGIN_MESSAGE_MAP(CTestDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_BN_CLICKED(kButtonId, &CTestDlg::OnGo)
END_MESSAGE_MAP()

class MessageRouting : public ::testing::Test {
  protected:
    // Declared before framework, which is built from it. Members are destroyed in reverse order,
    // so the backend outlives the framework.
    FakeBackend backend;
    ScopedFramework framework{backend, kResources};
};

TEST_F(MessageRouting, ButtonsReachTheirHandlersThroughTheBoundControls) {
    CTestDlg dialog;
    // The callback runs inside DoModal, when the controls are already bound, so it has to be
    // registered first.
    backend.OnDialog(kDialogId, [&](FakeDialog& window) {
        EXPECT_EQ(window.FocusedItem(), kEditId);  // the first tab stop
        CString text;
        dialog.m_edit.GetWindowText(text);
        EXPECT_EQ(text, "initial");
        window.Click(kButtonId);
        EXPECT_EQ(window.Text(kEditId), "clicked");
        window.Click(IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.clicks, 1);
    // The member is unbound once the window is gone.
    dialog.m_edit.SetWindowText("after");
    EXPECT_EQ(dialog.m_edit.GetBackendWindow(), nullptr);
}

TEST_F(MessageRouting, EveryWayOfClosingEndsThroughOnCancel) {
    struct Case {
        const char* name;
        std::function<void(FakeDialog&)> close;
    };
    const Case cases[] = {
        {"Escape", [](FakeDialog& w) { w.PressEscape(); }},
        {"close box", [](FakeDialog& w) { w.SysCommand(SC_CLOSE); }},
        {"WM_CLOSE", [](FakeDialog& w) { w.SendMessage(WM_CLOSE, 0, 0); }},
    };
    for (const Case& c : cases) {
        CTestDlg dialog;
        backend.OnDialog(kDialogId, c.close);
        EXPECT_EQ(dialog.DoModal(), IDCANCEL) << c.name;
        // The count proves that the route led through OnCancel exactly once; IDCANCEL alone could
        // also come from a dialog ended directly.
        EXPECT_EQ(dialog.cancels, 1) << c.name;
    }
    EXPECT_EQ(backend.DialogsLeftOpen(), 0);
}

TEST_F(MessageRouting, HandledSystemCommandsSkipTheDefaultProcessing) {
    CTestDlg dialog;
    backend.OnDialog(kDialogId, [](FakeDialog& window) {
        window.SysCommand(kOwnSysCommand);
        EXPECT_FALSE(window.Ended());
        EXPECT_TRUE(window.DefaultProcessed().empty());
        window.SysCommand(SC_MINIMIZE);
        EXPECT_EQ(window.DefaultProcessed(), std::vector<UINT>{WM_SYSCOMMAND});
        window.Click(IDCANCEL);
    });
    dialog.DoModal();
    // Both commands reach the handler; they differ only in whether it calls Default.
    EXPECT_EQ(dialog.sysCommands, (std::vector<UINT>{kOwnSysCommand, SC_MINIMIZE}));
}

TEST_F(MessageRouting, CommandsTheDialogDoesNotHandleGoToTheApplication) {
    CTestDlg dialog;
    backend.OnDialog(kDialogId, [](FakeDialog& window) {
        // CTestDlg has no map entry for ID_HELP, so the command goes on to the map of CTestApp.
        window.Click(ID_HELP);
        window.Click(IDCANCEL);
    });
    dialog.DoModal();
    EXPECT_EQ(theTestApp.helpCommands, 1);
}

TEST_F(MessageRouting, MissingTemplateFailsDoModal) {
    CDialog dialog(99);
    // No template has the id 99. The result -1 differs from IDOK and IDCANCEL, so a caller can
    // tell a failure from an answer.
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_TRUE(backend.DialogsShown().empty());
}

// Drops come back when the last of nested refusals ends: a modal window
// over a busy spell, a dialog over that.
TEST_F(MessageRouting, DropsAreRefusedUntilTheLastNestedRefusalEnds) {
    CTestDlg dialog;
    backend.OnDialog(kDialogId, [&](FakeDialog& window) {
        dialog.DragAcceptFiles(TRUE);
        ASSERT_TRUE(window.AcceptsDroppedFiles());
        {
            // Refusals nest by scope: one is in force here, two inside the inner block, one again
            // after it, and none once this block closes.
            CWaitCursor busy;
            EXPECT_FALSE(window.AcceptsDroppedFiles());
            {
                const DropsRefusedWhileModal modal;
                EXPECT_FALSE(window.AcceptsDroppedFiles());
            }
            EXPECT_FALSE(window.AcceptsDroppedFiles()) << "taken again while still busy";
        }
        EXPECT_TRUE(window.AcceptsDroppedFiles());
        // A program that stopped taking drops is not made to take them.
        dialog.DragAcceptFiles(FALSE);
        { const DropsRefusedWhileModal modal; }
        EXPECT_FALSE(window.AcceptsDroppedFiles());
        window.Click(IDCANCEL);
    });
    dialog.DoModal();
    // CWaitCursor accounts for both events; the modal guards add none.
    EXPECT_EQ(backend.Events(), (std::vector<std::string>{"busy", "not busy"}));
}

}  // namespace
}  // namespace heightconv::dialogkit::testing
