// What the converter does around its modal windows on real GTK widgets: a
// drop cannot change the source behind them, the save dialog starts beside
// the source, the conversion waits for the chooser to go and shows the busy
// pointer, and F1 brings the About box.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <string>
#include <vector>

#include "heightconv/app/tests/converter_gtk_fixture.h"

namespace heightconv::testing {
namespace {

bool TakesDrops(GtkWindow* window) {
    return gtk_drag_dest_get_target_list(GTK_WIDGET(window)) != nullptr;
}

TEST_F(ConverterOnGtk, TheWindowRefusesDropsWhileAModalWindowIsOpen) {
    const fs::path destination = dir / "crop.tga";
    RunProgram([&](GtkWindow* main) {
        ChooseSource(main, source);
        ASSERT_TRUE(WhileModal(
            Titled(kAboutCaption),
            [&](GtkWindow* about) {
                EXPECT_FALSE(TakesDrops(main)) << "behind About";
                Click(Item(about, IDOK));
            },
            [&] {
                g_action_group_activate_action(gtk_widget_get_action_group(GTK_WIDGET(main), "win"),
                                               "syscommand", g_variant_new_uint32(IDM_ABOUTBOX));
            }));
        EXPECT_TRUE(TakesDrops(main));
        // Behind the save dialog, as Convert waits for it.
        SetText(main, IDC_WIDTH, "3");
        SetText(main, IDC_HEIGHT, "2");
        ASSERT_TRUE(WhileModal(
            FileChooser(),
            [&](GtkWindow* chooser) {
                EXPECT_FALSE(TakesDrops(main)) << "behind the save dialog";
                SaveAs(chooser, dir, "crop.tga");
            },
            [&] { Click(Item(main, IDC_CONVERT)); }));
        EXPECT_EQ(TextOf(Item(main, IDC_SOURCE_FILE)), source.string());
        EXPECT_EQ(TextOf(Item(main, IDC_STATUS)), "Conversion successfully completed!");
        EXPECT_TRUE(TakesDrops(main)) << "not taken again after";
    });
    EXPECT_EQ(platform::testing::ReadFileBytes(destination).substr(18),
              std::string("\x10\x11\x12\x00\x01\x02", 6));
}

// However the source came in, the save dialog starts in its folder.
TEST_F(ConverterOnGtk, TheSaveDialogStartsBesideASourceFromTheCommandLine) {
    const fs::path maps = dir / "maps";
    fs::create_directory(maps);
    const fs::path named = maps / "named.raw";
    platform::testing::WriteFileBytes(named, FourByFourHeightmap());
    theApp.SetCommandLineArguments({named.string()});
    RunProgram([&](GtkWindow* main) {
        ASSERT_TRUE(WhileModal(
            FileChooser(),
            [&](GtkWindow* chooser) {
                EXPECT_TRUE(PumpUntil([&] { return CurrentFolder(chooser) == maps.string(); }))
                    << CurrentFolder(chooser);
                Respond(chooser, GTK_RESPONSE_CANCEL);
            },
            [&] { Click(Item(main, IDC_CONVERT)); }));
    });
}

// A file: URI names its file, as a dropped one does; a folder is no source.
TEST_F(ConverterOnGtk, ACommandLineUriIsItsFileAndAFolderIsRefused) {
    const fs::path spaced = dir / "a b.raw";
    platform::testing::WriteFileBytes(spaced, FourByFourHeightmap());
    const std::vector<std::pair<std::string, std::string>> cases = {
        {FileUri(spaced), spaced.string()}, {dir.string(), ""}, {FileUri(dir), ""}};
    for (const auto& [argument, field] : cases) {
        theApp.SetCommandLineArguments({argument});
        RunProgram([&](GtkWindow* main) {
            EXPECT_EQ(TextOf(Item(main, IDC_SOURCE_FILE)), field) << argument;
        });
    }
}

// While busy the pointer says so and input goes nowhere; the dialog is drawn
// with the chooser gone.
TEST_F(ConverterOnGtk, BusyShowsTheBusyPointerAndTakesNoInput) {
    RunProgram([&](GtkWindow* main) {
        ChooseSource(main, source);
        GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(main));
        EXPECT_EQ(gdk_window_get_cursor(window), nullptr);
        {
            CWaitCursor busy;
            EXPECT_NE(gdk_window_get_cursor(window), nullptr);
            EXPECT_NE(gtk_grab_get_current(), nullptr) << "input still reaches the dialog";
            EXPECT_FALSE(TakesDrops(main));
            // The window system's input goes to the grab, not to Exit.
            gtk_widget_grab_focus(Item(main, IDCANCEL));
            GdkEvent* key = gdk_event_new(GDK_KEY_PRESS);
            key->key.window = GDK_WINDOW(g_object_ref(window));
            key->key.keyval = GDK_KEY_Escape;
            key->key.send_event = TRUE;
            gdk_event_set_device(key, gdk_seat_get_keyboard(gdk_display_get_default_seat(
                                          gdk_window_get_display(window))));
            gtk_main_do_event(key);
            gdk_event_free(key);
            EXPECT_NE(FindWindow(Titled(kMainCaption)), nullptr);
            theApp.m_pMainWnd->UpdateWindow();
            EXPECT_EQ(FindWindow(FileChooser()), nullptr);
            EXPECT_TRUE(SaveScreenshot(main, ORLIVAN_SCREENSHOT_DIR "/orlivan-busy.png"));
        }
        EXPECT_EQ(gdk_window_get_cursor(window), nullptr);
        EXPECT_EQ(gtk_grab_get_current(), nullptr);
        EXPECT_TRUE(TakesDrops(main));
    });
}

// Input that arrives while busy and waits in the queue (the conversion holds
// the thread) is dropped when the work ends, not acted on then: an Escape
// pressed meanwhile does not close the dialog afterwards.
TEST_F(ConverterOnGtk, InputQueuedWhileBusyIsDroppedWhenTheWorkEnds) {
    RunProgram([&](GtkWindow* main) {
        GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(main));
        gtk_widget_grab_focus(Item(main, IDCANCEL));
        {
            CWaitCursor busy;
            GdkEvent* key = gdk_event_new(GDK_KEY_PRESS);
            key->key.window = GDK_WINDOW(g_object_ref(window));
            key->key.keyval = GDK_KEY_Escape;
            key->key.send_event = TRUE;
            gdk_event_set_device(key, gdk_seat_get_keyboard(gdk_display_get_default_seat(
                                          gdk_window_get_display(window))));
            gdk_event_put(key);  // queued, as input is while the thread works
            gdk_event_free(key);
        }
        PumpPending();
        EXPECT_NE(FindWindow(Titled(kMainCaption)), nullptr) << "the queued Escape closed it";
    });
}

TEST_F(ConverterOnGtk, F1ShowsTheAboutBoxAndTheMenuButtonSaysWhatItIs) {
    RunProgram([&](GtkWindow* main) {
        gchar* tooltip = gtk_widget_get_tooltip_text(FindByName(GTK_WIDGET(main), "system-menu"));
        EXPECT_STREQ(tooltip, "Menu");
        g_free(tooltip);
        ASSERT_TRUE(WhileModal(
            Titled(kAboutCaption), [&](GtkWindow* about) { Click(Item(about, IDOK)); },
            [&] { PressKey(main, GDK_KEY_F1); }));
    });
}

}  // namespace
}  // namespace heightconv::testing
