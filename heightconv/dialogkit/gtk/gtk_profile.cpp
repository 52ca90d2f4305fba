#include "heightconv/dialogkit/gtk/gtk_profile.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <cstdlib>

namespace heightconv::dialogkit {
namespace {

// A settings file is a few lines; anything larger is no file of ours.
constexpr goffset kLargestKeyFile = 64 * 1024;

std::string ConfigFolder() {
    // Read each time rather than through GLib's cached value, so a changed
    // environment (a test's own folder) is honoured.
    const char* configured = std::getenv("XDG_CONFIG_HOME");
    if (configured != nullptr && g_path_is_absolute(configured)) return configured;
    gchar* folder = g_build_filename(g_get_home_dir(), ".config", nullptr);
    std::string result = folder;
    g_free(folder);
    return result;
}

enum class Loaded { Yes, Missing, Unreadable };

// Only a small regular file is read: a pipe or a device there could block.
Loaded LoadKeyFile(const std::string& path, GKeyFile* keys) {
    GStatBuf status;
    if (g_stat(path.c_str(), &status) != 0) return Loaded::Missing;
    if (!S_ISREG(status.st_mode) || status.st_size > kLargestKeyFile) return Loaded::Unreadable;
    const gboolean loaded =
        g_key_file_load_from_file(keys, path.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
    return loaded ? Loaded::Yes : Loaded::Unreadable;
}

}  // namespace

std::string ProfilePath(const std::string& app) {
    const char* program = g_get_prgname();
    const std::string name = !app.empty() ? app : program != nullptr ? program : "dialogkit";
    gchar* path = g_build_filename(ConfigFolder().c_str(), name.c_str(), "settings.ini", nullptr);
    std::string result = path;
    g_free(path);
    return result;
}

bool ReadKeyFileString(const std::string& app, const std::string& section, const std::string& entry,
                       std::string& value) {
    GKeyFile* keys = g_key_file_new();
    gchar* text = nullptr;
    if (LoadKeyFile(ProfilePath(app), keys) == Loaded::Yes) {
        text = g_key_file_get_string(keys, section.c_str(), entry.c_str(), nullptr);
    }
    g_key_file_free(keys);
    if (text == nullptr) return false;
    value = text;
    g_free(text);
    return true;
}

bool WriteKeyFileString(const std::string& app, const std::string& section,
                        const std::string& entry, const std::string& value) {
    if (!g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr)) return false;
    const std::string path = ProfilePath(app);
    GKeyFile* keys = g_key_file_new();
    bool written = false;
    if (LoadKeyFile(path, keys) != Loaded::Unreadable) {
        g_key_file_set_string(keys, section.c_str(), entry.c_str(), value.c_str());
        gchar* folder = g_path_get_dirname(path.c_str());
        // Saved through a temporary file and a rename: a failed write keeps
        // the old settings whole.
        written = g_mkdir_with_parents(folder, 0700) == 0 &&
                  g_key_file_save_to_file(keys, path.c_str(), nullptr);
        g_free(folder);
    }
    g_key_file_free(keys);
    return written;
}

}  // namespace heightconv::dialogkit
