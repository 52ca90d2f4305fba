// Plays the user on real GTK widgets from inside a test process.
//
// Modal dialogs block the code that opens them, so a test hands the step
// that will open one to WhileModal together with what to do once it is on
// screen; the handler runs from the modal loop itself.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace heightconv::testing {

using WindowMatch = std::function<bool(GtkWindow*)>;

// Runs the main loop until `done` holds; false after `timeoutMs`.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);
void PumpPending();

WindowMatch Titled(const std::string& title);
WindowMatch FileChooser();
WindowMatch MessageDialog();

// A mapped top-level window that matches, or nullptr.
GtkWindow* FindWindow(const WindowMatch& match);

// Runs `opens`, which opens a window that matches `match` (and usually blocks
// in its modal loop), and has `handle` deal with that window once it is on
// screen. False (and `handle` never run) when no such window appeared within
// `timeoutMs`; `opens` must then return by itself.
bool WhileModal(const WindowMatch& match, const std::function<void(GtkWindow*)>& handle,
                const std::function<void()>& opens, int timeoutMs = 10000);

// The widget named `name` under `root`, internal children included.
GtkWidget* FindByName(GtkWidget* root, const std::string& name);
// The control with template id `id` of a dialog window.
GtkWidget* Item(GtkWindow* window, int id);
std::string TextOf(GtkWidget* widget);

void Click(GtkWidget* button);
// Presses the dialog button that gives `response`.
void Respond(GtkWindow* dialog, int response);
// Sends a key press to the window as the window system would.
void PressKey(GtkWindow* window, guint keyval);

// Draws the window into a PNG file.
bool SaveScreenshot(GtkWindow* window, const std::string& path);
// `widget` drawn as it is now into a new image; the caller destroys it.
cairo_surface_t* DrawnImage(GtkWidget* widget);
// Runs the main loop until `widget` has drawn itself once more.
void WaitForRedraw(GtkWidget* widget);

// The file: URI of a local path.
std::string FileUri(const std::filesystem::path& path);
// The folder a file chooser shows.
std::string CurrentFolder(GtkWindow* chooser);

// Ends the process with a message if the test is not done in time, so a
// window that never closes cannot hang the run.
class Watchdog {
  public:
    Watchdog(std::chrono::seconds limit, std::string what);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

  private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

}  // namespace heightconv::testing
