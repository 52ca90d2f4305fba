// The datafile command: reads and writes files through the data file layer,
// in every form the layer keeps them on disk.
#include <cstdio>
#include <cstring>
#include <span>

#include "datafile/tool/verb.h"
#include "platform/console_output.h"
#include "platform/replacement_file.h"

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

bool IsHelp(const char* arg) { return std::strcmp(arg, "--help") == 0; }

}  // namespace

int main(int argc, char** argv) {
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
        if (!args.empty()) std::fprintf(stderr, "datafile: unknown verb '%s'\n", args[0]);
        PrintUsage(stderr);
        return kExitUsage;
    }
    std::span<char* const> verbArgs = args.subspan(1);
    for (const char* arg : verbArgs) {
        if (IsHelp(arg)) {
            PrintUsage(stdout);
            return kExitOk;
        }
    }
    int status = verb->run(verbArgs);
    if (status == kExitUsage) PrintUsage(stderr);
    return status;
}
