// The verbs of the datafile command. Each verb lives in a file of its own and
// is listed once in the table of verb_table.cpp.
#pragma once

#include <span>

#include "datafile/tool/option_grammar.h"

namespace datafile::tool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
// A wrong call, which the verb has said in one line: main adds where the
// usage is to be found.
inline constexpr int kExitUsage = 2;
// test, list and extract: memory ran out, so the archive could not be
// checked (or wholly extracted); no verdict on its state.
inline constexpr int kExitUnchecked = 3;

struct Verb {
    const char* name;
    // The verb's options and operands, which its parser and the usage read.
    const VerbGrammar* grammar;
    // What the verb does, in one line of the usage text.
    const char* summary;
    // Receives the arguments after the verb; returns the exit status.
    int (*run)(std::span<char* const> args);
};

std::span<const Verb> Verbs();

// Each verb's grammar, in the verb's own file.
extern const VerbGrammar kCatGrammar;
extern const VerbGrammar kPutGrammar;
extern const VerbGrammar kPackGrammar;
extern const VerbGrammar kListGrammar;
extern const VerbGrammar kExtractGrammar;
extern const VerbGrammar kTestGrammar;

// Parses a verb's arguments by its grammar; false with the exit status in
// *status when the run ends here: kExitUsage for a wrong call (said on
// standard error), kExitOk after the usage that --help asked for.
bool ParseVerbCall(const VerbGrammar& grammar, std::span<char* const> args, ParsedCall* call,
                   int* status);

// The usage text, "Usage: datafile VERB [OPTIONS] NAME" and each verb's line.
void PrintUsage(std::FILE* out);

int RunCat(std::span<char* const> args);
int RunPut(std::span<char* const> args);
int RunPack(std::span<char* const> args);
int RunList(std::span<char* const> args);
int RunExtract(std::span<char* const> args);
int RunTest(std::span<char* const> args);

}  // namespace datafile::tool
