// The datafile command: reads and writes files through the data file layer,
// in every form the layer keeps them on disk.
#include <cstdio>
#include <cstring>
#include <span>

#include "datafile/tool/option_grammar.h"
#include "datafile/tool/verb.h"
#include "platform/console_output.h"
#include "platform/console_window.h"
#include "platform/replacement_file.h"

namespace {

using datafile::tool::kExitOk;
using datafile::tool::kExitUsage;
using datafile::tool::OptionSpec;
using datafile::tool::ParseResult;
using datafile::tool::Verb;
using datafile::tool::VerbGrammar;
using datafile::tool::Verbs;

enum CommandOption { kVersion };
constexpr OptionSpec kCommandOptions[] = {{kVersion, "version", 0, nullptr}};
// The command's own options, before the verb.
const VerbGrammar kCommandGrammar{"", kCommandOptions, "VERB [ARGUMENTS]"};

const Verb* FindVerb(const char* name) {
    for (const Verb& verb : Verbs()) {
        if (std::strcmp(verb.name, name) == 0) return &verb;
    }
    return nullptr;
}

// A wrong call: the line that said what is wrong is followed by a pointer to
// the usage, not by the usage itself, which would bury that line.
int WrongCall() {
    std::fputs("Try 'datafile --help' for more information.\n", stderr);
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    // First made, last ended: a double-clicked datafile waits for Enter only
    // once everything else is done.
    platform::ConsoleWindowHold window;
    platform::Utf8ConsoleOutput console;
    platform::InstallReplacementSignalCleanup();
    std::span<char* const> args(argv + (argc > 0 ? 1 : 0), argc > 0 ? argc - 1 : 0);
    datafile::tool::ParsedCall command;
    switch (datafile::tool::ParseCall(kCommandGrammar, args, &command, /*stopAtOperand=*/true)) {
        case ParseResult::Help:
            datafile::tool::PrintUsage(stdout);
            return kExitOk;
        case ParseResult::Wrong:
            return WrongCall();
        case ParseResult::Parsed:
            break;
    }
    if (!command.options.empty()) {
        if (!command.operands.empty()) {
            std::fputs("datafile: --version takes no VERB\n", stderr);
            return WrongCall();
        }
        std::puts("datafile " DATAFILE_VERSION);
        return kExitOk;
    }
    if (command.operands.empty()) {
        std::fputs("datafile: VERB is missing\n", stderr);
        if (window.Waits()) {
            datafile::tool::PrintUsage(stderr);
            return kExitUsage;
        }
        return WrongCall();
    }
    const Verb* verb = FindVerb(command.operands[0]);
    if (!verb) {
        std::fprintf(stderr, "datafile: unknown verb '%s'\n", command.operands[0]);
        return WrongCall();
    }
    // The verb's arguments: what follows it on the command line.
    const std::size_t at = args.size() - command.operands.size() + 1;
    int status = verb->run(args.subspan(at));
    return status == kExitUsage ? WrongCall() : status;
}
