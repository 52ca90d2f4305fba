// One dialog template laid out as a GTK window: a header bar for the caption
// and system menu, and a fixed container with every control placed at its
// template rectangle in pixels.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "heightconv/dialogkit/backend.h"
#include "heightconv/dialogkit/dialog_units.h"
#include "heightconv/dialogkit/gtk/gtk_icons.h"
#include "heightconv/dialogkit/gtk/gtk_mnemonic.h"

namespace heightconv::dialogkit {

class GtkDialogWindow : public DialogWindow {
  public:
    GtkDialogWindow(const DialogTemplate& dialog, DialogHost& host, GtkWindow* owner);
    ~GtkDialogWindow() override;
    GtkDialogWindow(const GtkDialogWindow&) = delete;
    GtkDialogWindow& operator=(const GtkDialogWindow&) = delete;

    // Sends WM_INITDIALOG, shows the window and runs until EndDialog.
    int Run();
    GtkWindow* Window() const { return GTK_WINDOW(m_window); }

    bool HasItem(int id) const override;
    bool SetItemText(int id, const std::string& text) override;
    bool GetItemText(int id, std::string& text) const override;
    LRESULT SendMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void EndDialog(int result) override;
    bool HasSystemMenu() const override;
    bool AppendSystemMenu(UINT flags, UINT_PTR id, const std::string& text) override;
    bool IsIconic() const override { return m_iconic; }
    RECT GetClientRect() const override;
    std::unique_ptr<PaintSurface> BeginPaint() override;
    bool SetItemSelection(int id, int start, int end) override;
    bool AcceptDroppedFiles(bool accept) override;
    bool SetItemTooltip(int id, const std::string& text) override;
    void UpdateNow() override;
    // The pointer over the window: the busy one, or the default.
    void ShowBusyPointer(bool busy);

  private:
    struct Item {
        const ControlTemplate* control;
        GtkWidget* widget;
        // What the program set and what the widget was given to show; they
        // differ for texts that are no valid UTF-8, such as some file names.
        std::string setText;
        std::string shownText;
    };

    void BuildControls();
    GtkWidget* BuildControl(const ControlTemplate& control);
    GtkWidget* FindItem(int id) const;
    Item* FindItemRecord(int id);
    const Item* FindItemRecord(int id) const;
    LRESULT DefaultProcessing(UINT message, WPARAM wParam, LPARAM lParam);
    void SendCommand(int id);
    int DefaultCommandId() const;
    void FocusFirstTabStop();

    static gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self);
    static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer self);
    static void OnButtonClicked(GtkButton* button, gpointer self);
    static void OnEntryActivate(GtkEntry*, gpointer self);
    static void OnSysCommandAction(GSimpleAction*, GVariant* parameter, gpointer self);

    const DialogTemplate& m_template;
    // From the font the controls are drawn in; every rectangle follows it.
    BaseUnits m_baseUnits = kDialogBaseUnits;
    DialogHost& m_host;
    GtkWidget* m_window;
    GtkWidget* m_headerBar;
    GtkWidget* m_fixed;
    GtkWidget* m_menuButton = nullptr;
    GMenu* m_menu = nullptr;
    GMenu* m_menuSection = nullptr;
    GSimpleActionGroup* m_actions;
    std::vector<Item> m_items;
    HICON m_bigIcon = nullptr;
    HICON m_smallIcon = nullptr;
    cairo_t* m_paintContext = nullptr;
    bool m_iconic = false;
    int m_draws = 0;
    bool m_ended = false;
    int m_result = 0;
};

}  // namespace heightconv::dialogkit
