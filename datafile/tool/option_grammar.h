// The one option grammar of every datafile verb, that of getopt_long (glibc's
// natively, mingw-w64's for Windows):
//
//   * a long option and its value as one argument or two: --jobs=4, --jobs 4;
//   * a unique abbreviation of a long option: --comp for --compressed;
//   * short options alone or bundled, their value joined or apart: -v -f,
//     -fv, -j4, -j 4;
//   * options before, between and after the operands, in any order; "--"
//     ends the options, and "-" is an operand (standard input or output
//     where a verb takes it so);
//   * --help anywhere before "--", for every verb.
//
// Each verb lists its options once, in a table that both its parser and the
// usage text read, so --help names every option there is.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace datafile::tool {

struct OptionSpec {
    int id;                // the verb's own number for the option
    const char* longName;  // without the leading "--"
    char shortName;        // 0: no short form
    // The value's name in the usage ("N", "ARCHIVE"); null for an option
    // without a value.
    const char* value;
    bool repeatable = false;  // shown as "[...]..." in the usage
};

// What a verb takes: its options and, for the usage, its operands.
struct VerbGrammar {
    const char* verb;  // "pack"
    std::span<const OptionSpec> options;
    const char* operands;  // "ARCHIVE DIR", as the usage shows them
};

struct GivenOption {
    int id;
    const char* value;  // null for an option without a value
};

struct ParsedCall {
    std::vector<GivenOption> options;   // in the order given
    std::vector<const char*> operands;  // in the order given
};

enum class ParseResult {
    Parsed,
    Help,   // --help (or /? on Windows) was given: the caller prints the usage
    Wrong,  // a wrong call, said on standard error in one line
};

// Parses `args` (the arguments after the verb) by `grammar`. With
// `stopAtOperand`, the first operand and everything after it are operands,
// as the verb and its arguments are for the command's own options.
ParseResult ParseCall(const VerbGrammar& grammar, std::span<char* const> args, ParsedCall* call,
                      bool stopAtOperand = false);

// The verb's line of the usage text, "pack [--scrambled] ... ARCHIVE DIR".
std::string Synopsis(const VerbGrammar& grammar);

}  // namespace datafile::tool
