// Input as the X server itself gives it to the program: the pointer moved
// and clicked and keys pressed through the XTest extension, on a connection
// of its own, so that the events reach the program's windows as a user's
// would (queued in its own connection until it reads them).
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace heightconv::testing {

// A point on the screen, in root window coordinates.
struct ScreenPoint {
    int x = 0;
    int y = 0;
};

// The middle of `widget` on the screen, as it is laid out now.
ScreenPoint CentreOnScreen(GtkWidget* widget);

class XInput {
  public:
    // Opens a connection to the X server that `display` shows on.
    explicit XInput(GdkDisplay* display);
    ~XInput();
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    // Whether the connection is open and the server takes XTest input; why
    // not otherwise.
    bool Ready(std::string* why) const;

    // Moves the pointer to `at` and clicks the first button there.
    void Click(ScreenPoint at);
    // Presses and releases the key of `keyval` (a GDK key value).
    void PressKey(guint keyval);
    // Returns once the server has taken all that was sent and handed the
    // events it made to the programs they are for.
    void Sync();

  private:
    struct Connection;
    Connection* m_connection;
    std::string m_why;
};

}  // namespace heightconv::testing
