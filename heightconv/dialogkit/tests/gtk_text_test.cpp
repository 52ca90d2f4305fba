// How the GTK backend spells the templates' texts and the file filters; no
// display needed.
#include <gtest/gtest.h>

#include "heightconv/dialogkit/gtk/gtk_dialog_window.h"
#include "heightconv/dialogkit/gtk/gtk_file_chooser.h"

namespace heightconv::dialogkit::testing {
namespace {

TEST(GtkText, MnemonicsBecomeUnderscoresAndLiteralsStayLiteral) {
    EXPECT_EQ(ToGtkMnemonic("&About ORLIVAN"), "_About ORLIVAN");
    EXPECT_EQ(ToGtkMnemonic("Save && Exit"), "Save & Exit");
    EXPECT_EQ(ToGtkMnemonic("file_name"), "file__name");
    EXPECT_EQ(ToGtkMnemonic("Trailing&"), "Trailing_");
    EXPECT_EQ(ToGtkMnemonic(""), "");
}

TEST(GtkText, FilterPatternsIgnoreLetterCaseAndStarDotStarMeansEveryFile) {
    EXPECT_EQ(ToGtkPattern("*.raw"), "*.[rR][aA][wW]");
    EXPECT_EQ(ToGtkPattern("*.*"), "*");
    EXPECT_EQ(ToGtkPattern("*.t1"), "*.[tT]1");
    EXPECT_EQ(ToGtkPattern("*"), "*");
}

}  // namespace
}  // namespace heightconv::dialogkit::testing
