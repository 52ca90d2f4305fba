// The converter's behaviour on real GTK widgets: layout, presets, focus, the
// file choosers, the About box and the ways out.
#include "heightconv/app/tests/converter_gtk_fixture.h"

namespace heightconv::testing {
namespace {

TEST_F(ConverterOnGtk, HeaderBarShowsTheCaptionAndTheCloseBox) {
    RunProgram([&](GtkWindow* main) {
        GtkWidget* titlebar = gtk_window_get_titlebar(main);
        ASSERT_TRUE(GTK_IS_HEADER_BAR(titlebar));
        EXPECT_STREQ(gtk_header_bar_get_title(GTK_HEADER_BAR(titlebar)), kMainCaption);
        EXPECT_TRUE(gtk_header_bar_get_show_close_button(GTK_HEADER_BAR(titlebar)));
        // The caller owns the list but not the pixbufs in it, so g_list_free is enough;
        // unreferencing each icon would take away a reference the window still holds.
        GList* icons = gtk_window_get_icon_list(main);
        EXPECT_EQ(g_list_length(icons), 2u);
        g_list_free(icons);
    });
}

TEST_F(ConverterOnGtk, StartsWithThePresetsAndTheFocusOnBrowse) {
    RunProgram([&](GtkWindow* main) {
        EXPECT_EQ(TextOf(Item(main, IDC_WIDTH)), "512");
        EXPECT_EQ(TextOf(Item(main, IDC_HEIGHT)), "512");
        EXPECT_EQ(TextOf(Item(main, IDC_SOURCE_FILE)), "");
        EXPECT_EQ(TextOf(Item(main, IDC_STATUS)), "");
        EXPECT_FALSE(gtk_editable_get_editable(GTK_EDITABLE(Item(main, IDC_SOURCE_FILE))));
        EXPECT_EQ(gtk_window_get_focus(main), Item(main, IDC_BROWSE));
        EXPECT_TRUE(SaveScreenshot(main, ORLIVAN_SCREENSHOT_DIR "/orlivan-dialog-start.png"));
    });
}

TEST_F(ConverterOnGtk, EveryControlGetsItsTemplateRectangle) {
    RunProgram([&](GtkWindow* main) {
        const heightconv::dialogkit::DialogTemplate* dialog =
            OrlivanResources().FindDialog(IDD_ORLIVAN_DIALOG);
        ASSERT_NE(dialog, nullptr);
        GtkWidget* fixed = gtk_widget_get_parent(Item(main, IDC_BROWSE));
        for (const heightconv::dialogkit::ControlTemplate& control : dialog->controls) {
            if (control.id == -1) continue;
            GtkWidget* widget = Item(main, control.id);
            ASSERT_NE(widget, nullptr) << control.id;
            int x = 0, y = 0;
            // An allocation's x and y are relative to a GdkWindow and may include the header bar's
            // offset, so the position is translated into the container's coordinates and only the
            // size is read from the allocation.
            gtk_widget_translate_coordinates(widget, fixed, 0, 0, &x, &y);
            GtkAllocation allocation;
            gtk_widget_get_allocation(widget, &allocation);
            EXPECT_EQ(x, heightconv::dialogkit::DialogUnitsToPixelsX(control.x)) << control.id;
            EXPECT_EQ(y, heightconv::dialogkit::DialogUnitsToPixelsY(control.y)) << control.id;
            EXPECT_EQ(allocation.width, heightconv::dialogkit::DialogUnitsToPixelsX(control.cx))
                << control.id;
            EXPECT_EQ(allocation.height, heightconv::dialogkit::DialogUnitsToPixelsY(control.cy))
                << control.id;
        }
        // The whole client area is pinned in pixels as well. LongTextsStayInsideTheirRectangles
        // expects the same two numbers, so a resized template means a change in both tests.
        EXPECT_EQ(gtk_widget_get_allocated_width(fixed), 383);
        EXPECT_EQ(gtk_widget_get_allocated_height(fixed), 276);
    });
}

TEST_F(ConverterOnGtk, TabFollowsTheTemplateOrder) {
    RunProgram([&](GtkWindow* main) {
        // Keys move focus only in the active window, and without a window
        // manager nobody activates it.
        gdk_window_focus(gtk_widget_get_window(GTK_WIDGET(main)), GDK_CURRENT_TIME);
        // gtk_widget_has_focus holds only once the window has the keyboard focus too, so this
        // waits for the activation asked for above to arrive.
        ASSERT_TRUE(
            PumpUntil([&] { return gtk_widget_has_focus(Item(main, IDC_BROWSE)) != FALSE; }));
        const int order[] = {IDC_SOURCE_FILE, IDC_WIDTH, IDC_HEIGHT, IDCANCEL, IDC_CONVERT};
        for (int id : order) {
            gtk_widget_child_focus(GTK_WIDGET(main), GTK_DIR_TAB_FORWARD);
            EXPECT_EQ(gtk_window_get_focus(main), Item(main, id)) << "tab to " << id;
        }
    });
}

// What a screen reader announces for each field: its label's text without
// the colon, and the label itself through the labelled-by relation; before,
// all three fields were unnamed "text".
TEST_F(ConverterOnGtk, EveryFieldIsNamedByTheTextThatLabelsIt) {
    RunProgram([&](GtkWindow* main) {
        const struct {
            int id;
            const char* name;
            const char* label;
        } fields[] = {{IDC_SOURCE_FILE, "Source File", "Source File"},
                      {IDC_WIDTH, "Width", "Width:"},
                      {IDC_HEIGHT, "Height", "Height:"}};
        for (const auto& field : fields) {
            AtkObject* object = gtk_widget_get_accessible(Item(main, field.id));
            EXPECT_EQ(atk_object_get_role(object), ATK_ROLE_TEXT) << field.name;
            EXPECT_STREQ(atk_object_get_name(object), field.name);
            // This call returns a new reference, while the relation and its target array belong to
            // the set. The set is therefore released only after the last target has been read.
            AtkRelationSet* relations = atk_object_ref_relation_set(object);
            AtkRelation* labelled =
                atk_relation_set_get_relation_by_type(relations, ATK_RELATION_LABELLED_BY);
            ASSERT_NE(labelled, nullptr) << field.name;
            GPtrArray* targets = atk_relation_get_target(labelled);
            ASSERT_EQ(targets->len, 1u) << field.name;
            auto* label = static_cast<AtkObject*>(g_ptr_array_index(targets, 0));
            EXPECT_STREQ(atk_object_get_name(label), field.label);
            g_object_unref(relations);
        }
        // The buttons say what they do, without the mnemonic's underscore.
        for (int id : {IDC_BROWSE, IDC_CONVERT, IDCANCEL}) {
            const char* name = atk_object_get_name(gtk_widget_get_accessible(Item(main, id)));
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(std::string(name).find('_'), std::string::npos) << name;
            EXPECT_NE(std::string(name), "");
        }
    });
}

TEST_F(ConverterOnGtk, LongTextsStayInsideTheirRectangles) {
    RunProgram([&](GtkWindow* main) {
        GtkWidget* fixed = gtk_widget_get_parent(Item(main, IDC_BROWSE));
        // 22 characters of folders, 150 of name and 4 of extension make 176, and the run of x
        // offers no word break to wrap at. A label that asked for its text's natural width would
        // push the container past 383 pixels.
        const std::string longPath = "/home/designer/levels/" + std::string(150, 'x') + ".raw";
        gtk_label_set_text(GTK_LABEL(Item(main, IDC_STATUS)),
                           (longPath + " selected for conversion.").c_str());
        gtk_entry_set_text(GTK_ENTRY(Item(main, IDC_SOURCE_FILE)), longPath.c_str());
        // SaveScreenshot waits for a redraw before it draws, so besides leaving a picture it lets
        // the layout with the long texts settle before the sizes below are read.
        EXPECT_TRUE(SaveScreenshot(main, ORLIVAN_SCREENSHOT_DIR "/orlivan-dialog-long-path.png"));
        EXPECT_EQ(gtk_widget_get_allocated_width(fixed), 383);
        EXPECT_EQ(gtk_widget_get_allocated_height(fixed), 276);
        EXPECT_EQ(gtk_widget_get_allocated_width(Item(main, IDC_STATUS)), 362);
    });
}

TEST_F(ConverterOnGtk, SizeFieldsTakeDigitsAndRefuseAnyOtherTextWhole) {
    RunProgram([&](GtkWindow* main) {
        GtkWidget* width = Item(main, IDC_WIDTH);
        GtkClipboard* clipboard = gtk_widget_get_clipboard(width, GDK_SELECTION_CLIPBOARD);
        // Each paste replaces the whole field, selected first as a user
        // would; a refused one leaves "512" as it was. White space around
        // the digits (a line copied from a terminal) is left out;
        // full-width digits are refused, as on Windows.
        const struct {
            // A filter that merely dropped the wrong characters would turn "512 x 512" into
            // "512512" and "2.5e3" into "253"; the expected "512" shows that the whole paste was
            // turned down.
            const char* pasted;
            const char* after;
        } pastes[] = {{"512 x 512", "512"},
                      {"-5", "512"},
                      {"2.5e3", "512"},
                      {"abc", "512"},
                      {" 64", "64"},
                      {"128\n", "128"},
                      {"\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x98", "512"},
                      {"1024", "1024"}};
        for (const auto& paste : pastes) {
            SetText(main, IDC_WIDTH, "512");
            gtk_clipboard_set_text(clipboard, paste.pasted, -1);
            gtk_editable_select_region(GTK_EDITABLE(width), 0, -1);
            // The paste requests the clipboard's text and inserts it when the answer comes, which
            // may take turns of the main loop; PumpPending gives it those before the field is
            // read.
            gtk_editable_paste_clipboard(GTK_EDITABLE(width));
            PumpPending();
            EXPECT_EQ(TextOf(width), paste.after) << "pasted \"" << paste.pasted << '"';
        }

        // Typed text, one insertion at a time, is held to the same rule.
        SetText(main, IDC_WIDTH, "");
        // An accepted insertion moves `position` past the new text, so "2" lands behind "1". "a"
        // is refused, and so is "1a2" as a whole: keeping its digits would give "1212" instead of
        // "12".
        gint position = 0;
        for (const char* typed : {"1", "a", "2", "1a2"}) {
            gtk_editable_insert_text(GTK_EDITABLE(width), typed, -1, &position);
        }
        EXPECT_EQ(TextOf(width), "12");
    });
}

TEST_F(ConverterOnGtk, BrowseOffersRawFilesAndAnnouncesTheChosenSource) {
    RunProgram([&](GtkWindow* main) {
        ASSERT_TRUE(WhileModal(
            FileChooser(),
            [&](GtkWindow* chooser) {
                GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(chooser));
                ASSERT_NE(filter, nullptr);
                EXPECT_STREQ(gtk_file_filter_get_name(filter), "RAW Files (*.raw)");
                OpenExisting(chooser, source);
            },
            [&] { Click(Item(main, IDC_BROWSE)); }));
        EXPECT_EQ(TextOf(Item(main, IDC_SOURCE_FILE)), source.string());
        EXPECT_EQ(TextOf(Item(main, IDC_STATUS)), source.string() + " selected for conversion.");
    });
}

TEST_F(ConverterOnGtk, ConvertProposesTheTitleAndUsesATypedNameAsTyped) {
    RunProgram([&](GtkWindow* main) {
        ChooseSource(main, source);
        // "hm.tga" is the name the chooser has to propose, "cropped" the one typed in its place.
        // The output is then read under exactly that name, so an extension added by the program
        // would make the test fail.
        ConvertTo(main, "hm.tga", dir, "cropped");
        EXPECT_EQ(TextOf(Item(main, IDC_STATUS)), "Conversion successfully completed!");
        const std::string tga = platform::testing::ReadFileBytes(dir / "cropped");
        // 18 bytes of TGA header and one byte for each of the 3 x 2 samples make 24. The ASSERT
        // also guards substr(18), which throws on a shorter string.
        ASSERT_EQ(tga.size(), 18u + 3 * 2);
        // The length 6 is spelled out because the samples contain a zero byte; built from the
        // literal alone, the string would end after its first three bytes.
        EXPECT_EQ(tga.substr(18), std::string("\x10\x11\x12\x00\x01\x02", 6));
        EXPECT_TRUE(SaveScreenshot(main, ORLIVAN_SCREENSHOT_DIR "/orlivan-dialog.png"));
    });
}

TEST_F(ConverterOnGtk, AnExistingDestinationIsReplacedOnlyAfterThePromptSaysYes) {
    const fs::path existing = dir / "existing.tga";
    // The temporary stream closes at the end of this statement, so the three bytes are written
    // before the program starts. A converted map has 24 bytes, and by that difference the
    // replacement is recognised below.
    std::ofstream(existing) << "old";
    RunProgram([&](GtkWindow* main) {
        ChooseSource(main, source);
        SetText(main, IDC_WIDTH, "3");
        SetText(main, IDC_HEIGHT, "2");
        bool prompted = false;
        ASSERT_TRUE(WhileModal(
            FileChooser(),
            [&](GtkWindow* chooser) {
                // The prompt opens on top of the chooser, so a second WhileModal runs inside the
                // first one's handler. Its result is kept and checked outside: without that, a
                // silent overwrite would look like success.
                prompted = WhileModal(
                    MessageDialog(),
                    [&](GtkWindow* prompt) {
                        gtk_dialog_response(GTK_DIALOG(prompt), GTK_RESPONSE_ACCEPT);
                    },
                    [&] { SaveAs(chooser, dir, "existing.tga"); });
            },
            [&] { Click(Item(main, IDC_CONVERT)); }));
        EXPECT_TRUE(prompted);
        EXPECT_EQ(platform::testing::ReadFileBytes(existing).size(), 18u + 3 * 2);
    });
}

TEST_F(ConverterOnGtk, ATypedMissingSourceIsAcceptedAndConvertCannotOpenIt) {
    const fs::path missing = dir / "missing.raw";
    RunProgram([&](GtkWindow* main) {
        ASSERT_TRUE(WhileModal(
            FileChooser(),
            [&](GtkWindow* chooser) {
                // A file that does not exist cannot be picked from the chooser's list, so the path
                // goes in through the location entry. The "location-popup" signal belongs to the
                // GtkFileChooserWidget inside the dialog, hence the search for that child.
                GtkWidget* widget = nullptr;
                gtk_container_forall(
                    GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(chooser))),
                    [](GtkWidget* child, gpointer found) {
                        if (GTK_IS_FILE_CHOOSER_WIDGET(child))
                            *static_cast<GtkWidget**>(found) = child;
                    },
                    &widget);
                ASSERT_NE(widget, nullptr);
                g_signal_emit_by_name(widget, "location-popup", missing.c_str());
                PumpPending();
                Respond(chooser, GTK_RESPONSE_ACCEPT);
            },
            [&] { Click(Item(main, IDC_BROWSE)); }));
        EXPECT_EQ(TextOf(Item(main, IDC_STATUS)), missing.string() + " selected for conversion.");
        // Convert still asks for a destination; the error is reported once that chooser has been
        // answered, and no output file may be left behind.
        ASSERT_TRUE(WhileModal(
            FileChooser(), [&](GtkWindow* chooser) { SaveAs(chooser, dir, "never.tga"); },
            [&] { Click(Item(main, IDC_CONVERT)); }));
        EXPECT_EQ(TextOf(Item(main, IDC_STATUS)), "Error! Could not open source file\nnot found");
        EXPECT_FALSE(fs::exists(dir / "never.tga"));
    });
}

// The GTK build takes names outside ASCII, and a backslash is part of a file
// name there: the title is what follows the last '/'.
TEST_F(ConverterOnGtk, CjkSourceWithABackslashConvertsUnderItsWholeTitle) {
    // The escaped pair is a single backslash in the name. Taken as a separator, it would cut the
    // proposed name down to 山.tga instead of hm\山.tga.
    const fs::path cjk = dir / "地形" / "hm\\山.raw";
    const fs::path umlauts = dir / "Grüße";
    fs::create_directories(cjk.parent_path());
    fs::create_directories(umlauts);
    fs::copy_file(source, cjk);
    RunProgram([&](GtkWindow* main) {
        ASSERT_TRUE(WhileModal(
            FileChooser(), [&](GtkWindow* chooser) { OpenExisting(chooser, cjk); },
            [&] { Click(Item(main, IDC_BROWSE)); }));
        EXPECT_EQ(TextOf(Item(main, IDC_STATUS)), cjk.string() + " selected for conversion.");
        ConvertTo(main, "hm\\山.tga", umlauts, "Höhe.tga");
        EXPECT_EQ(TextOf(Item(main, IDC_STATUS)), "Conversion successfully completed!");
        EXPECT_EQ(platform::testing::ReadFileBytes(umlauts / "Höhe.tga").substr(18),
                  std::string("\x10\x11\x12\x00\x01\x02", 6));
    });
}

// Finds the menu item labelled `label` and returns its action target.
bool FindMenuItem(GMenuModel* model, const char* label, guint32& target) {
    // The search goes depth first through sections; submenu links are not followed. `target` is
    // written only on a match, and an item with the right label but no uint32 target does not
    // count as one.
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
        gchar* text = nullptr;
        if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &text)) {
            const bool same = g_strcmp0(text, label) == 0;
            g_free(text);
            // The result is null when the item has no target or one of another type; otherwise it
            // is a reference to release, both on the match and on the way past it.
            GVariant* value = g_menu_model_get_item_attribute_value(
                model, i, G_MENU_ATTRIBUTE_TARGET, G_VARIANT_TYPE_UINT32);
            if (same && value != nullptr) {
                target = g_variant_get_uint32(value);
                g_variant_unref(value);
                return true;
            }
            if (value != nullptr) g_variant_unref(value);
        }
        // A section is itself an item of the model and need not have a label, so its link is
        // looked up outside the label test.
        GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION);
        if (section != nullptr) {
            const bool found = FindMenuItem(section, label, target);
            g_object_unref(section);
            if (found) return true;
        }
    }
    return false;
}

TEST_F(ConverterOnGtk, AboutComesFromTheHeaderBarMenuAndClosesWithOk) {
    RunProgram([&](GtkWindow* main) {
        GtkWidget* menuButton = FindByName(GTK_WIDGET(main), "system-menu");
        ASSERT_TRUE(GTK_IS_MENU_BUTTON(menuButton));
        guint32 command = 0;
        // The model keeps the label as written, mnemonic underscore included. The target found
        // here is passed to the action below, so the About box opens by the command the menu
        // really carries.
        ASSERT_TRUE(FindMenuItem(gtk_menu_button_get_menu_model(GTK_MENU_BUTTON(menuButton)),
                                 "_About ORLIVAN", command));
        EXPECT_EQ(command, static_cast<guint32>(IDM_ABOUTBOX));

        // F10 opens the menu; Escape then closes the menu, not the program.
        PressKey(main, GDK_KEY_F10);
        EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(menuButton)));
        PressKey(main, GDK_KEY_Escape);
        EXPECT_TRUE(PumpUntil(
            [&] { return !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(menuButton)); }));
        // Escape in the main window itself ends the program, as the last test expects, so a window
        // that is still mapped shows that the menu took the key.
        EXPECT_NE(FindWindow(Titled(kMainCaption)), nullptr);

        // WhileModal returns true once the handler has been started, even if an ASSERT then leaves
        // it early. `closed` is set on the handler's last line and shows that it ran through.
        bool closed = false;
        ASSERT_TRUE(WhileModal(
            Titled(kAboutCaption),
            [&](GtkWindow* about) {
                EXPECT_EQ(gtk_window_get_transient_for(about), main);
                EXPECT_EQ(gtk_window_get_focus(about), Item(about, IDOK));
                // The unnamed controls in template order: icon 128, then the text.
                GtkWidget* fixed = gtk_widget_get_parent(Item(about, IDOK));
                GList* children = gtk_container_get_children(GTK_CONTAINER(fixed));
                ASSERT_EQ(g_list_length(children), 3u);
                GtkWidget* icon = GTK_WIDGET(g_list_nth_data(children, 0));
                GtkWidget* text = GTK_WIDGET(g_list_nth_data(children, 1));
                g_list_free(children);
                ASSERT_TRUE(GTK_IS_IMAGE(icon));
                GdkPixbuf* pixels = gtk_image_get_pixbuf(GTK_IMAGE(icon));
                ASSERT_NE(pixels, nullptr);
                EXPECT_EQ(gdk_pixbuf_get_width(pixels), 32);
                EXPECT_EQ(TextOf(text), "Vortane Version 1.0");
                EXPECT_EQ(TextOf(Item(about, IDOK)), "OK");
                EXPECT_TRUE(SaveScreenshot(about, ORLIVAN_SCREENSHOT_DIR "/orlivan-about.png"));
                Click(Item(about, IDOK));
                closed = true;
            },
            [&] {
                // The new variant is floating and the activation takes it over, so nothing is
                // released here.
                g_action_group_activate_action(gtk_widget_get_action_group(GTK_WIDGET(main), "win"),
                                               "syscommand", g_variant_new_uint32(command));
            }));
        EXPECT_TRUE(closed);
        EXPECT_EQ(FindWindow(Titled(kAboutCaption)), nullptr);
        EXPECT_NE(FindWindow(Titled(kMainCaption)), nullptr);
    });
}

// Enter in a field is the OK command, since no button is the default one.
TEST_F(ConverterOnGtk, EscapeEnterInAFieldAndTheCloseBoxEndTheProgram) {
    const auto enterIn = [](int id) {
        return [id](GtkWindow* main) {
            gtk_widget_grab_focus(Item(main, id));
            PressKey(main, GDK_KEY_Return);
        };
    };
    const std::function<void(GtkWindow*)> ways[] = {
        [](GtkWindow* main) { PressKey(main, GDK_KEY_Escape); },
        [](GtkWindow* main) { gtk_window_close(main); },
        enterIn(IDC_WIDTH),
        enterIn(IDC_SOURCE_FILE),
    };
    for (const auto& close : ways) {
        bool closedByItself = false;
        // Each way out ends the program, so each needs a run of its own.
        RunProgram([&](GtkWindow* main) {
            close(main);
            PumpPending();
            // `main` may already be destroyed here, so the window is looked for by its caption.
            // This happens before the body returns, so nothing RunProgram does afterwards can
            // count as the window closing by itself.
            closedByItself = FindWindow(Titled(kMainCaption)) == nullptr;
        });
        EXPECT_TRUE(closedByItself);
    }
}

}  // namespace
}  // namespace heightconv::testing
