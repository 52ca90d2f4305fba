// Which file URIs the GTK backend takes as this machine's files, as typed on
// the command line or dropped; no display needed.
#include <gtest/gtest.h>

#include <string>

#include "heightconv/dialogkit/gtk/gtk_file_drop.h"

namespace heightconv::dialogkit::testing {
namespace {

TEST(GtkFileUri, OnlyThisMachinesFilesAreLocalPaths) {
    const std::string here = g_get_host_name();
    struct Case {
        std::string uri;
        const char* path;  // null: refused
    };
    const Case kCases[] = {
        {"file:///maps/a%20b.raw", "/maps/a b.raw"},
        {"file://localhost/maps/a.raw", "/maps/a.raw"},
        {"file://LOCALHOST/maps/a.raw", "/maps/a.raw"},
        {"file:/maps/a.raw", "/maps/a.raw"},
        {"file://" + here + "/maps/a.raw", "/maps/a.raw"},
        {"file://otherhost.invalid/maps/a.raw", nullptr},
        {"http://example.invalid/maps/a.raw", nullptr},
        {"file:///bad%zzescape", nullptr},
        {"maps/a.raw", nullptr},
    };
    for (const Case& c : kCases) {
        std::string path = "unchanged";
        EXPECT_EQ(LocalPathOfFileUri(c.uri.c_str(), path), c.path != nullptr) << c.uri;
        EXPECT_EQ(path, c.path ? c.path : "unchanged") << c.uri;
    }
    const gchar* const list[] = {"file://otherhost.invalid/a.raw", "file:///b.raw", nullptr};
    EXPECT_EQ(LocalPathsOfUris(list), std::vector<std::string>{"/b.raw"});
}

}  // namespace
}  // namespace heightconv::dialogkit::testing
