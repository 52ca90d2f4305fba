// The datafile command: reads and writes files through the data file layer,
// in every form the layer keeps them on disk.
#include <cstdio>
#include <cstring>
#include <span>

#include "datafile/tool/verb.h"
#include "platform/console_output.h"
#include "platform/console_window.h"
#include "platform/replacement_file.h"
#include "platform/standard_descriptors.h"

namespace {

using datafile::tool::kExitOk;
using datafile::tool::kExitUsage;
using datafile::tool::Verb;
using datafile::tool::Verbs;

void PrintUsage(std::FILE* out) {
    std::fputs("Usage: datafile VERB [OPTIONS] NAME\n", out);
    for (const Verb& verb : Verbs()) {
        std::fprintf(out, "  datafile %s\n      %s\n", verb.synopsis, verb.summary);
    }
    std::fputs("  datafile --help\n      prints this text\n", out);
    std::fputs("  datafile --version\n      prints the version\n", out);
}

const Verb* FindVerb(const char* name) {
    for (const Verb& verb : Verbs()) {
        if (std::strcmp(verb.name, name) == 0) return &verb;
    }
    return nullptr;
}

bool IsHelp(const char* arg) {
    return std::strcmp(arg, "--help") == 0 || platform::IsWindowsHelpSwitch(arg);
}

// A wrong call: the line that said what is wrong is followed by a pointer to
// the usage, not by the usage itself, which would bury that line.
int WrongCall() {
    std::fputs("Try 'datafile --help' for more information.\n", stderr);
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any file is opened: none may become standard output, where -v
    // lines would go into an archive.
    if (!platform::OpenStandardDescriptors()) return datafile::tool::kExitFailed;
    // First made, last ended: a double-clicked datafile waits for Enter only
    // once everything else is done.
    platform::ConsoleWindowHold window;
    platform::Utf8ConsoleOutput console;
    platform::InstallReplacementSignalCleanup();
    std::span<char* const> args(argv + (argc > 0 ? 1 : 0), argc > 0 ? argc - 1 : 0);
    if (!args.empty() && IsHelp(args[0])) {
        PrintUsage(stdout);
        return kExitOk;
    }
    if (args.size() == 1 && std::strcmp(args[0], "--version") == 0) {
        std::puts("datafile " DATAFILE_VERSION);
        return kExitOk;
    }
    const Verb* verb = args.empty() ? nullptr : FindVerb(args[0]);
    if (!verb) {
        if (args.empty()) {
            std::fputs("datafile: VERB is missing\n", stderr);
            if (window.Waits()) {
                PrintUsage(stderr);
                return kExitUsage;
            }
        } else if (args[0][0] == '-') {
            std::fprintf(stderr, "datafile: unknown option '%s'\n", args[0]);
        } else {
            std::fprintf(stderr, "datafile: unknown verb '%s'\n", args[0]);
        }
        return WrongCall();
    }
    std::span<char* const> verbArgs = args.subspan(1);
    for (const char* arg : verbArgs) {
        if (IsHelp(arg)) {
            PrintUsage(stdout);
            return kExitOk;
        }
    }
    int status = verb->run(verbArgs);
    return status == kExitUsage ? WrongCall() : status;
}
