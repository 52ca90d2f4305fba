// The converter dialog's handlers on the display-free test backend: the whole
// program runs (InitInstance shows the dialog), a script plays the user and
// the file dialogs answer from a queue.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "heightconv/app/converter_app.h"
#include "heightconv/app/tests/captions.h"
#include "heightconv/app/tests/sample_heightmap.h"
#include "heightconv/dialogkit/fake/fake_backend.h"
#include "heightconv/dialogkit/framework_state.h"
#include "heightconv/resources/orlivan_resources.h"
#include "heightconv/resources/resource.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace heightconv::testing {
namespace {

namespace fs = std::filesystem;
using heightconv::dialogkit::FakeBackend;
using heightconv::dialogkit::FakeDialog;
using platform::testing::ReadFileBytes;
using platform::testing::WriteFileBytes;

constexpr char kIllegalSize[] =
    "Error! Illegal destination size. Size cannot be larger than the original.";

class ConverterDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteFileBytes(source, FourByFourHeightmap());
        g_sourceTitle = CString();
        theApp.SetCommandLineArguments({});
    }
    void TearDown() override { theApp.SetCommandLineArguments({}); }

    // Runs the program with `script` as the user of the main dialog; the
    // script must close it.
    void RunProgram(FakeBackend::Script script) {
        backend.OnDialog(IDD_ORLIVAN_DIALOG, std::move(script));
        EXPECT_FALSE(theApp.InitInstance());
        EXPECT_EQ(backend.DialogsLeftOpen(), 0);
        EXPECT_EQ(backend.UnscriptedDialogs(), 0);
        EXPECT_EQ(backend.UnansweredFileDialogs(), 0);
    }

    void Browse(FakeDialog& dlg, const fs::path& path) {
        backend.QueueFileAnswer(true, path.string());
        dlg.Click(IDC_BROWSE);
    }

    FakeBackend backend;
    heightconv::dialogkit::ScopedFramework framework{backend, OrlivanResources()};
    platform::testing::ScopedTempDir temp;
    const fs::path dir = temp.path();
    const fs::path source = dir / "hm.raw";
};

TEST_F(ConverterDialog, StartsWithPresetsAboutEntryIconsAndFocusOnBrowse) {
    RunProgram([&](FakeDialog& dlg) {
        EXPECT_STREQ(dlg.Template().caption, kMainCaption);
        EXPECT_EQ(dlg.Text(IDC_WIDTH), "512");
        EXPECT_EQ(dlg.Text(IDC_HEIGHT), "512");
        EXPECT_EQ(dlg.Text(IDC_SOURCE_FILE), "");
        EXPECT_EQ(dlg.Text(IDC_STATUS), "");
        EXPECT_EQ(dlg.FocusedItem(), IDC_BROWSE);

        ASSERT_EQ(dlg.SystemMenu().size(), 2u);
        EXPECT_EQ(dlg.SystemMenu()[0].flags, MF_SEPARATOR);
        EXPECT_EQ(dlg.SystemMenu()[1].flags, MF_STRING);
        EXPECT_EQ(dlg.SystemMenu()[1].id, static_cast<UINT_PTR>(IDM_ABOUTBOX));
        EXPECT_EQ(dlg.SystemMenu()[1].text, "&About ORLIVAN");

        HICON icon = backend.IconFor(IDR_MAINFRAME);
        EXPECT_EQ(dlg.BigIcon(), icon);
        EXPECT_EQ(dlg.SmallIcon(), icon);
        EXPECT_EQ(dlg.SendMessage(WM_QUERYDRAGICON, 0, 0), reinterpret_cast<LRESULT>(icon));
        dlg.Click(IDCANCEL);
        EXPECT_EQ(dlg.Result(), IDCANCEL);
    });
    EXPECT_EQ(backend.DialogsShown(), std::vector<int>{IDD_ORLIVAN_DIALOG});
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
}

TEST_F(ConverterDialog, ChecksRunInOrderAndStopBeforeTheSaveDialog) {
    RunProgram([&](FakeDialog& dlg) {
        dlg.Type(IDC_WIDTH, "");
        dlg.Type(IDC_HEIGHT, "");
        dlg.Click(IDC_CONVERT);
        EXPECT_EQ(dlg.Text(IDC_STATUS), "Error! No source file selected.");

        Browse(dlg, source);
        dlg.Click(IDC_CONVERT);
        EXPECT_EQ(dlg.Text(IDC_STATUS), "Error! No width specified.");

        dlg.Type(IDC_WIDTH, "4");
        dlg.Click(IDC_CONVERT);
        EXPECT_EQ(dlg.Text(IDC_STATUS), "Error! No height specified.");
        dlg.Click(IDCANCEL);
    });
    // Only Browse asked for a file.
    ASSERT_EQ(backend.FileRequests().size(), 1u);
    EXPECT_TRUE(backend.FileRequests()[0].open);
}

TEST_F(ConverterDialog, BrowseThenConvertWritesTheCropAndReportsSuccess) {
    const fs::path destination = dir / "out.tga";
    RunProgram([&](FakeDialog& dlg) {
        Browse(dlg, source);
        EXPECT_EQ(dlg.Text(IDC_SOURCE_FILE), source.string());
        EXPECT_EQ(dlg.Text(IDC_STATUS), source.string() + " selected for conversion.");

        dlg.Type(IDC_WIDTH, "3");
        dlg.Type(IDC_HEIGHT, " 2.9e0px");  // read as the C library reads numbers: 2
        backend.QueueFileAnswer(true, destination.string());
        dlg.Click(IDC_CONVERT);
        EXPECT_EQ(dlg.Text(IDC_STATUS), "Conversion successfully completed!");
        dlg.Click(IDCANCEL);
    });

    ASSERT_EQ(backend.FileRequests().size(), 2u);
    const heightconv::dialogkit::FileDialogRequest& open = backend.FileRequests()[0];
    EXPECT_TRUE(open.open);
    EXPECT_EQ(open.initialName, "");
    EXPECT_EQ(open.flags, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
    ASSERT_EQ(open.filters.size(), 2u);
    EXPECT_EQ(open.filters[0].description, "RAW Files (*.raw)");
    EXPECT_EQ(open.filters[1].patterns, std::vector<std::string>{"*.*"});

    const heightconv::dialogkit::FileDialogRequest& save = backend.FileRequests()[1];
    EXPECT_FALSE(save.open);
    EXPECT_EQ(save.initialName, "hm.tga");
    EXPECT_EQ(save.defaultExtension, "");
    EXPECT_EQ(save.flags, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
    ASSERT_EQ(save.filters.size(), 2u);
    EXPECT_EQ(save.filters[0].description, "Targa Files (*.tga)");

    const std::string tga = ReadFileBytes(destination);
    ASSERT_EQ(tga.size(), 18u + 3 * 2);
    EXPECT_EQ(tga[12], 3);
    EXPECT_EQ(tga[14], 2);
    // Bottom row first: source row 1, then row 0.
    EXPECT_EQ(tga.substr(18), std::string("\x10\x11\x12\x00\x01\x02", 6));
}

TEST_F(ConverterDialog, SizesTheConversionRejectsLeaveTheDestinationAlone) {
    struct Case {
        const char* width;
        const char* height;
    };
    // Zero passes the dialog's own checks; the routine refuses it, as it does
    // a size beyond the 4x4 source and one beyond the 32-bit range.
    const Case cases[] = {{"0", "4"}, {"4", "0"}, {"5", "4"}, {"99999999999", "4"}, {"-3", "4"}};
    const fs::path destination = dir / "keep.tga";
    WriteFileBytes(destination, "untouched");
    for (const Case& c : cases) {
        RunProgram([&](FakeDialog& dlg) {
            Browse(dlg, source);
            dlg.Type(IDC_WIDTH, c.width);
            dlg.Type(IDC_HEIGHT, c.height);
            backend.QueueFileAnswer(true, destination.string());
            dlg.Click(IDC_CONVERT);
            EXPECT_EQ(dlg.Text(IDC_STATUS), kIllegalSize) << c.width << " x " << c.height;
            dlg.Click(IDCANCEL);
        });
    }
    EXPECT_EQ(ReadFileBytes(destination), "untouched");
}

TEST_F(ConverterDialog, CancelledDialogsLeaveEverythingAsItWas) {
    RunProgram([&](FakeDialog& dlg) {
        Browse(dlg, source);
        const std::string selected = dlg.Text(IDC_STATUS);

        backend.QueueFileAnswer(false);
        dlg.Click(IDC_BROWSE);
        EXPECT_EQ(dlg.Text(IDC_SOURCE_FILE), source.string());
        EXPECT_EQ(dlg.Text(IDC_STATUS), selected);

        backend.QueueFileAnswer(false);
        dlg.Click(IDC_CONVERT);
        EXPECT_EQ(dlg.Text(IDC_STATUS), selected);
        dlg.Click(IDCANCEL);
    });
    // The title of the earlier Browse still proposes the name.
    ASSERT_EQ(backend.FileRequests().size(), 3u);
    EXPECT_EQ(backend.FileRequests()[2].initialName, "hm.tga");
    EXPECT_FALSE(fs::exists(dir / "hm.tga"));
}

TEST_F(ConverterDialog, ConversionFailuresShowTheRoutinesText) {
    const fs::path missing = dir / "missing.raw";
    RunProgram([&](FakeDialog& dlg) {
        // A typed name of a missing file is accepted as the source.
        Browse(dlg, missing);
        EXPECT_EQ(dlg.Text(IDC_STATUS), missing.string() + " selected for conversion.");
        backend.QueueFileAnswer(true, (dir / "a.tga").string());
        dlg.Click(IDC_CONVERT);
        EXPECT_EQ(dlg.Text(IDC_STATUS), "Error! Could not open source file");

        Browse(dlg, source);
        dlg.Type(IDC_WIDTH, "4");
        dlg.Type(IDC_HEIGHT, "4");
        backend.QueueFileAnswer(true, (dir / "no-such-folder" / "b.tga").string());
        dlg.Click(IDC_CONVERT);
        EXPECT_EQ(dlg.Text(IDC_STATUS), "Error! Could not create output file");
        dlg.Click(IDCANCEL);
    });
    EXPECT_EQ(backend.FileRequests()[1].initialName, "missing.tga");
}

TEST_F(ConverterDialog, AboutOpensFromTheSystemMenuAndClosesWithOk) {
    RunProgram([&](FakeDialog& dlg) {
        backend.OnDialog(IDD_ABOUTBOX, [](FakeDialog& about) {
            EXPECT_STREQ(about.Template().caption, kAboutCaption);
            EXPECT_EQ(about.FocusedItem(), IDOK);
            about.Click(IDOK);
        });
        dlg.SysCommand(IDM_ABOUTBOX);
        EXPECT_FALSE(dlg.Ended());
        // Other system commands get the usual processing: Close ends the program.
        dlg.SysCommand(SC_CLOSE);
        EXPECT_TRUE(dlg.Ended());
        EXPECT_EQ(dlg.Result(), IDCANCEL);
    });
    EXPECT_EQ(backend.DialogsShown(), (std::vector<int>{IDD_ORLIVAN_DIALOG, IDD_ABOUTBOX}));
}

TEST_F(ConverterDialog, MinimisedDialogDrawsItsIconCentred) {
    RunProgram([&](FakeDialog& dlg) {
        dlg.Paint();
        EXPECT_TRUE(dlg.IconDraws().empty());

        dlg.Minimize();
        dlg.Paint();
        ASSERT_EQ(dlg.IconDraws().size(), 1u);
        // The client area is 383 x 276 pixels, the icon 32 x 32.
        EXPECT_EQ(dlg.IconDraws()[0].x, (383 - 32 + 1) / 2);
        EXPECT_EQ(dlg.IconDraws()[0].y, (276 - 32 + 1) / 2);
        EXPECT_EQ(dlg.IconDraws()[0].icon, backend.IconFor(IDR_MAINFRAME));
        EXPECT_EQ(dlg.DefaultProcessed().back(), WM_ICONERASEBKGND);
        dlg.PressEscape();
    });
}

TEST_F(ConverterDialog, EnterOutsideAButtonIsTheOkCommandAndEndsTheProgram) {
    RunProgram([&](FakeDialog& dlg) {
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        EXPECT_EQ(dlg.Result(), IDOK);
    });
}

// Where the open dialog starts, kept by the framework under the program's name.
constexpr char kLastFolderKey[] = "/Settings/LastFolder";

// What Browse shows for `path`: the path, the end of the field in view, the
// status line, both whole in their tooltips, and the save dialog that
// proposes the title in the source's folder.
void ExpectSelectedAsByBrowse(FakeBackend& backend, FakeDialog& dlg, const fs::path& path) {
    EXPECT_EQ(dlg.Text(IDC_SOURCE_FILE), path.string());
    EXPECT_EQ(dlg.Selection(IDC_SOURCE_FILE), (std::pair<int, int>{-1, -1}));
    EXPECT_EQ(dlg.Text(IDC_STATUS), path.string() + " selected for conversion.");
    EXPECT_EQ(dlg.Tooltip(IDC_SOURCE_FILE), dlg.Text(IDC_SOURCE_FILE));
    EXPECT_EQ(dlg.Tooltip(IDC_STATUS), dlg.Text(IDC_STATUS));
    backend.QueueFileAnswer(false);
    dlg.Click(IDC_CONVERT);
    EXPECT_EQ(backend.FileRequests().back().initialName, path.stem().string() + ".tga");
    EXPECT_EQ(backend.FileRequests().back().initialFolder, path.parent_path().string());
}

TEST_F(ConverterDialog, FileNamedOnTheCommandLineIsTakenAsIfBrowsed) {
    const fs::path missing = dir / "not yet.raw";
    std::vector<std::pair<std::vector<std::string>, fs::path>> cases = {
        {{source.string()}, source},
        // Flags are no names; after "--" everything is a name; only the first counts.
        {{"-x", "--", "-", source.string()}, fs::current_path() / "-"},
        {{missing.string(), source.string()}, missing},
    };
    // A file: URI names its path, escapes decoded, as a dropped one does (the
    // test backend reads URIs of POSIX paths; ORLIVAN.EXE's tests read
    // Windows ones).
    if (dir.string().front() == '/') {
        cases.push_back({{"file://" + (dir / "not%20yet.raw").string()}, missing});
        cases.push_back({{"file:" + (dir / "not%20yet.raw").string()}, missing});
    }
    for (const auto& [arguments, expected] : cases) {
        theApp.SetCommandLineArguments(arguments);
        RunProgram([&](FakeDialog& dlg) {
            EXPECT_EQ(dlg.FocusedItem(), IDC_BROWSE);
            ExpectSelectedAsByBrowse(backend, dlg, expected);
            dlg.Click(IDCANCEL);
        });
        EXPECT_EQ(backend.profile[kLastFolderKey], expected.parent_path().string());
    }

    // A relative name is made full, as the open dialog gives it.
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    theApp.SetCommandLineArguments({"hm.raw"});
    RunProgram([&](FakeDialog& dlg) {
        EXPECT_TRUE(fs::equivalent(dlg.Text(IDC_SOURCE_FILE), source));
        EXPECT_TRUE(fs::path(dlg.Text(IDC_SOURCE_FILE)).is_absolute());
        dlg.Click(IDCANCEL);
    });
    fs::current_path(previous);

    // No source: a flag, a folder (refused as a drop refuses it), a URI
    // that names no local file, another host's file.
    for (const std::string& argument :
         {std::string("-flag"), dir.string(), "file://" + dir.string(),
          std::string("http://example.invalid/hm.raw"), std::string("file:///bad%zzescape"),
          "file://otherhost.invalid" + source.generic_string()}) {
        theApp.SetCommandLineArguments({argument});
        RunProgram([&](FakeDialog& dlg) {
            EXPECT_EQ(dlg.Text(IDC_SOURCE_FILE), "") << argument;
            EXPECT_EQ(dlg.Text(IDC_STATUS), "") << argument;
            dlg.Click(IDCANCEL);
        });
    }
}

TEST_F(ConverterDialog, FileDroppedOnTheDialogIsTakenAsIfBrowsed) {
    const fs::path other = dir / "other.raw";
    WriteFileBytes(other, "x");
    RunProgram([&](FakeDialog& dlg) {
        ASSERT_TRUE(dlg.AcceptsDroppedFiles());
        // Folders are passed over; the first file counts.
        ASSERT_TRUE(dlg.Drop({dir.string(), source.string(), other.string()}));
        ExpectSelectedAsByBrowse(backend, dlg, source);

        const std::string before = dlg.Text(IDC_STATUS);
        dlg.Drop({});
        dlg.Drop({dir.string()});
        EXPECT_EQ(dlg.Text(IDC_SOURCE_FILE), source.string());
        EXPECT_EQ(dlg.Text(IDC_STATUS), before);
        dlg.Click(IDCANCEL);
    });
}

// A 16-bit map still converts as the 8-bit square, with the same texts, and
// the dialog says below them what the file looks like, however it came in
// and again after the conversion.
TEST_F(ConverterDialog, ASixteenBitMapIsNamedBelowTheStatusTexts) {
    std::string map;
    for (int i = 0; i < 64 * 64; ++i) {
        map += static_cast<char>((i * 37 + 11) % 256);  // low bytes: noise
        map += static_cast<char>(i / 64);               // high bytes: a ramp
    }
    const fs::path sixteen = dir / "terrain.r16";
    WriteFileBytes(sixteen, map);
    const std::string hint = "\nlooks like a 16-bit 64 x 64 map: raw2tga --depth 16 converts it";
    const fs::path destination = dir / "terrain.tga";
    theApp.SetCommandLineArguments({sixteen.string()});
    RunProgram([&](FakeDialog& dlg) {
        EXPECT_EQ(dlg.Text(IDC_STATUS), sixteen.string() + " selected for conversion." + hint);
        dlg.Type(IDC_WIDTH, "64");
        dlg.Type(IDC_HEIGHT, "64");
        backend.QueueFileAnswer(true, destination.string());
        dlg.Click(IDC_CONVERT);
        EXPECT_EQ(dlg.Text(IDC_STATUS), "Conversion successfully completed!" + hint);
        // A plain 8-bit square brings no such line.
        ASSERT_TRUE(dlg.Drop({source.string()}));
        EXPECT_EQ(dlg.Text(IDC_STATUS), source.string() + " selected for conversion.");
        dlg.Click(IDCANCEL);
    });
    EXPECT_TRUE(fs::exists(destination));
}

// While a modal window is over the dialog, a drop would change the source
// behind the user's back: the dialog refuses drops until it is gone, and
// what it converts is what it showed.
TEST_F(ConverterDialog, ADropWhileAModalWindowIsOpenIsRefused) {
    const fs::path other = dir / "other.raw";
    WriteFileBytes(other, std::string(9, '\x7F'));
    const fs::path destination = dir / "out.tga";
    RunProgram([&](FakeDialog& dlg) {
        Browse(dlg, source);
        backend.OnDialog(IDD_ABOUTBOX, [&](FakeDialog& about) {
            EXPECT_FALSE(dlg.Drop({other.string()}));
            about.Click(IDOK);
        });
        dlg.SysCommand(IDM_ABOUTBOX);
        dlg.Type(IDC_WIDTH, "3");
        dlg.Type(IDC_HEIGHT, "2");
        backend.QueueFileAnswer(true, destination.string(),
                                [&] { EXPECT_FALSE(dlg.Drop({other.string()})); });
        dlg.Click(IDC_CONVERT);
        EXPECT_EQ(dlg.Text(IDC_SOURCE_FILE), source.string());
        EXPECT_EQ(dlg.Text(IDC_STATUS), "Conversion successfully completed!");
        // Taken again once the modal windows are gone.
        EXPECT_TRUE(dlg.AcceptsDroppedFiles());
        EXPECT_TRUE(dlg.Drop({other.string()}));
        EXPECT_EQ(dlg.Text(IDC_SOURCE_FILE), other.string());
        dlg.Click(IDCANCEL);
    });
    EXPECT_EQ(ReadFileBytes(destination).substr(18), std::string("\x10\x11\x12\x00\x01\x02", 6));
}

// The conversion blocks the dialog: the save dialog's place is drawn again
// before it starts, under the busy pointer, which goes when it ends.
TEST_F(ConverterDialog, ConversionRunsAfterARepaintUnderTheBusyPointer) {
    RunProgram([&](FakeDialog& dlg) {
        Browse(dlg, source);
        backend.QueueFileAnswer(false);
        dlg.Click(IDC_CONVERT);
        dlg.Type(IDC_WIDTH, "3");
        dlg.Type(IDC_HEIGHT, "2");
        backend.QueueFileAnswer(true, (dir / "out.tga").string());
        dlg.Click(IDC_CONVERT);
        EXPECT_EQ(dlg.Text(IDC_STATUS), "Conversion successfully completed!");
        dlg.Click(IDCANCEL);
    });
    const std::vector<std::string> expected = {"file dialog", "file dialog", "file dialog",
                                               "busy",        "update",      "not busy"};
    EXPECT_EQ(backend.Events(), expected);
}

TEST_F(ConverterDialog, F1ShowsTheAboutBoxOnce) {
    RunProgram([&](FakeDialog& dlg) {
        backend.OnDialog(IDD_ABOUTBOX, [&](FakeDialog& about) {
            about.PressF1();  // help inside the help opens no second box
            about.Click(IDOK);
        });
        dlg.PressF1();
        dlg.Click(IDCANCEL);
    });
    EXPECT_EQ(backend.DialogsShown(), (std::vector<int>{IDD_ORLIVAN_DIALOG, IDD_ABOUTBOX}));
}

TEST_F(ConverterDialog, OpenDialogStartsInTheFolderLastUsedAndPreviewsTheMap) {
    const fs::path sub = dir / "maps";
    fs::create_directory(sub);
    const fs::path second = sub / "second.raw";
    WriteFileBytes(second, std::string(9, '\x7F'));
    RunProgram([&](FakeDialog& dlg) {
        Browse(dlg, source);
        Browse(dlg, second);
        backend.QueueFileAnswer(false);
        dlg.Click(IDC_BROWSE);
        dlg.Click(IDCANCEL);
    });
    const std::vector<dialogkit::FileDialogRequest>& requests = backend.FileRequests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].initialFolder, "");
    EXPECT_EQ(requests[1].initialFolder, dir.string());
    EXPECT_EQ(requests[2].initialFolder, sub.string());
    // A cancelled dialog changes nothing.
    EXPECT_EQ(backend.profile[kLastFolderKey], sub.string());

    ASSERT_TRUE(requests[0].preview);
    dialogkit::FilePreview preview;
    EXPECT_TRUE(requests[0].preview(second.string(), preview));
    EXPECT_EQ(preview.caption, "3 x 3");
    EXPECT_FALSE(requests[0].preview((dir / "missing.raw").string(), preview));
}

}  // namespace
}  // namespace heightconv::testing
