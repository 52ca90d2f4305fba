#include "heightconv/tool/option_table.h"

#include <getopt.h>

#include <cstring>

namespace heightconv::tool {
namespace {

// getopt_long's numbers for the options: past every character, so that an
// option is told apart from what getopt_long says of a wrong one.
constexpr int kOptionBase = 0x1000;
// Where the help of an option starts in the usage.
constexpr std::size_t kHelpColumn = 24;

bool Wrong(std::string& error, const std::string& text) {
    error = text;
    return false;
}

const OptionEntry* ByValue(std::span<const OptionEntry> table, int value) {
    if (value < kOptionBase || value - kOptionBase >= static_cast<int>(table.size()))
        return nullptr;
    return &table[static_cast<std::size_t>(value - kOptionBase)];
}

// A negative number ("-5", "-2147483649") is a size given wrong, not an option.
bool IsNegativeNumber(const char* argument) {
    return argument[0] == '-' && argument[1] >= '0' && argument[1] <= '9';
}

// Says what is wrong with the long option `argument` ("--name" or
// "--name=value") that getopt_long refused without naming an option.
bool WrongLongOption(std::span<const OptionEntry> table, const char* argument, std::string& error) {
    std::string name = argument + 2;
    const std::size_t equals = name.find('=');
    if (equals != std::string::npos) name.resize(equals);
    std::string matches;
    int count = 0;
    for (const OptionEntry& entry : table) {
        if (std::strncmp(entry.longName, name.c_str(), name.size()) != 0) continue;
        matches += (count++ == 0 ? "--" : ", --");
        matches += entry.longName;
    }
    if (count > 1 && !name.empty())
        return Wrong(error, "option '--" + name + "' is ambiguous: " + matches);
    return Wrong(error, "unknown option '--" + name + "'");
}

}  // namespace

bool ParseCommandLine(std::span<const OptionEntry> table, int argc, const char* const* argv,
                      CommandLine& line, std::string& error) {
    line = CommandLine{};
    std::vector<option> longs;
    for (std::size_t i = 0; i < table.size(); ++i) {
        longs.push_back({table[i].longName, table[i].value ? required_argument : no_argument,
                         nullptr, kOptionBase + static_cast<int>(i)});
    }
    longs.push_back({nullptr, 0, nullptr, 0});
    // getopt_long may permute what it is given; the caller's vector stays as it was.
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) args.push_back(const_cast<char*>(argv[i]));
    args.push_back(nullptr);
    const auto takeRest = [&](int from) {
        for (int i = from; i < argc; ++i) line.operands.push_back(argv[i]);
    };

    // '+': stop at each operand, which is taken here and the parse resumed
    // after it, so that operands keep their order and options may follow
    // them on every getopt_long (mingw-w64's honours '-' only without
    // POSIXLY_CORRECT). ':': a missing value is told apart from an unknown
    // option.
    opterr = 0;
    // A fresh parse, on glibc and mingw-w64 alike: optind 0 resets, and a
    // call on nothing does it before the loop may move optind past a
    // negative number on its own.
    char name[] = "";
    char* nothing[] = {name, nullptr};
    optind = 0;
    getopt_long(1, nothing, "+:", longs.data(), nullptr);
    optind = 1;
    for (;;) {
        const int before = optind;
        if (before < argc && IsNegativeNumber(argv[before])) {
            line.operands.push_back(argv[before]);
            optind = before + 1;
            continue;
        }
        const int c = getopt_long(argc, args.data(), "+:", longs.data(), nullptr);
        if (c == -1) {
            if (optind >= argc) break;
            if (optind == before + 1 && std::strcmp(argv[before], "--") == 0) {
                takeRest(optind);
                break;
            }
            line.operands.push_back(argv[optind]);
            ++optind;
            continue;
        }
        if (c == ':' || c == '?') {
            const OptionEntry* entry = ByValue(table, optopt);
            const std::string typed = entry ? std::string("--") + entry->longName : "";
            // mingw-w64's getopt_long says ':' also of a value given to an
            // option that takes none.
            if (c == ':' && entry && entry->value) return Wrong(error, typed + " needs a value");
            if (entry) return Wrong(error, typed + " takes no value");
            if (optopt != 0)
                return Wrong(error,
                             std::string("unknown option '-") + static_cast<char>(optopt) + "'");
            return WrongLongOption(table, argv[optind - 1], error);
        }
        const OptionEntry* entry = ByValue(table, c);
        if (!entry) return Wrong(error, "unknown option");  // not reached
        if (entry->asksForHelp) {
            line.help = true;
            return true;
        }
        line.options.push_back({entry->id, entry->value ? optarg : nullptr});
    }
    return true;
}

std::string OptionLines(std::span<const OptionEntry> table) {
    std::string lines;
    for (const OptionEntry& entry : table) {
        std::string head = std::string("  --") + entry.longName;
        if (entry.value) head += std::string(" ") + entry.value;
        // A head too long for its column gets the help on the lines below.
        lines += head;
        if (head.size() + 2 <= kHelpColumn) {
            lines.append(kHelpColumn - head.size(), ' ');
        } else {
            lines += '\n';
            lines.append(kHelpColumn, ' ');
        }
        for (const char* at = entry.help; *at != '\0'; ++at) {
            lines += *at;
            if (*at == '\n') lines.append(kHelpColumn, ' ');
        }
        lines += '\n';
    }
    return lines;
}

}  // namespace heightconv::tool
