// The line rules of the props mover, run through real data files.
#include "propsmover/props_mover.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "datafile/data_file.h"
#include "platform/testing/fault_injecting_file_services.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace propsmover::testing {
namespace {

using platform::testing::ReadFileBytes;
using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;

std::string Moved(const std::string& input, float x, float z) {
    WriteFileBytes("in.prp", input);
    std::filesystem::remove("out.prp");
    DataFile in, out;
    EXPECT_TRUE(in.Open("in.prp", DF_READ));
    EXPECT_TRUE(out.Open("out.prp", DF_WRITE));
    MoveProps(in, out, x, z);
    EXPECT_TRUE(out.Close());
    return ReadFileBytes("out.prp");
}

// Joins lines with CR LF after each.
std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

TEST(IsKeywordLine, TabAndPropInAnyCaseOnly) {
    for (const char* yes : {"\tPROP", "\tprop", "\tPrOp"}) {
        EXPECT_TRUE(IsKeywordLine(yes)) << yes;
        EXPECT_TRUE(IsKeywordLine(yes, std::strlen(yes))) << yes;
    }
    for (const char* no : {"PROP", " \tPROP", "    PROP", "\t\tPROP", "\tPROP ", "\tPROPS", "\tPRO",
                           "", "\tPR\xD3P"}) {
        EXPECT_FALSE(IsKeywordLine(no)) << no;
        EXPECT_FALSE(IsKeywordLine(no, std::strlen(no))) << no;
    }
    // A text with a length is not read past its end.
    EXPECT_FALSE(IsKeywordLine("\tPROPS", 4));
    EXPECT_TRUE(IsKeywordLine("\tPROPS", 5));
    // Every byte in every place: both forms agree, and only the letters'
    // two cases pass.
    for (int place = 0; place < 5; ++place) {
        for (int byte = 1; byte < 256; ++byte) {
            char line[] = "\tPrOp";
            line[place] = static_cast<char>(byte);
            bool expected =
                place == 0 ? byte == '\t' : (byte | 0x20) == "\tprop"[place] && std::isalpha(byte);
            EXPECT_EQ(IsKeywordLine(line), expected) << place << " " << byte;
            EXPECT_EQ(IsKeywordLine(line, 5), expected) << place << " " << byte;
        }
    }
}

TEST(FormatMovedValue, SixDecimalsWholeValueAndNonFiniteWords) {
    char out[kMovedValueBufferSize];
    FormatMovedValue(11.5, out, sizeof out);
    EXPECT_STREQ(out, "\t\t11.500000");
    FormatMovedValue(-0.25, out, sizeof out);
    EXPECT_STREQ(out, "\t\t-0.250000");
    FormatMovedValue(-1.7976931348623157e308, out, sizeof out);
    EXPECT_EQ(std::string(out).size(), 2 + 1 + 309 + 7u);
    FormatMovedValue(HUGE_VAL, out, sizeof out);
    EXPECT_STREQ(out, "\t\tinf");
    FormatMovedValue(-HUGE_VAL, out, sizeof out);
    EXPECT_STREQ(out, "\t\t-inf");
    FormatMovedValue(-std::nan(""), out, sizeof out);
    EXPECT_STREQ(out, "\t\tnan");
}

class MovePropsTest : public ::testing::Test {
  protected:
    ScopedTempDir dir;
};

TEST_F(MovePropsTest, SixthLineGetsXAndEighthGetsZ) {
    std::string in =
        Lines({"header", "\tPROP", "1", "2", "3", "4", "5", "\t\t10", "seven", "\t\t20", "9"});
    std::string expected = Lines({"header", "\tPROP", "1", "2", "3", "4", "5", "\t\t11.500000",
                                  "seven", "\t\t18.000000", "9"});
    EXPECT_EQ(Moved(in, 1.5f, -2.0f), expected);
}

TEST_F(MovePropsTest, AmountsAreSinglePrecisionAndLinesLoseTheirOldForm) {
    std::string in = Lines({"\tprop", "", "", "", "", "", " 0 // x", "", "no number"});
    std::string expected =
        Lines({"\tprop", "", "", "", "", "", "\t\t1000.000977", "", "\t\t-3.000000"});
    EXPECT_EQ(Moved(in, 1000.001f, -3.0f), expected);
}

// 2^33 + (2^-20 + 2^-43) lies just above the midpoint between two doubles;
// a sum formed in wider registers first rounds to the midpoint itself and
// then down to the even neighbour, one unit too low in the sixth decimal.
TEST_F(MovePropsTest, SumsAreRoundedOnceToDoublePrecision) {
    const float amount = 0x1.000002p-20f;
    std::string in = Lines({"\tPROP", "", "", "", "", "", "8589934592"});
    std::string expected = Lines({"\tPROP", "", "", "", "", "", "\t\t8589934592.000002"});
    EXPECT_EQ(Moved(in, amount, 0.0f), expected);
}

TEST_F(MovePropsTest, KeywordsRestartTheCountAndAreNeverMoved) {
    // The second keyword comes three lines after the first; then one sits
    // where the sixth line would be.
    std::string in = Lines({"\tPROP", "a", "b", "\tPROP", "1", "2", "3", "4", "5", "\tPROP", "1",
                            "2", "3", "4", "5", "6", "7", "8"});
    std::string expected = Lines({"\tPROP", "a", "b", "\tPROP", "1", "2", "3", "4", "5", "\tPROP",
                                  "1", "2", "3", "4", "5", "\t\t7.000000", "7", "\t\t6.000000"});
    EXPECT_EQ(Moved(in, 1.0f, -2.0f), expected);
}

TEST_F(MovePropsTest, UnrecognisedKeywordsMoveNothing) {
    std::string in = Lines({"\tPROP ", "1", "2", "3", "4", "5", "6", "7", "8", "  PROP", "1", "2",
                            "3", "4", "5", "6", "7", "8"});
    EXPECT_EQ(Moved(in, 1.0f, 1.0f), in);
}

TEST_F(MovePropsTest, LineEndingsAndPieces) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"empty", "", ""},
        {"last line without CR LF", "a\r\nb", "a\r\nb\r\n"},
        {"ends with CR LF", "a\r\n", "a\r\n"},
        {"LF only lines are not split", "\tPROP\nx\n", "\tPROP\nx\n\r\n"},
        {"zero byte ends the text", std::string("ab\0cd\r\nz\r\n", 10), "ab\r\nz\r\n"},
        {"line of 255 gets an empty line", std::string(255, 'x') + "\r\nz",
         std::string(255, 'x') + "\r\n\r\nz\r\n"},
        {"line of 254 keeps its CR", std::string(254, 'x') + "\r\nz",
         std::string(254, 'x') + "\r\r\n\nz\r\n"},
        {"line of 300 in two pieces", std::string(300, 'y') + "\r\n",
         std::string(255, 'y') + "\r\n" + std::string(45, 'y') + "\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Moved(c.in, 1.0f, 1.0f), c.out) << c.name;
}

TEST_F(MovePropsTest, LongPiecesCountAsLines) {
    std::string in = "\tPROP\r\n" + std::string(300, 'p') + "\r\n" + Lines({"2", "3", "4", "5"}) +
                     Lines({"x", "7", "z"});
    std::string out = Moved(in, 1.0f, 2.0f);
    // The 300 characters are lines one and two, so "5" is the sixth line and "7" the eighth.
    EXPECT_NE(out.find("\r\n4\r\n\t\t6.000000\r\nx\r\n\t\t9.000000\r\nz\r\n"), std::string::npos)
        << out;
}

// A file without a line end is a long run of pieces. Looking for the end of
// the run again at every piece would take minutes here (and hours on a large
// level); the ctest timeout of this suite stops such a run.
TEST_F(MovePropsTest, AFileWithoutLineEndsIsReadInPiecesOnce) {
    const std::size_t length = std::size_t{32} << 20;
    std::string in(length, 'x');
    in[length / 2] = '\r';  // a CR alone ends no line
    std::string out = Moved(in, 1.0f, 2.0f);
    std::size_t pieces = (length + 254) / 255;
    ASSERT_EQ(out.size(), length + 2 * pieces);
    EXPECT_EQ(out.compare(0, 257, std::string(255, 'x') + "\r\n"), 0);
}

TEST_F(MovePropsTest, HugeAndNonFiniteSumsAreWrittenWhole) {
    std::string in = Lines({"\tPROP", "", "", "", "", "", "1e300", "", "-1e300"});
    std::string out = Moved(in, 1.0f, 0.0f);
    // 1e300 has 301 integer digits; nothing of it may be cut.
    std::string x =
        "\t\t1" + std::string(16, '0') + "5250476025520442024870446858110815915491585411551180";
    std::size_t at = out.find(x);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find(".000000\r\n", at), at + 2 + 301);
    EXPECT_NE(out.find("\r\n\t\t-" + x.substr(2, 30)), std::string::npos);
    in = Lines({"\tPROP", "", "", "", "", "", "1e400", "", "-1e400"});
    EXPECT_EQ(Moved(in, 0.0f, 0.0f),
              Lines({"\tPROP", "", "", "", "", "", "\t\tinf", "", "\t\t-inf"}));
}

// A write-back that fails is reported, and the run fails.
TEST_F(MovePropsTest, FailedWriteBackEndsTheRunWithAMessage) {
    WriteFileBytes("in.prp", "\tPROP\r\n");
    platform::testing::FaultInjectingFileServices files;
    platform::ScopedFileServices use(files);
    files.Inject(platform::testing::Op::Write, 1, platform::testing::FaultKind::Short);
    char program[] = "kestram", input[] = "in.prp", x[] = "1", z[] = "2";
    char* argv[] = {program, input, x, z, nullptr};
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(RunKestram(4, argv), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Unable to write output file.");
    EXPECT_FALSE(std::filesystem::exists(kOutputName)) << "no partial output is left behind";
    EXPECT_EQ(ReadFileBytes("in.prp"), "\tPROP\r\n");
    EXPECT_EQ(files.LiveHandles(), 0);
}

}  // namespace
}  // namespace propsmover::testing
