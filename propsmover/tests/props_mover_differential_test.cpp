// Differential test: whole KESTRAM runs on a few hundred generated props files
// against the model of the line rules in line_rules_model.h.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"
#include "propsmover/props_mover.h"
#include "propsmover/testing/line_rules_model.h"

namespace propsmover::testing {
namespace {

using platform::testing::ReadFileBytes;
using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;

// Props files mixing every kind of line.
class Generator {
  public:
    // A fixed seed gives the same files on every run, though another standard library may turn the
    // same seed into different ones.
    explicit Generator(unsigned seed) : random_(seed) {}

    std::string File() {
        std::string file;
        int lines = Pick(0, 40);
        // Only the last line may go without an end, so that lines drawn apart stay apart. With no
        // lines drawn, the file is empty.
        for (int i = 0; i < lines; ++i) file += Line() + Ending(i + 1 == lines);
        return file;
    }

    std::string Amount() {
        static const char* const kAmounts[] = {"1.5",  "-2",     "1000.001", "abc",    "1,5",
                                               "1e39", "-1e39",  "0",        " +.5e1", "0x10",
                                               "inf",  "3.4e38", "-0",       "7."};
        return kAmounts[Pick(0, std::size(kAmounts) - 1)];
    }

  private:
    // Both ends are included, so a table of n entries is drawn from with Pick(0, n - 1).
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    std::string Line() {
        // The first four differ only in case; each of the others changes one thing, such as a
        // space for the tab or a letter too many.
        static const char* const kKeywords[] = {"\tPROP", "\tprop",   "\tPrOp",   "\tpROP",
                                                " PROP",  "\tPROP ",  "\t\tPROP", "\tPROPS",
                                                "PROP",   "\tPR\xD3P"};
        static const char* const kNumbers[] = {"\t\t10",       "\t\t-3.5e2abc",
                                               "  20 comment", "1e999",
                                               "-1e999",       ".5",
                                               "-.",           "+",
                                               "0x10",         "nan",
                                               "1,5",          "\t\t1e245",
                                               "\t\t5e-3",     "12345678901234567890",
                                               "\t\t-0"};
        // Of ten equal draws two give keywords, three numbers, one a long line, one a zero byte,
        // and the remaining three junk.
        switch (Pick(0, 9)) {
            case 0:
            case 1:
                return kKeywords[Pick(0, std::size(kKeywords) - 1)];
            case 2:
            case 3:
            case 4:
                return kNumbers[Pick(0, std::size(kNumbers) - 1)];
            case 5: {
                // Lines are cut after 255 bytes, so 300 bytes come out as 255 and 45. The lengths
                // sit on both sides of the first cut and of the second, at 510.
                static const int kLengths[] = {253, 254, 255, 256, 300, 510, 511, 600};
                return std::string(kLengths[Pick(0, 7)], static_cast<char>('a' + Pick(0, 25)));
            }
            case 6:  // a number with a zero byte inside
                // The length of 3 and the separate '\0' keep the zero byte in the string; written
                // inside one plain literal, it would end the text there.
                return std::string("\t\t4", 3) + '\0' + "2 hidden";
            default: {
                std::string junk;
                int length = Pick(0, 12);
                for (int i = 0; i < length; ++i) {
                    // CR and LF among these bytes can break one piece of junk into several lines,
                    // so a file may hold more lines than File drew.
                    static const char kBytes[] = {'\r', '\n', '\0', '\t',  ' ',
                                                  'x',  '9',  '.',  '\xFF'};
                    junk += kBytes[Pick(0, sizeof kBytes - 1)];
                }
                return junk;
            }
        }
    }

    std::string Ending(bool last) {
        switch (Pick(0, 11)) {
            case 0:
                return "\n";
            case 1:
                return "\r";
            case 2:
                return last ? "" : "\r\n";
            default:
                return "\r\n";
        }
    }

    std::mt19937 random_;
};

TEST(PropsMoverDifferential, RunsMatchTheModelOfTheLineRules) {
    ScopedTempDir dir;
    Generator generate(20261218);
    int compared = 0;
    for (int run = 0; run < 400; ++run) {
        const std::string input = generate.File();
        std::string x = generate.Amount();
        std::string z = generate.Amount();
        WriteFileBytes("in.prp", input);
        char program[] = "kestram";
        char name[] = "in.prp";
        char* argv[] = {program, name, x.data(), z.data(), nullptr};
        // The directory is shared by all the runs, so after a failed run the comparison below
        // could read the output of the run before; the test stops here instead.
        ASSERT_EQ(RunKestram(4, argv), 0) << "run " << run;
        const std::string expected = Output(input, x, z);
        const std::string actual = ReadFileBytes("qel_out.prp");
        if (actual != expected) {
            // Finds the first differing byte. If one text is the start of the other, this is the
            // shorter length: "ab" against "abcd" gives 2.
            std::size_t at = 0;
            while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
            ADD_FAILURE() << "run " << run << " (x " << x << ", z " << z
                          << ") differs from the model at byte " << at << " of " << expected.size();
        }
        EXPECT_EQ(ReadFileBytes("in.prp"), input);
        ++compared;
    }
    EXPECT_EQ(compared, 400);
}

}  // namespace
}  // namespace propsmover::testing
