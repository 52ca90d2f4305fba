// The progress line of pack and extract: it shows the totals, always fits
// the terminal less one column, and each redraw overwrites the last in place.
#include "datafile/tool/progress_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace datafile::tool::testing {
namespace {

using Clock = std::chrono::steady_clock;

// With 6.37 seconds gone this gives 56.7 / 6.37 = 8.9 MB/s, and the 253.5 MB left then take about
// 28 seconds.
const ProgressCounts kCounts{120, 56'700'000, 1200, 310'200'000};

TEST(ProgressText, TheLongestFormThatFitsTheWidthLessOneColumn) {
    // The full text has 65 characters, so it fits 66 columns but not 65. Narrower windows lose the
    // rate first, then "datafile", the file count and the verb; at 12 columns even the shortest
    // form is cut, to 11 characters.
    const struct {
        int columns;
        const char* text;
    } cases[] = {
        {80, "datafile pack: 120/1200 files, 56.7/310.2 MB, 8.9 MB/s, 0:28 left"},
        {66, "datafile pack: 120/1200 files, 56.7/310.2 MB, 8.9 MB/s, 0:28 left"},
        {65, "datafile pack: 120/1200 files, 56.7/310.2 MB, 0:28 left"},
        {50, "pack: 120/1200 files, 56.7/310.2 MB, 0:28 left"},
        {40, "pack: 56.7/310.2 MB, 0:28 left"},
        {30, "56.7/310.2 MB, 0:28 left"},
        {12, "56.7/310.2 "},
        {1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        std::string text = ProgressText("pack", kCounts, 6.37, c.columns);
        EXPECT_EQ(text, c.text);
        EXPECT_LT(static_cast<int>(text.size()), std::max(c.columns, 1));
    }
}

TEST(ProgressText, TimeLeftFromTheBytesOrTheFilesAndNoneBeforeAnythingIsDone) {
    EXPECT_EQ(ProgressText("extract", {0, 0, 10, 1000}, 2, 200),
              "datafile extract: 0/10 files, 0.0/0.0 MB, 0.0 MB/s");
    // With no bytes in total the files set the pace: 5 took 2 seconds, so the other 5 take 2 more.
    EXPECT_EQ(ProgressText("extract", {5, 0, 10, 0}, 2, 200),
              "datafile extract: 5/10 files, 0.0 MB, 0.0 MB/s, 0:02 left");
    EXPECT_EQ(ProgressText("pack", {1, 1'000'000, 2, 2'000'000}, 3725, 200),
              "datafile pack: 1/2 files, 1.0/2.0 MB, 0.0 MB/s, 1:02:05 left");
}

// The line is given plain function pointers, so the width and the clock that a test changes
// between calls live in globals.
int g_columns = 80;
Clock::time_point g_now;
int Columns() { return g_columns; }
Clock::time_point Now() { return g_now; }

std::string Drawn(std::FILE* out) {
    std::fflush(out);
    // The position is still at the end of what was written, so it gives the length to read back.
    std::string text(static_cast<std::size_t>(std::ftell(out)), '\0');
    std::rewind(out);
    text.resize(std::fread(text.data(), 1, text.size(), out));
    return text;
}

TEST(ProgressLine, RedrawsInPlaceWithinTheWidthAndWipesAtTheEnd) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    g_now = Clock::now();
    g_columns = 60;
    {
        ProgressLine line("pack", false, stdout, {true, &Columns, out, &Now});
        line.SetTotals(4, 4'000'000);
        line.File("A", 1'000'000, 10);  // before a second: nothing drawn
        g_now += std::chrono::seconds(2);
        line.File("B", 1'000'000, 10);
        g_now += std::chrono::milliseconds(50);
        // C is not drawn but still counts: the next redraw shows 4.0 MB.
        line.File("C", 1'000'000, 10);  // too soon to redraw
        // The old text was 57 characters and the new one is 27. Padding stops at 29, because
        // filling up to 57 would wrap in the narrowed window.
        g_columns = 30;                 // the window narrowed
        g_now += std::chrono::seconds(1);
        line.File("D", 1'000'000, 10);
    }
    std::string drawn = Drawn(out);
    std::fclose(out);
    EXPECT_EQ(drawn.find('\n'), std::string::npos);
    EXPECT_EQ(drawn,
              "\rdatafile pack: 2/4 files, 2.0/4.0 MB, 1.0 MB/s, 0:02 left"
              "\rpack: 4.0/4.0 MB, 0:00 left  "  // padded over the old tail, within 29
              "\r                             \r");
    // Every piece between carriage returns fits the width it was drawn at.
    std::size_t start = 0;
    while ((start = drawn.find('\r', start)) != std::string::npos) {
        std::size_t end = drawn.find('\r', start + 1);
        // The last carriage return has no piece after it.
        if (end == std::string::npos) break;
        EXPECT_LT(end - start - 1, 60u);
        start = end;
    }
}

}  // namespace
}  // namespace datafile::tool::testing
