// Differential test: whole KESTRAM runs on a few hundred generated props files
// against a model of the line rules written from the rules themselves, byte
// by byte and without the production code: lines are what a 256-byte
// ReadLine delivers (at most 255 bytes, only CR LF ends a line, a cut between
// CR and LF leaves both in the text), a zero byte ends a line's text, a
// keyword line is a tab and PROP in any ASCII case, the sixth line after it
// gets X and the eighth Z, numbers are read as decimal prefixes, and the
// amounts are single precision.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/testing/scoped_temp_dir.h"
#include "propsmover/props_mover.h"

namespace {

using platform::testing::ReadFileBytes;
using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;

namespace model {

// The pieces a 256-byte ReadLine loop delivers, one byte at a time.
std::vector<std::string> Lines(const std::string& in) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < in.size()) {
        std::string piece;
        char previous = 0;
        while (piece.size() < 255) {
            char byte = in[pos++];
            if (byte == '\n' && previous == '\r') {
                piece.pop_back();
                break;
            }
            piece += byte;
            if (pos == in.size()) break;
            previous = byte;
        }
        lines.push_back(piece);
    }
    return lines;
}

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// [blanks] [sign] digits [. digits] [e [sign] digits], at least one digit
// before or after the point; anything else reads as 0.
double DecimalPrefix(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    std::size_t end = i;
    if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
    std::size_t digits = 0;
    while (end < text.size() && IsDigit(text[end])) ++end, ++digits;
    if (end < text.size() && text[end] == '.') {
        ++end;
        while (end < text.size() && IsDigit(text[end])) ++end, ++digits;
    }
    if (digits == 0) return 0;
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t e = end + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
        if (e < text.size() && IsDigit(text[e])) {
            while (e < text.size() && IsDigit(text[e])) ++e;
            end = e;
        }
    }
    return std::strtod(text.substr(i, end - i).c_str(), nullptr);
}

bool IsKeyword(const std::string& text) {
    if (text.size() != 5 || text[0] != '\t') return false;
    for (std::size_t i = 1; i < 5; ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (c != "\tPROP"[i]) return false;
    }
    return true;
}

std::string Moved(double value) {
    if (std::isnan(value)) return "\t\tnan";
    if (std::isinf(value)) return value < 0 ? "\t\t-inf" : "\t\tinf";
    std::vector<char> text(400);
    std::snprintf(text.data(), text.size(), "\t\t%f", value);
    return text.data();
}

std::string Output(const std::string& in, const std::string& xText, const std::string& zText) {
    const auto x = static_cast<float>(DecimalPrefix(xText));
    const auto z = static_cast<float>(DecimalPrefix(zText));
    std::string out;
    int sinceKeyword = -1;  // lines since the last keyword line; -1 before the first
    for (const std::string& piece : Lines(in)) {
        std::string text = piece.substr(0, piece.find('\0'));
        if (IsKeyword(text)) {
            sinceKeyword = 0;
        } else if (sinceKeyword >= 0) {
            ++sinceKeyword;
            if (sinceKeyword == 6) text = Moved(DecimalPrefix(text) + double{x});
            if (sinceKeyword == 8) text = Moved(DecimalPrefix(text) + double{z});
        }
        out += text + "\r\n";
    }
    return out;
}

}  // namespace model

// Props files mixing every kind of line.
class Generator {
  public:
    explicit Generator(unsigned seed) : random_(seed) {}

    std::string File() {
        std::string file;
        int lines = Pick(0, 40);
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
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    std::string Line() {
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
        switch (Pick(0, 9)) {
            case 0:
            case 1:
                return kKeywords[Pick(0, std::size(kKeywords) - 1)];
            case 2:
            case 3:
            case 4:
                return kNumbers[Pick(0, std::size(kNumbers) - 1)];
            case 5: {
                static const int kLengths[] = {253, 254, 255, 256, 300, 510, 511, 600};
                return std::string(kLengths[Pick(0, 7)], static_cast<char>('a' + Pick(0, 25)));
            }
            case 6:  // a number with a zero byte inside
                return std::string("\t\t4", 3) + '\0' + "2 hidden";
            default: {
                std::string junk;
                int length = Pick(0, 12);
                for (int i = 0; i < length; ++i) {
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
        ASSERT_EQ(propsmover::RunKestram(4, argv), 0) << "run " << run;
        const std::string expected = model::Output(input, x, z);
        const std::string actual = ReadFileBytes("qel_out.prp");
        if (actual != expected) {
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
