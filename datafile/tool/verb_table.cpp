/*
 * Holds the table of verbs and what is derived from it: the usage text and the shared way a verb's
 * arguments are parsed. PrintUsage walks the table and prints each verb's synopsis, wrapped to the
 * line width, with its summary below. ParseVerbCall turns the parser's result into either a call
 * to carry on with or an exit status.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "datafile/tool/verb.h"

namespace datafile::tool {
namespace {

constexpr std::size_t kUsageWidth = 79;

// Prints "  datafile SYNOPSIS" in lines of at most kUsageWidth columns,
// broken only between bracketed options and operands.
void PrintSynopsis(std::FILE* out, const std::string& synopsis) {
    std::vector<std::string> pieces(1);
    int depth = 0;
    for (char c : synopsis) {
        // A space inside brackets belongs to its piece: "pack [-j N] DIR" splits into "pack", "[-j
        // N]" and "DIR".
        if (c == ' ' && depth == 0) {
            pieces.emplace_back();
            continue;
        }
        depth += c == '[' ? 1 : c == ']' ? -1 : 0;
        pieces.back() += c;
    }
    std::string line = "  datafile";
    for (const std::string& piece : pieces) {
        // A line of 70 characters takes a piece of 8, making 79 with the space, but not one of 9.
        // The second test keeps the bare "  datafile" from being printed alone, so a piece too
        // long for any line is printed whole, past the width.
        if (line.size() + 1 + piece.size() > kUsageWidth && line.size() > 12) {
            std::fprintf(out, "%s\n", line.c_str());
            // The indent of 11 puts continued pieces under the verb's name, and the piece is added
            // without a further space.
            line = "           ";
            line += piece;
            continue;
        }
        line += ' ';
        line += piece;
    }
    std::fprintf(out, "%s\n", line.c_str());
}

}  // namespace

// The table is static, so the returned span stays valid. Its order is the order of the usage text,
// and a row needs a grammar and a run function declared in verb.h.
std::span<const Verb> Verbs() {
    static const Verb kVerbs[] = {
        {"cat", &kCatGrammar,
         "writes the content of NAME to standard output, looking in the archives when it is "
         "not on disk",
         RunCat},
        {"put", &kPutGrammar, "replaces NAME with what standard input holds", RunPut},
        {"pack", &kPackGrammar, "writes the archive of the tree under DIR", RunPack},
        {"list", &kListGrammar, "prints each file of ARCHIVE with its stored length", RunList},
        {"extract", &kExtractGrammar,
         "writes the files of ARCHIVE (or the NAMEs) under DIR, by default the working directory",
         RunExtract},
        {"test", &kTestGrammar, "reads every file of ARCHIVE and reports each damaged one",
         RunTest},
    };
    return kVerbs;
}

void PrintUsage(std::FILE* out) {
    std::fputs("Usage: datafile VERB [OPTIONS] NAME\n", out);
    for (const Verb& verb : Verbs()) {
        PrintSynopsis(out, Synopsis(*verb.grammar));
        std::fprintf(out, "      %s\n", verb.summary);
    }
    std::fputs("  datafile --help\n      prints this text\n", out);
    std::fputs("  datafile --version\n      prints the version\n", out);
    std::fputs(
        "  Options take their value as --jobs=4 or --jobs 4, may be abbreviated while\n"
        "  unique (--comp) and may follow the operands; short ones bundle (-fv); '--'\n"
        "  ends them. ARCHIVE '-' is standard input (list, extract, test, and once for\n"
        "  cat --mount) or standard output (pack).\n",
        out);
}

// On true *status is left as it was, so callers set it beforehand or read it only on false.
bool ParseVerbCall(const VerbGrammar& grammar, std::span<char* const> args, ParsedCall* call,
                   int* status) {
    switch (ParseCall(grammar, args, call)) {
        case ParseResult::Parsed:
            return true;
        case ParseResult::Help:
            // Help that was asked for is regular output, so it goes to standard output, and it
            // covers all verbs, not just the one named.
            PrintUsage(stdout);
            *status = kExitOk;
            return false;
        case ParseResult::Wrong:
            break;
    }
    *status = kExitUsage;
    return false;
}

}  // namespace datafile::tool
