/*
 * Sends pointer and key events through XTest on a second X connection. The constructor records the
 * first obstacle in m_why, which Ready reports. Click, PressKey and Sync use the display
 * unchecked, so Ready must have returned true before them. Click and PressKey only queue requests;
 * Sync pushes them out and waits for the server.
 */
#include "heightconv/app/tests/x_input.h"

#include <gdk/gdkx.h>

// Last: their macros (None, Bool, Status) would clash with names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace heightconv::testing {

struct XInput::Connection {
    Display* display = nullptr;
};

ScreenPoint CentreOnScreen(GtkWidget* widget) {
    // A button draws into its parent's window; its allocation is relative to it.
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    int originX = 0;
    int originY = 0;
    gdk_window_get_origin(gtk_widget_get_window(widget), &originX, &originY);
    // Halves round down: origin 100, allocation x 10 and width 81 give 100 + 10 + 40 = 150.
    return ScreenPoint{originX + allocation.x + allocation.width / 2,
                       originY + allocation.y + allocation.height / 2};
}

XInput::XInput(GdkDisplay* display) : m_connection(new Connection) {
    if (!GDK_IS_X11_DISPLAY(display)) {
        m_why = "the program does not show on an X server";
        return;
    }
    m_connection->display = XOpenDisplay(gdk_display_get_name(display));
    if (m_connection->display == nullptr) {
        m_why = "cannot open a second connection to the X server";
        return;
    }
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(m_connection->display, &eventBase, &errorBase, &major, &minor)) {
        m_why = "the X server has no XTest extension";
    }
}

XInput::~XInput() {
    // The display is null when the constructor stopped early; without XTest it is open and still
    // has to be closed.
    if (m_connection->display != nullptr) XCloseDisplay(m_connection->display);
    delete m_connection;
}

bool XInput::Ready(std::string* why) const {
    if (why != nullptr) *why = m_why;
    return m_why.empty();
}

void XInput::Click(ScreenPoint at) {
    Display* display = m_connection->display;
    XTestFakeMotionEvent(display, DefaultScreen(display), at.x, at.y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
}

void XInput::PressKey(guint keyval) {
    Display* display = m_connection->display;
    // GDK key values share the numbers of X keysyms, so a cast is enough.
    const KeyCode code = XKeysymToKeycode(display, static_cast<KeySym>(keyval));
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
}

void XInput::Sync() { XSync(m_connection->display, False); }

}  // namespace heightconv::testing
