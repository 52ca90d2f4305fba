/*
 * Checks which control labels a field and how that label is put into words. A table of overlapping
 * rectangles makes texts and groups compete for a field, and a second table pairs written labels
 * with their spoken form.
 */
#include "heightconv/dialogkit/control_labels.h"

#include <gtest/gtest.h>

namespace heightconv::dialogkit::testing {
namespace {

constexpr DWORD kGroupBox = BS_GROUPBOX;
constexpr DWORD kText = SS_LEFT;

ControlTemplate Control(ControlClass kind, const char* text, int x, int y, int cx, int cy,
                        DWORD style = 0) {
    // The cases refer to controls by their index in the array, so one id of -1 can serve them all.
    return {-1, kind, text, 0, x, y, cx, cy, style};
}

TEST(LabelOfField, TheNearestTextLeftOnItsRowElseTheSmallestGroupAroundIt) {
    const ControlTemplate controls[] = {
        /* 0 */ Control(ControlClass::Button, "Outer", 0, 0, 200, 100, kGroupBox),
        /* 1 */ Control(ControlClass::Button, "Inner", 5, 5, 150, 40, kGroupBox),
        /* 2 */ Control(ControlClass::Edit, "", 40, 10, 40, 14),    // text after it in the order
        /* 3 */ Control(ControlClass::Edit, "", 40, 60, 40, 14),    // only the outer group holds it
        /* 4 */ Control(ControlClass::Edit, "", 300, 120, 40, 14),  // nothing around it
        /* 5 */ Control(ControlClass::Static, "Far:", 8, 12, 10, 8, kText),
        /* 6 */ Control(ControlClass::Static, "Near:", 20, 12, 18, 8, kText),
        /* 7 */ Control(ControlClass::Static, "Below:", 8, 80, 20, 8, kText),  // another row
        /* 8 */ Control(ControlClass::Static, "", 250, 122, 40, 8, kText),     // no text to say
        /* 9 */ Control(ControlClass::Static, "Right:", 90, 12, 20, 8, kText),
    };
    // Both numbers are indexes into controls, with -1 for no label. Field 2 starts at x 40; text 5
    // ends at 18 and text 6 at 38, so 6 is nearer, and it also beats the group Inner. Field 3
    // spans y 60 to 74, below Inner's end at 45 and above text 7 at 80, which leaves Outer.
    const struct {
        std::size_t field;
        int label;
    } kCases[] = {{2, 6}, {3, 0}, {4, -1}};
    for (const auto& c : kCases) EXPECT_EQ(LabelOfField(controls, c.field), c.label) << c.field;
}

TEST(SpokenLabel, TheTextWithoutMnemonicsOrTheEndingColon) {
    const struct {
        const char* text;
        const char* spoken;
    } kCases[] = {
        {"Width:", "Width"},
        {"&Height:", "Height"},
        {"Source File", "Source File"},
        {"Salt && Pepper", "Salt & Pepper"},
        {"Ratio : ", "Ratio"},
        {"Time: 10:30", "Time: 10:30"},
        {"", ""},
    };
    for (const auto& c : kCases) EXPECT_EQ(SpokenLabel(c.text), c.spoken) << c.text;
}

}  // namespace
}  // namespace heightconv::dialogkit::testing
