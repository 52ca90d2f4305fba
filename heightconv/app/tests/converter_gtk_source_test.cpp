// Ways of choosing the source on real GTK widgets: a file named on the
// command line, a file dropped on the dialog, and the open dialog that starts
// where the last run left off and previews the map under the cursor. Each run
// leaves screenshots in the build folder.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "heightconv/app/tests/converter_gtk_fixture.h"

namespace heightconv::testing {
namespace {

std::string TooltipOf(GtkWidget* widget) {
    gchar* text = gtk_widget_get_tooltip_text(widget);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

// Hands `uris` to the window's drop handler as a file manager's drop would
// deliver them: as the selection data of a "text/uri-list" transfer, here
// served from a private selection of this process.
void DropUris(GtkWindow* window, const std::vector<std::string>& uris) {
    struct Transfer {
        std::vector<std::string> uris;
        GtkWindow* window;
        bool delivered = false;
    } transfer{uris, window};
    GtkClipboard* selection = gtk_clipboard_get(gdk_atom_intern_static_string("ORLIVAN_TEST_DROP"));
    static const GtkTargetEntry kUriList[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
    gtk_clipboard_set_with_data(
        selection, kUriList, 1,
        [](GtkClipboard*, GtkSelectionData* data, guint, gpointer owner) {
            std::vector<gchar*> list;
            for (std::string& uri : static_cast<Transfer*>(owner)->uris) list.push_back(uri.data());
            list.push_back(nullptr);
            gtk_selection_data_set_uris(data, list.data());
        },
        nullptr, &transfer);
    gtk_clipboard_request_contents(
        selection, gdk_atom_intern_static_string("text/uri-list"),
        [](GtkClipboard*, GtkSelectionData* data, gpointer context) {
            auto* pending = static_cast<Transfer*>(context);
            g_signal_emit_by_name(pending->window, "drag-data-received", nullptr, 0, 0, data, 0u,
                                  0u);
            pending->delivered = true;
        },
        &transfer);
    EXPECT_TRUE(PumpUntil([&] { return transfer.delivered; }));
    gtk_clipboard_clear(selection);
}

TEST_F(ConverterOnGtk, LongPathFromTheCommandLineShowsItsFileNameAndFullTextsAsTooltips) {
    const fs::path folder = dir / std::string(60, 'a') / std::string(60, 'b');
    fs::create_directories(folder);
    const fs::path longSource = folder / "island-heightmap-final.raw";
    fs::copy_file(source, longSource);
    theApp.SetCommandLineArguments({longSource.string()});
    RunProgram([&](GtkWindow* main) {
        GtkWidget* field = Item(main, IDC_SOURCE_FILE);
        GtkWidget* status = Item(main, IDC_STATUS);
        EXPECT_EQ(TextOf(field), longSource.string());
        EXPECT_EQ(TextOf(status), longSource.string() + " selected for conversion.");
        EXPECT_EQ(TooltipOf(field), TextOf(field));
        EXPECT_EQ(TooltipOf(status), TextOf(status));
        EXPECT_EQ(gtk_window_get_focus(main), Item(main, IDC_BROWSE));

        // The field is scrolled to its end, where the file name is.
        EXPECT_EQ(gtk_editable_get_position(GTK_EDITABLE(field)),
                  static_cast<int>(longSource.string().size()));
        int scrolled = 0;
        EXPECT_TRUE(PumpUntil([&] {
            g_object_get(field, "scroll-offset", &scrolled, nullptr);
            return scrolled > 0;
        })) << "the field shows the start of the path";
        EXPECT_TRUE(
            SaveScreenshot(main, ORLIVAN_SCREENSHOT_DIR "/orlivan-command-line-source.png"));

        // The save dialog proposes the title; cancelled, the status stays.
        ASSERT_TRUE(WhileModal(
            FileChooser(),
            [&](GtkWindow* chooser) {
                gchar* proposed = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
                EXPECT_STREQ(proposed, "island-heightmap-final.tga");
                g_free(proposed);
                Respond(chooser, GTK_RESPONSE_CANCEL);
            },
            [&] { Click(Item(main, IDC_CONVERT)); }));
        EXPECT_EQ(TextOf(status), longSource.string() + " selected for conversion.");
    });
}

TEST_F(ConverterOnGtk, FileDroppedOnTheWindowIsTakenAsIfBrowsed) {
    RunProgram([&](GtkWindow* main) {
        GtkTargetList* targets = gtk_drag_dest_get_target_list(GTK_WIDGET(main));
        ASSERT_NE(targets, nullptr) << "the window takes no drops";
        EXPECT_TRUE(
            gtk_target_list_find(targets, gdk_atom_intern_static_string("text/uri-list"), nullptr));
        // A field passes a dropped file on to the window rather than typing it.
        EXPECT_EQ(gtk_drag_dest_get_target_list(Item(main, IDC_WIDTH)), nullptr);

        // Only local files count.
        DropUris(main, {"http://example.invalid/remote.raw"});
        EXPECT_EQ(TextOf(Item(main, IDC_STATUS)), "");

        DropUris(main, {FileUri(dir), FileUri(source)});
        EXPECT_EQ(TextOf(Item(main, IDC_SOURCE_FILE)), source.string());
        EXPECT_EQ(TextOf(Item(main, IDC_STATUS)), source.string() + " selected for conversion.");
        EXPECT_TRUE(SaveScreenshot(main, ORLIVAN_SCREENSHOT_DIR "/orlivan-dropped-source.png"));
    });
}

TEST_F(ConverterOnGtk, OpenDialogStartsInTheFolderOfTheLastRunAndPreviewsTheMap) {
    const fs::path maps = dir / "maps";
    fs::create_directory(maps);
    const fs::path big = maps / "big.raw";
    std::string gradient;
    for (int i = 0; i < 128 * 128; ++i) gradient += static_cast<char>(i % 128 * 2);
    std::ofstream(big, std::ios::binary) << gradient;

    RunProgram([&](GtkWindow* main) {
        ASSERT_TRUE(WhileModal(
            FileChooser(), [&](GtkWindow* chooser) { OpenExisting(chooser, big); },
            [&] { Click(Item(main, IDC_BROWSE)); }));
    });
    const fs::path settings = configHome / "orlivan_gtk_tests" / "settings.ini";
    EXPECT_NE(platform::testing::ReadFileBytes(settings).find("LastFolder=" + maps.string()),
              std::string::npos);

    // The next run has a window system of its own: only the settings file
    // remembers the folder.
    int argc = 1;
    char name[] = "orlivan_gtk_tests";
    char* args[] = {name, nullptr};
    char** argv = args;
    std::unique_ptr<dialogkit::GtkUiBackend> nextRun = dialogkit::CreateGtkBackend(argc, argv);
    ASSERT_NE(nextRun, nullptr);
    dialogkit::ScopedFramework nextFramework(*nextRun, OrlivanResources());
    RunProgram([&](GtkWindow* main) {
        ASSERT_TRUE(WhileModal(
            FileChooser(),
            [&](GtkWindow* chooser) {
                EXPECT_TRUE(PumpUntil([&] { return CurrentFolder(chooser) == maps.string(); }))
                    << CurrentFolder(chooser);
                GtkWidget* pane = FindByName(GTK_WIDGET(chooser), "file-preview");
                ASSERT_NE(pane, nullptr);
                gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), big.c_str());
                EXPECT_TRUE(PumpUntil([&] {
                    return gtk_file_chooser_get_preview_widget_active(GTK_FILE_CHOOSER(chooser));
                }));
                EXPECT_EQ(TextOf(FindByName(pane, "file-preview-caption")), "128 x 128");
                GtkWidget* image = FindByName(pane, "file-preview-image");
                GdkPixbuf* pixels = gtk_image_get_pixbuf(GTK_IMAGE(image));
                ASSERT_NE(pixels, nullptr);
                EXPECT_EQ(gdk_pixbuf_get_width(pixels), 128);
                EXPECT_EQ(gdk_pixbuf_get_pixels(pixels)[3 * 100], 200);  // column 100
                EXPECT_TRUE(
                    SaveScreenshot(chooser, ORLIVAN_SCREENSHOT_DIR "/orlivan-open-preview.png"));
                Respond(chooser, GTK_RESPONSE_CANCEL);
            },
            [&] { Click(Item(main, IDC_BROWSE)); }));
    });
}

TEST_F(ConverterOnGtk, SettingsThatCannotBeReadAreIgnoredAndKept) {
    const fs::path settings = configHome / "orlivan_gtk_tests" / "settings.ini";
    fs::create_directories(settings.parent_path());
    const std::string garbage = "[Settings\nLastFolder=\xff\xfe\n";
    std::ofstream(settings, std::ios::binary) << garbage;
    RunProgram([&](GtkWindow* main) {
        ASSERT_TRUE(WhileModal(
            FileChooser(), [&](GtkWindow* chooser) { OpenExisting(chooser, source); },
            [&] { Click(Item(main, IDC_BROWSE)); }));
        EXPECT_EQ(TextOf(Item(main, IDC_STATUS)), source.string() + " selected for conversion.");
    });
    EXPECT_EQ(platform::testing::ReadFileBytes(settings), garbage);
}

}  // namespace
}  // namespace heightconv::testing
