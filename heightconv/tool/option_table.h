// The command-line grammar of raw2tga and img2raw, that of getopt_long
// (glibc's natively, mingw-w64's for Windows):
//
//   * a long option and its value as one argument or two: --depth=16,
//     --depth 16;
//   * a unique abbreviation of a long option: --norm for --normalize;
//   * options before, between and after the operands, in any order; "--"
//     ends the options, "-" is an operand (standard input or output), and so
//     is a negative number ("-5"), which no option looks like;
//   * --help anywhere before "--".
//
// Each command lists its options once, in a table that both the parser and
// the usage text read, so --help names every option there is.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace heightconv::tool {

struct OptionEntry {
    int id;                // the command's own number for the option
    const char* longName;  // without the leading "--"
    // The value's name in the usage ("WxH", "8|16"); null for an option
    // without a value.
    const char* value;
    // Its lines in the usage, '\n' between them.
    const char* help;
    // Asks for the usage: the parse stops there, whatever follows.
    bool asksForHelp = false;
};

struct GivenOption {
    int id;
    const char* value;  // null for an option without a value
};

struct CommandLine {
    std::vector<GivenOption> options;   // in the order given
    std::vector<const char*> operands;  // in the order given
    bool help = false;                  // an option that asks for the usage was given
};

// Parses argv[1] to argv[argc - 1] by `table`. False for a wrong call, with
// its one line (no program name) in `error`.
bool ParseCommandLine(std::span<const OptionEntry> table, int argc, const char* const* argv,
                      CommandLine& line, std::string& error);

// The usage's lines of the options, one entry after another:
// "  --size WxH            the source is W samples wide and H high".
std::string OptionLines(std::span<const OptionEntry> table);

}  // namespace heightconv::tool
