// The converter on real GTK widgets under the test run's X server: the whole
// program runs in process and the tests drive its windows and the file
// choosers. Each run leaves screenshots in the build folder for people to look
// at.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "heightconv/app/converter_app.h"
#include "heightconv/app/tests/captions.h"
#include "heightconv/app/tests/gtk_driver.h"
#include "heightconv/app/tests/sample_heightmap.h"
#include "heightconv/dialogkit/dialog_units.h"
#include "heightconv/dialogkit/framework_state.h"
#include "heightconv/dialogkit/gtk/gtk_backend.h"
#include "heightconv/resources/orlivan_resources.h"
#include "heightconv/resources/resource.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace heightconv::testing {

namespace fs = std::filesystem;

inline heightconv::dialogkit::GtkUiBackend* Backend() {
    static std::unique_ptr<heightconv::dialogkit::GtkUiBackend> backend = [] {
        setenv("GSETTINGS_BACKEND", "memory", 0);
        setenv("NO_AT_BRIDGE", "1", 0);
        // A critical from GTK means the backend misused it: fail loudly.
        g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL));
        int argc = 1;
        char name[] = "orlivan_gtk_tests";
        char* args[] = {name, nullptr};
        char** argv = args;
        return heightconv::dialogkit::CreateGtkBackend(argc, argv);
    }();
    return backend.get();
}

class ConverterOnGtk : public ::testing::Test {
  protected:
    void SetUp() override {
        if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display; run under xvfb-run";
        ASSERT_NE(Backend(), nullptr) << "GTK could not open the display";
        framework = std::make_unique<heightconv::dialogkit::ScopedFramework>(*Backend(),
                                                                             OrlivanResources());
        temp = std::make_unique<platform::testing::ScopedTempDir>();
        dir = temp->path();
        source = dir / "hm.raw";
        platform::testing::WriteFileBytes(source, FourByFourHeightmap());
        g_sourceTitle = CString();
        theApp.SetCommandLineArguments({});
        // Settings go to the test's own folder, never the user's.
        configHome = dir / "config";
        setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    }
    void TearDown() override {
        framework.reset();
        unsetenv("XDG_CONFIG_HOME");
        theApp.SetCommandLineArguments({});
        temp.reset();
    }

    // Runs the program; `user` plays the user of the main dialog. Whatever
    // `user` leaves open, Exit closes.
    void RunProgram(const std::function<void(GtkWindow*)>& user) {
        Watchdog watchdog(std::chrono::seconds(60), "the dialog run");
        const bool shown = WhileModal(
            Titled(kMainCaption),
            [&](GtkWindow* main) {
                user(main);
                if (FindWindow(Titled(kMainCaption)) != nullptr) Click(Item(main, IDCANCEL));
            },
            [] { EXPECT_FALSE(theApp.InitInstance()); });
        EXPECT_TRUE(shown);
    }

    static void SetText(GtkWindow* main, int id, const char* text) {
        gtk_entry_set_text(GTK_ENTRY(Item(main, id)), text);
    }

    // Chooses `path`, an existing file, in the open dialog.
    static void OpenExisting(GtkWindow* chooser, const fs::path& path) {
        EXPECT_STREQ(gtk_window_get_title(chooser), "Open");
        gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), path.c_str());
        EXPECT_TRUE(PumpUntil([&] {
            gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
            const bool same = chosen != nullptr && path == chosen;
            g_free(chosen);
            return same;
        }));
        Respond(chooser, GTK_RESPONSE_ACCEPT);
    }

    // Types `name` into the save dialog, in `folder`, and presses Save.
    static void SaveAs(GtkWindow* chooser, const fs::path& folder, const char* name) {
        EXPECT_STREQ(gtk_window_get_title(chooser), "Save As");
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
        EXPECT_TRUE(PumpUntil([&] {
            gchar* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
            const bool there = current != nullptr && folder == current;
            g_free(current);
            return there;
        }));
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), name);
        Respond(chooser, GTK_RESPONSE_ACCEPT);
    }

    // Crops to 3 x 2, presses Convert and saves as `name` in `folder`,
    // checking first the name the save dialog proposes.
    static void ConvertTo(GtkWindow* main, const char* proposedName, const fs::path& folder,
                          const char* name) {
        SetText(main, IDC_WIDTH, "3");
        SetText(main, IDC_HEIGHT, "2");
        ASSERT_TRUE(WhileModal(
            FileChooser(),
            [&](GtkWindow* chooser) {
                gchar* proposed = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
                EXPECT_STREQ(proposed, proposedName);
                g_free(proposed);
                SaveAs(chooser, folder, name);
            },
            [&] { Click(Item(main, IDC_CONVERT)); }));
    }

    // Picks `path`, an existing file, with Browse.
    static void ChooseSource(GtkWindow* main, const fs::path& path) {
        ASSERT_TRUE(WhileModal(
            FileChooser(), [&](GtkWindow* chooser) { OpenExisting(chooser, path); },
            [&] { Click(Item(main, IDC_BROWSE)); }));
    }

    std::unique_ptr<heightconv::dialogkit::ScopedFramework> framework;
    fs::path dir;
    fs::path source;
    fs::path configHome;
    std::unique_ptr<platform::testing::ScopedTempDir> temp;
};

}  // namespace heightconv::testing
