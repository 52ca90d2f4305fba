// Texts set on GTK controls and read back; needs an X display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "heightconv/dialogkit/gtk/gtk_dialog_window.h"

namespace heightconv::dialogkit::testing {
namespace {

// One control per class, so that setting and reading a text is tried on each kind. No control has
// the id 99, which the tooltip test relies on.
constexpr ControlTemplate kControls[] = {
    {10, ControlClass::Edit, "", 0, 0, 0, 100, 14, ES_READONLY | WS_TABSTOP},
    {11, ControlClass::Static, "", 0, 0, 20, 100, 19, SS_LEFT},
    {12, ControlClass::Button, "&Go", 0, 0, 40, 50, 14, WS_TABSTOP},
};
constexpr DialogTemplate kDialog{
    1, true, "Texts", 120, 60, "MS Sans Serif", 8, WS_POPUP | WS_CAPTION, 0, kControls};

// The widget of item `id`, found by the name the window gives it.
GtkWidget* FindWidget(GtkDialogWindow& window, int id) {
    GtkWidget* found = nullptr;
    const std::string name = "item" + std::to_string(id);
    // A std::function, unlike auto, lets the lambda call itself by name to walk the widget tree.
    std::function<void(GtkWidget*)> visit = [&](GtkWidget* widget) {
        if (found == nullptr && name == gtk_widget_get_name(widget)) found = widget;
        if (GTK_IS_CONTAINER(widget)) {
            GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
            for (GList* child = children; child != nullptr; child = child->next)
                visit(GTK_WIDGET(child->data));
            // Frees the list alone; the widgets in it belong to the container.
            g_list_free(children);
        }
    };
    visit(GTK_WIDGET(window.Window()));
    return found;
}

// A host that handles no message, so what the tests see comes from the window itself.
class NoHost : public DialogHost {
  public:
    void AttachWindow(DialogWindow*) override {}
    bool HandleMessage(UINT, WPARAM, LPARAM, LRESULT&) override { return false; }
};

TEST(GtkItemText, TextsComeBackByteForByteEvenWhenNotUtf8) {
    // GTK cannot start without a display to connect to, so a machine that has none skips the test
    // and does not fail it.
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    NoHost host;
    GtkDialogWindow window(kDialog, host, nullptr);

    // A file name in Latin-1: "/maps/h\xf6he.raw".
    const std::string latin1 = "/maps/h\xf6he.raw";
    for (int id : {10, 11}) {
        // GTK holds text as UTF-8, where the byte F6 is invalid, so the window has to give back
        // the bytes it was handed and not the text it shows.
        ASSERT_TRUE(window.SetItemText(id, latin1));
        std::string back;
        ASSERT_TRUE(window.GetItemText(id, back));
        EXPECT_EQ(back, latin1) << id;
        // A second text replaces the first, and the bytes of the earlier one must not come back.
        ASSERT_TRUE(window.SetItemText(id, "plain"));
        ASSERT_TRUE(window.GetItemText(id, back));
        EXPECT_EQ(back, "plain") << id;
    }
    std::string label;
    ASSERT_TRUE(window.GetItemText(12, label));
    EXPECT_EQ(label, "_Go");  // as GTK spells the template's "&Go"
    // Once the program sets a label, it comes back as given, ampersand included, and no longer in
    // GTK's spelling.
    ASSERT_TRUE(window.SetItemText(12, "&Stop"));
    ASSERT_TRUE(window.GetItemText(12, label));
    EXPECT_EQ(label, "&Stop");
}

// Which texts are tooltips is the program's choice: setting a text sets none.
TEST(GtkItemText, TooltipsAreWhatTheProgramSets) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    NoHost host;
    GtkDialogWindow window(kDialog, host, nullptr);
    GtkWidget* field = FindWidget(window, 10);
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(window.SetItemText(10, "/maps/a.raw"));
    EXPECT_EQ(gtk_widget_get_tooltip_text(field), nullptr);
    ASSERT_TRUE(window.SetItemTooltip(10, "/maps/h\xf6he.raw"));
    // GTK returns a new string that the caller has to free. It must be valid UTF-8 although the
    // text set was Latin-1.
    gchar* tooltip = gtk_widget_get_tooltip_text(field);
    EXPECT_TRUE(tooltip != nullptr && g_utf8_validate(tooltip, -1, nullptr));
    g_free(tooltip);
    ASSERT_TRUE(window.SetItemTooltip(10, ""));
    // An empty text removes the tooltip, so null comes back and there is nothing to free.
    EXPECT_EQ(gtk_widget_get_tooltip_text(field), nullptr);
    EXPECT_FALSE(window.SetItemTooltip(99, "none"));
}

}  // namespace
}  // namespace heightconv::dialogkit::testing
