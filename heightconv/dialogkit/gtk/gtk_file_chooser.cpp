/*
 * Runs a modal GTK open or save dialog for a FileDialogRequest and hands back the chosen path.
 * RunGtkFileChooser sets up filters, preview, start folder and proposed name, then runs the dialog
 * until the user cancels or a choice passes MustExistButDoesNot. The start folder has to be set
 * before ProposeName, which reads it back to build the full path for an open dialog.
 */
#include "heightconv/dialogkit/gtk/gtk_file_chooser.h"

#include <cctype>

#include "heightconv/dialogkit/file_dialog.h"
#include "heightconv/dialogkit/gtk/gtk_file_preview.h"

namespace heightconv::dialogkit {
namespace {

void AddFilters(GtkFileChooser* chooser, const FileDialogRequest& request) {
    for (const FileFilter& entry : request.filters) {
        // The filter starts with a floating reference that the chooser takes over when it is
        // added, so nothing is unreferenced here.
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, entry.description.c_str());
        for (const std::string& pattern : entry.patterns) {
            gtk_file_filter_add_pattern(filter, ToGtkPattern(pattern).c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);  // the first one added is active
    }
}

void ProposeName(GtkFileChooser* chooser, const FileDialogRequest& request) {
    if (request.initialName.empty()) return;
    const std::string name = FileNameOf(request.initialName);
    // A shorter name means the proposal carried a folder: if "maps/a.raw" yields "a.raw", the
    // first 10 - 5 = 5 characters, "maps/", replace the start folder set by the caller.
    if (name.size() != request.initialName.size()) {
        const std::string folder =
            request.initialName.substr(0, request.initialName.size() - name.size());
        gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    }
    // Open mode selects a file by its full path; GTK's current name is meant for save mode, where
    // the file need not exist yet.
    if (request.open) {
        gchar* folder = gtk_file_chooser_get_current_folder(chooser);
        gchar* full = g_build_filename(folder ? folder : ".", name.c_str(), nullptr);
        gtk_file_chooser_set_filename(chooser, full);
        g_free(full);
        g_free(folder);
    } else {
        gtk_file_chooser_set_current_name(chooser, name.c_str());
    }
}

bool MustExistButDoesNot(const FileDialogRequest& request, const std::string& path) {
    if (!request.open || !(request.flags & (OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST))) return false;
    // The stricter flag wins when both are set. With OFN_PATHMUSTEXIST alone only the folder is
    // tested, so "/data/new.raw" passes once /data is a directory.
    if (request.flags & OFN_FILEMUSTEXIST) return !g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
    gchar* folder = g_path_get_dirname(path.c_str());
    const bool missing = !g_file_test(folder, G_FILE_TEST_IS_DIR);
    g_free(folder);
    return missing;
}

}  // namespace

std::string ToGtkPattern(const std::string& pattern) {
    // As a glob, "*.*" would leave out names without a dot.
    if (pattern == "*.*") return "*";
    std::string out;
    for (char c : pattern) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Each letter becomes a two-case set, so "*.raw" turns into "*.[rR][aA][wW]". The unsigned
        // copy matters because isalpha is undefined for negative char values.
        if (std::isalpha(u)) {
            out += '[';
            out += static_cast<char>(std::tolower(u));
            out += static_cast<char>(std::toupper(u));
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

bool RunGtkFileChooser(const FileDialogRequest& request, GtkWindow* parent, std::string& lastFolder,
                       std::string& path) {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        request.open ? "Open" : "Save As", parent,
        request.open ? GTK_FILE_CHOOSER_ACTION_OPEN : GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
        GTK_RESPONSE_CANCEL, request.open ? "_Open" : "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (!request.open && (request.flags & OFN_OVERWRITEPROMPT)) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    }
    AddFilters(chooser, request);
    AttachFilePreview(chooser, request.preview);
    const std::string& initial = request.initialFolder;
    // A requested folder that is not a directory is passed over in favour of the last one used,
    // then the working directory.
    if (!initial.empty() && g_file_test(initial.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, initial.c_str());
    } else if (!lastFolder.empty()) {
        gtk_file_chooser_set_current_folder(chooser, lastFolder.c_str());
    } else {
        gchar* working = g_get_current_dir();
        gtk_file_chooser_set_current_folder(chooser, working);
        g_free(working);
    }
    ProposeName(chooser, request);

    bool accepted = false;
    while (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        gchar* filename = gtk_file_chooser_get_filename(chooser);
        if (filename == nullptr) continue;  // not a local file; keep asking
        std::string chosen = filename;
        g_free(filename);
        if (MustExistButDoesNot(request, chosen)) continue;
        // A dot anywhere in the name counts as an extension: with the default "raw", "a" becomes
        // "a.raw" while "a.b" stays. The default must come without its own dot.
        if (!request.defaultExtension.empty() &&
            FileNameOf(chosen).find('.') == std::string::npos) {
            chosen += "." + request.defaultExtension;
        }
        gchar* folder = g_path_get_dirname(chosen.c_str());
        // Both outputs are written only on acceptance, so a cancelled dialog leaves the remembered
        // folder and the caller's path as they were.
        lastFolder = folder;
        g_free(folder);
        path = std::move(chosen);
        accepted = true;
        break;
    }
    gtk_widget_destroy(dialog);
    return accepted;
}

}  // namespace heightconv::dialogkit
