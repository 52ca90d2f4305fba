// How the converter looks on real GTK widgets: it grows with the font without
// cutting a text, draws its read-only field as read-only, keeps its
// left-to-right layout in a right-to-left locale and opens centred.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "heightconv/app/tests/converter_gtk_fixture.h"

namespace heightconv::testing {
namespace {

using heightconv::dialogkit::BaseUnits;
using heightconv::dialogkit::DialogUnitsToPixelsX;
using heightconv::dialogkit::DialogUnitsToPixelsY;

// Every label under `root`, internal children (a button's, a frame's) included.
void ForEachLabel(GtkWidget* root, const std::function<void(GtkLabel*)>& visit) {
    if (GTK_IS_LABEL(root)) visit(GTK_LABEL(root));
    if (!GTK_IS_CONTAINER(root)) return;
    GList* children = nullptr;
    gtk_container_forall(
        GTK_CONTAINER(root),
        [](GtkWidget* child, gpointer list) {
            *static_cast<GList**>(list) = g_list_append(*static_cast<GList**>(list), child);
        },
        &children);
    for (GList* child = children; child != nullptr; child = child->next) {
        ForEachLabel(GTK_WIDGET(child->data), visit);
    }
    g_list_free(children);
}

// A text is cut when its label ends it in an ellipsis or has less room than
// the text takes.
void ExpectNoTextCut(GtkWindow* window, double scale) {
    ForEachLabel(GTK_WIDGET(window), [&](GtkLabel* label) {
        if (!gtk_widget_get_mapped(GTK_WIDGET(label))) return;
        const std::string text = gtk_label_get_text(label);
        PangoLayout* layout = gtk_label_get_layout(label);
        int width = 0;
        pango_layout_get_pixel_size(layout, &width, nullptr);
        EXPECT_FALSE(pango_layout_is_ellipsized(layout)) << '"' << text << "\" at " << scale;
        EXPECT_LE(width, gtk_widget_get_allocated_width(GTK_WIDGET(label)))
            << '"' << text << "\" at " << scale;
    });
}

void ExpectClientSize(GtkWindow* window, int templateId, BaseUnits base) {
    const heightconv::dialogkit::DialogTemplate* dialog = OrlivanResources().FindDialog(templateId);
    ASSERT_NE(dialog, nullptr);
    GtkWidget* client = gtk_bin_get_child(GTK_BIN(window));
    EXPECT_EQ(gtk_widget_get_allocated_width(client), DialogUnitsToPixelsX(dialog->cx, base));
    EXPECT_EQ(gtk_widget_get_allocated_height(client), DialogUnitsToPixelsY(dialog->cy, base));
}

// The screen resolution that GDK_DPI_SCALE multiplies, set while it lives.
class ScopedFontScale {
  public:
    explicit ScopedFontScale(double scale) { Set(static_cast<int>(96 * 1024 * scale)); }
    ~ScopedFontScale() { Set(m_previous); }
    ScopedFontScale(const ScopedFontScale&) = delete;
    ScopedFontScale& operator=(const ScopedFontScale&) = delete;

  private:
    void Set(int dpi) {
        GtkSettings* settings = gtk_settings_get_default();
        if (m_previous == 0) g_object_get(settings, "gtk-xft-dpi", &m_previous, nullptr);
        g_object_set(settings, "gtk-xft-dpi", dpi, nullptr);
    }
    int m_previous = 0;
};

void OpenAbout(GtkWindow* main, const std::function<void(GtkWindow*)>& look) {
    ASSERT_TRUE(WhileModal(
        Titled(kAboutCaption),
        [&](GtkWindow* about) {
            look(about);
            Click(Item(about, IDOK));
        },
        [&] {
            g_action_group_activate_action(gtk_widget_get_action_group(GTK_WIDGET(main), "win"),
                                           "syscommand", g_variant_new_uint32(IDM_ABOUTBOX));
        }));
}

// Base units from Liberation Sans 8 at each scale of the screen's 96 dots per
// inch: its rounded average width and its height; the main dialog's width
// widened where "(Warning: Clipping will occur)" needs it.
struct ScaleCase {
    double scale;
    BaseUnits main;
    BaseUnits about;
};
constexpr ScaleCase kScales[] = {{1.0, {6, 13}, {6, 13}},
                                 {1.25, {8, 16}, {8, 16}},
                                 {1.5, {10, 19}, {9, 19}},
                                 {2.0, {13, 25}, {12, 25}}};

class ConverterScaledOnGtk : public ConverterOnGtk {
  protected:
    void ExpectBothDialogsFit(const ScaleCase& c, const std::string& suffix) {
        RunProgram([&](GtkWindow* main) {
            ExpectClientSize(main, IDD_ORLIVAN_DIALOG, c.main);
            ExpectNoTextCut(main, c.scale);
            EXPECT_TRUE(SaveScreenshot(main, ORLIVAN_SCREENSHOT_DIR "/orlivan-scale-" + suffix));
            OpenAbout(main, [&](GtkWindow* about) {
                ExpectClientSize(about, IDD_ABOUTBOX, c.about);
                ExpectNoTextCut(about, c.scale);
                SaveScreenshot(about, ORLIVAN_SCREENSHOT_DIR "/orlivan-about-scale-" + suffix);
            });
        });
    }
};

TEST_F(ConverterScaledOnGtk, BothDialogsGrowWithTheFontAndCutNoText) {
    for (const ScaleCase& c : kScales) {
        ScopedFontScale scale(c.scale);
        ExpectBothDialogsFit(c, std::to_string(static_cast<int>(c.scale * 100)) + ".png");
    }
}

// Run by CTest once more with GDK_DPI_SCALE set, the desktop's own setting.
TEST_F(ConverterScaledOnGtk, FollowsGdkDpiScale) {
    const char* setting = getenv("GDK_DPI_SCALE");
    if (setting == nullptr) GTEST_SKIP() << "GDK_DPI_SCALE is not set";
    const double scale = std::atof(setting);
    for (const ScaleCase& c : kScales) {
        if (c.scale == scale)
            return ExpectBothDialogsFit(c, "env-" + std::string(setting) + ".png");
    }
    GTEST_SKIP() << "no expectations for GDK_DPI_SCALE=" << setting;
}

GdkRGBA ColourOf(GtkWidget* widget, const char* property) {
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    GdkRGBA* colour = nullptr;
    gtk_style_context_get(style, gtk_style_context_get_state(style), property, &colour, nullptr);
    GdkRGBA copy = *colour;
    gdk_rgba_free(colour);
    return copy;
}

// Every pixel of `widget` as it draws itself, row after row, once the
// window has drawn itself again (styles follow a change of state then).
std::vector<guint32> PixelsOf(GtkWidget* widget) {
    WaitForRedraw(gtk_widget_get_toplevel(widget));
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    cairo_surface_t* surface = DrawnImage(widget);
    std::vector<guint32> pixels;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < height; ++y) {
        const auto* row =
            reinterpret_cast<const guint32*>(data + y * cairo_image_surface_get_stride(surface));
        pixels.insert(pixels.end(), row, row + width);
    }
    cairo_surface_destroy(surface);
    return pixels;
}

// The pixels of `widget` once a change of look has finished easing in: two
// redraws in a row that look the same.
std::vector<guint32> SettledPixelsOf(GtkWidget* widget) {
    std::vector<guint32> before = PixelsOf(widget);
    for (int redraw = 0; redraw < 100; ++redraw) {
        std::vector<guint32> now = PixelsOf(widget);
        if (now == before) break;
        before = std::move(now);
    }
    return before;
}

// The largest difference between two pixels in one colour channel.
int ChannelDistance(guint32 a, guint32 b) {
    int distance = 0;
    for (int shift : {0, 8, 16}) {
        const int delta =
            static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        distance = std::max(distance, delta < 0 ? -delta : delta);
    }
    return distance;
}

guint32 PixelOf(GtkWidget* widget, int x, int y) {
    return PixelsOf(
        widget)[static_cast<std::size_t>(y * gtk_widget_get_allocated_width(widget) + x)];
}

class ConverterThemedOnGtk : public ConverterOnGtk,
                             public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        ConverterOnGtk::SetUp();
        if (IsSkipped()) return;
        GtkSettings* settings = gtk_settings_get_default();
        g_object_get(settings, "gtk-theme-name", &m_theme, nullptr);
        const std::string theme = GetParam();
        const bool dark = theme == "Adwaita:dark";
        g_object_set(settings, "gtk-theme-name", dark ? "Adwaita" : theme.c_str(),
                     "gtk-application-prefer-dark-theme", dark, nullptr);
    }
    void TearDown() override {
        if (m_theme != nullptr) {
            g_object_set(gtk_settings_get_default(), "gtk-theme-name", m_theme,
                         "gtk-application-prefer-dark-theme", FALSE, nullptr);
            g_free(m_theme);
        }
        ConverterOnGtk::TearDown();
    }
    gchar* m_theme = nullptr;
};

// In each theme: the read-only field looks unlike an editable one, its
// focus shows although it has no caret, and the status line's sunken frame
// takes the theme's border colour; its text can still be copied.
TEST_P(ConverterThemedOnGtk, TheReadOnlyFieldAndTheStatusFrameFollowTheTheme) {
    RunProgram([&](GtkWindow* main) {
        GtkWidget* field = Item(main, IDC_SOURCE_FILE);
        GtkWidget* width = Item(main, IDC_WIDTH);
        gtk_entry_set_text(GTK_ENTRY(field), "/levels/hm.raw");
        gtk_widget_grab_focus(Item(main, IDC_BROWSE));
        PumpPending();

        // Inside the frame, away from the text: the field's own background.
        const int y = gtk_widget_get_allocated_height(field) / 2;
        const int x = gtk_widget_get_allocated_width(field) - 6;
        EXPECT_GE(ChannelDistance(PixelOf(field, x, y), PixelOf(width, 5, y)), 16)
            << "read-only looks editable";
        EXPECT_EQ(ColourOf(field, "caret-color").alpha, 0.0);

        // The focus shows only in the window that has the keyboard.
        gdk_window_focus(gtk_widget_get_window(GTK_WIDGET(main)), GDK_CURRENT_TIME);
        ASSERT_TRUE(PumpUntil([&] { return gtk_window_has_toplevel_focus(main) != FALSE; }));
        const std::vector<guint32> unfocused = SettledPixelsOf(field);
        gtk_widget_grab_focus(field);
        // The theme eases the focus in over a few frames, and a loaded
        // machine may draw the first of them unchanged: wait for the look.
        EXPECT_TRUE(PumpUntil([&] { return PixelsOf(field) != unfocused; }, 10000))
            << "the focus does not show";

        GdkRGBA borders;
        GtkWidget* status = Item(main, IDC_STATUS);
        ASSERT_TRUE(gtk_style_context_lookup_color(gtk_widget_get_style_context(status), "borders",
                                                   &borders));
        const GdkRGBA frame = ColourOf(status, "border-top-color");
        EXPECT_TRUE(gdk_rgba_equal(&frame, &borders)) << gdk_rgba_to_string(&frame);

        gtk_label_set_text(GTK_LABEL(status), "Conversion successfully completed!");
        const std::string name = std::string(GetParam()) == "Adwaita:dark" ? "dark" : GetParam();
        EXPECT_TRUE(SaveScreenshot(
            main, std::string(ORLIVAN_SCREENSHOT_DIR) + "/orlivan-theme-" + name + ".png"));

        PressKey(main, GDK_KEY_a);
        PressKey(main, GDK_KEY_BackSpace);
        EXPECT_EQ(TextOf(field), "/levels/hm.raw");
        gtk_editable_select_region(GTK_EDITABLE(field), 8, -1);
        gtk_editable_copy_clipboard(GTK_EDITABLE(field));
        gchar* copied =
            gtk_clipboard_wait_for_text(gtk_widget_get_clipboard(field, GDK_SELECTION_CLIPBOARD));
        EXPECT_STREQ(copied, "hm.raw");
        g_free(copied);
    });
}

INSTANTIATE_TEST_SUITE_P(Themes, ConverterThemedOnGtk,
                         ::testing::Values("Adwaita", "Adwaita:dark", "HighContrast"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             const std::string name = param.param;
                             return name == "Adwaita:dark" ? std::string("AdwaitaDark") : name;
                         });

// The size in points of the font `widget` draws its text in.
double FontPointsOf(GtkWidget* widget) {
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    PangoFontDescription* font = nullptr;
    gtk_style_context_get(style, gtk_style_context_get_state(style), "font", &font, nullptr);
    const double points = static_cast<double>(pango_font_description_get_size(font)) / PANGO_SCALE;
    pango_font_description_free(font);
    return points;
}

// The dialog font belongs to the dialog templates: the file chooser keeps
// the desktop's font and sizes.
TEST_F(ConverterOnGtk, TheFileChooserKeepsTheDesktopFont) {
    GtkSettings* settings = gtk_settings_get_default();
    gchar* desktopFont = nullptr;
    g_object_get(settings, "gtk-font-name", &desktopFont, nullptr);
    PangoFontDescription* desktop = pango_font_description_from_string(desktopFont);
    const double desktopPoints =
        static_cast<double>(pango_font_description_get_size(desktop)) / PANGO_SCALE;
    pango_font_description_free(desktop);
    g_free(desktopFont);
    ASSERT_NE(desktopPoints, 8.0) << "the desktop font must differ from the dialog's";

    RunProgram([&](GtkWindow* main) {
        EXPECT_EQ(FontPointsOf(Item(main, IDC_WIDTH)), 8.0);
        ASSERT_TRUE(WhileModal(
            FileChooser(),
            [&](GtkWindow* chooser) {
                GtkWidget* open =
                    gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
                EXPECT_EQ(FontPointsOf(open), desktopPoints);
                EXPECT_GE(gtk_widget_get_allocated_height(open), 30) << "squeezed to the dialog's";
                EXPECT_TRUE(SaveScreenshot(
                    chooser, ORLIVAN_SCREENSHOT_DIR "/orlivan-open-chooser-font.png"));
                Respond(chooser, GTK_RESPONSE_CANCEL);
            },
            [&] { Click(Item(main, IDC_BROWSE)); }));
    });
}

TEST_F(ConverterOnGtk, ARightToLeftLocaleKeepsTheDialogLeftToRight) {
    gtk_widget_set_default_direction(GTK_TEXT_DIR_RTL);
    RunProgram([&](GtkWindow* main) {
        EXPECT_TRUE(SaveScreenshot(main, ORLIVAN_SCREENSHOT_DIR "/orlivan-right-to-left.png"));
        std::function<void(GtkWidget*)> expectLeftToRight = [&](GtkWidget* widget) {
            EXPECT_EQ(gtk_widget_get_direction(widget), GTK_TEXT_DIR_LTR)
                << G_OBJECT_TYPE_NAME(widget);
            if (!GTK_IS_CONTAINER(widget)) return;
            GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
            for (GList* child = children; child != nullptr; child = child->next) {
                expectLeftToRight(GTK_WIDGET(child->data));
            }
            g_list_free(children);
        };
        expectLeftToRight(GTK_WIDGET(main));
        expectLeftToRight(gtk_window_get_titlebar(main));
        GtkWidget* menuButton = FindByName(GTK_WIDGET(main), "system-menu");
        ASSERT_TRUE(GTK_IS_MENU_BUTTON(menuButton));
        expectLeftToRight(GTK_WIDGET(gtk_menu_button_get_popover(GTK_MENU_BUTTON(menuButton))));
        PangoLayout* width = gtk_entry_get_layout(GTK_ENTRY(Item(main, IDC_WIDTH)));
        EXPECT_EQ(pango_layout_get_direction(width, 0), PANGO_DIRECTION_LTR);
    });
    gtk_widget_set_default_direction(GTK_TEXT_DIR_LTR);
}

GdkRectangle FrameOf(GtkWindow* window) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(window)), &frame);
    return frame;
}

void ExpectCentredOver(const GdkRectangle& inner, const GdkRectangle& outer) {
    EXPECT_NEAR(inner.x + inner.width / 2, outer.x + outer.width / 2, 1);
    EXPECT_NEAR(inner.y + inner.height / 2, outer.y + outer.height / 2, 1);
}

TEST_F(ConverterOnGtk, TheDialogOpensCentredOnTheScreenAndAboutOverIt) {
    RunProgram([&](GtkWindow* main) {
        GdkRectangle screen;
        gdk_monitor_get_geometry(
            gdk_display_get_monitor_at_window(gdk_display_get_default(),
                                              gtk_widget_get_window(GTK_WIDGET(main))),
            &screen);
        ExpectCentredOver(FrameOf(main), screen);
        OpenAbout(main,
                  [&](GtkWindow* about) { ExpectCentredOver(FrameOf(about), FrameOf(main)); });
    });
}

}  // namespace
}  // namespace heightconv::testing
