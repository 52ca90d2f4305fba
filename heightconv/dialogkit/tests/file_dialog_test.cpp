/*
 * Covers what surrounds the file dialog's window: splitting the filter string, taking paths apart,
 * and turning the answer into IDOK or IDCANCEL. Answers are queued in a FakeBackend before DoModal
 * asks for them, so no user is needed, and the backend keeps the requests it was given for the
 * test to inspect.
 */
#include "heightconv/dialogkit/file_dialog.h"

#include <gtest/gtest.h>

#include <utility>

#include "heightconv/dialogkit/fake/fake_backend.h"
#include "heightconv/dialogkit/framework_state.h"

namespace heightconv::dialogkit::testing {
namespace {

TEST(FileFilter, ParsesDescriptionPatternPairsUpToTheClosingBars) {
    const auto filters = ParseFileFilter("RAW Files (*.raw)|*.raw|All Files (*.*)|*.*||");
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0].description, "RAW Files (*.raw)");
    EXPECT_EQ(filters[0].patterns, std::vector<std::string>{"*.raw"});
    EXPECT_EQ(filters[1].description, "All Files (*.*)");
    EXPECT_EQ(filters[1].patterns, std::vector<std::string>{"*.*"});

    const auto several = ParseFileFilter("Images|*.tga;*.raw||");
    ASSERT_EQ(several.size(), 1u);
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    EXPECT_EQ(several[0].patterns, (std::vector<std::string>{"*.tga", "*.raw"}));

    EXPECT_TRUE(ParseFileFilter(nullptr).empty());
    EXPECT_TRUE(ParseFileFilter("").empty());
    EXPECT_TRUE(ParseFileFilter("Unpaired").empty());
}

TEST(FileDialog, TitleIsTheFileNameWithoutItsLastExtension) {
    struct Case {
        const char* path;
        const char* name;
        const char* title;
    };
    // A dot starts an extension only within the file name and not at its very front: the dot of
    // v1.2 is ignored, .raw stays whole, and hm.tile.raw loses just its last part.
    const Case cases[] = {
        {"/maps/hm.raw", "hm.raw", "hm"},
#ifdef _WIN32
        {"C:\\maps\\hm.raw", "hm.raw", "hm"}, {"C:\\maps/sub\\hm.raw", "hm.raw", "hm"},
#else
        // A backslash is part of a POSIX file name.
        {"/maps/a\\hm.raw", "a\\hm.raw", "a\\hm"},
#endif
        {"/maps/v1.2/hm", "hm", "hm"},        {"/maps/hm.tile.raw", "hm.tile.raw", "hm.tile"},
        {"/maps/.raw", ".raw", ".raw"},       {"hm.", "hm.", "hm"},
    };
    for (const Case& c : cases) {
        FakeBackend backend;
        ResourceTable noResources{};
        ScopedFramework framework(backend, noResources);
        backend.QueueFileAnswer(true, c.path);
        CFileDialog dialog(TRUE);
        ASSERT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(dialog.GetPathName(), c.path);
        EXPECT_EQ(dialog.GetFileName(), c.name) << c.path;
        EXPECT_EQ(dialog.GetFileTitle(), c.title) << c.path;
    }
}

TEST(FileDialog, CancelledOrEmptyAnswersAreNotOk) {
    FakeBackend backend;
    ResourceTable noResources{};
    ScopedFramework framework(backend, noResources);
    backend.QueueFileAnswer(false);
    // Accepted, yet with no path: DoModal has to report this as IDCANCEL too, so that IDOK comes
    // with a path.
    backend.QueueFileAnswer(true, "");
    CFileDialog first(FALSE, nullptr, "hm.tga", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                      "Targa Files (*.tga)|*.tga|All Files (*.*)|*.*||");
    EXPECT_EQ(first.DoModal(), IDCANCEL);
    CFileDialog second(FALSE);
    EXPECT_EQ(second.DoModal(), IDCANCEL);

    ASSERT_EQ(backend.FileRequests().size(), 2u);
    const FileDialogRequest& request = backend.FileRequests()[0];
    EXPECT_FALSE(request.open);
    EXPECT_EQ(request.initialName, "hm.tga");
    // The null default extension given to the constructor reaches the backend as an empty string.
    EXPECT_EQ(request.defaultExtension, "");
    EXPECT_EQ(request.flags, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
    EXPECT_EQ(request.filters.size(), 2u);
}

TEST(FileDialog, FolderOfAPathKeepsTheRootWhole) {
    // A file in the root gives "/" and not an empty folder, which is the result for a bare file
    // name, so the two cases stay apart.
    const std::pair<const char*, const char*> cases[] = {
        {"/maps/hm.raw", "/maps"},
        {"/hm.raw", "/"},
        {"hm.raw", ""},
#ifdef _WIN32
        {"C:\\maps\\hm.raw", "C:\\maps"},
        {"C:\\hm.raw", "C:\\"},
        {"C:\\maps/sub\\hm.raw", "C:\\maps/sub"},
#else
        {"/maps/a\\hm.raw", "/maps"},
#endif
    };
    for (const auto& [path, folder] : cases) EXPECT_EQ(FolderOf(path), folder) << path;
}

}  // namespace
}  // namespace heightconv::dialogkit::testing
