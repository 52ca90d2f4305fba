#include "datafile/tool/option_grammar.h"

#include <getopt.h>

#include <cstring>

#include "platform/console_window.h"

namespace datafile::tool {
namespace {

// getopt_long's numbers for the long options: past every character, so that
// a long option and its short form are told apart in optopt.
constexpr int kLongBase = 0x1000;
constexpr int kHelp = kLongBase - 1;

// "datafile pack" in messages, or "datafile" for the command's own options.
std::string Who(const VerbGrammar& grammar) {
    std::string who = "datafile";
    if (grammar.verb && *grammar.verb) {
        who += ' ';
        who += grammar.verb;
    }
    return who;
}

ParseResult Wrong(const VerbGrammar& grammar, const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", Who(grammar).c_str(), what.c_str());
    return ParseResult::Wrong;
}

// How the option was typed: "--jobs" for its long form, "-j" for its short one.
std::string Typed(const OptionSpec& entry, bool asLong) {
    if (asLong || entry.shortName == 0) return std::string("--") + entry.longName;
    return std::string("-") + entry.shortName;
}

const OptionSpec* ByValue(const VerbGrammar& grammar, int value, bool* asLong) {
    if (value >= kLongBase && value - kLongBase < static_cast<int>(grammar.options.size())) {
        *asLong = true;
        return &grammar.options[static_cast<std::size_t>(value - kLongBase)];
    }
    for (const OptionSpec& entry : grammar.options) {
        if (entry.shortName != 0 && entry.shortName == value) {
            *asLong = false;
            return &entry;
        }
    }
    return nullptr;
}

// Says what is wrong with the long option `argument` ("--name" or
// "--name=value") that getopt_long refused without naming an option.
ParseResult WrongLongOption(const VerbGrammar& grammar, const char* argument) {
    std::string name = argument + 2;
    std::size_t equals = name.find('=');
    bool valued = equals != std::string::npos;
    if (valued) name.resize(equals);
    std::vector<std::string> matches;
    auto consider = [&](const char* longName) {
        if (std::strncmp(longName, name.c_str(), name.size()) == 0) {
            matches.push_back(std::string("--") + longName);
        }
    };
    for (const OptionSpec& entry : grammar.options) consider(entry.longName);
    consider("help");
    if (matches.size() > 1 && !name.empty()) {
        std::string list;
        for (const std::string& match : matches) list += (list.empty() ? "" : ", ") + match;
        return Wrong(grammar, "option '--" + name + "' is ambiguous: " + list);
    }
    if (matches.size() == 1 && valued) {
        return Wrong(grammar, "option '" + matches.front() + "' takes no value");
    }
    return Wrong(grammar, "unknown option '--" + name + "'");
}

}  // namespace

ParseResult ParseCall(const VerbGrammar& grammar, std::span<char* const> args, ParsedCall* call,
                      bool stopAtOperand) {
    *call = ParsedCall{};
    // '+': stop at each operand, which is taken here and the parse resumed
    // after it, so that operands keep their order and options may follow
    // them on every getopt_long (mingw-w64's honours '-' only without
    // POSIXLY_CORRECT). ':': a missing value is told apart from an unknown
    // option.
    std::string shorts = "+:";
    std::vector<option> longs;
    for (std::size_t i = 0; i < grammar.options.size(); ++i) {
        const OptionSpec& entry = grammar.options[i];
        longs.push_back({entry.longName, entry.value ? required_argument : no_argument, nullptr,
                         kLongBase + static_cast<int>(i)});
        if (entry.shortName != 0) {
            shorts += entry.shortName;
            if (entry.value) shorts += ':';
        }
    }
    longs.push_back({"help", no_argument, nullptr, kHelp});
    longs.push_back({nullptr, 0, nullptr, 0});

    std::string name = Who(grammar);
    std::vector<char*> argv;
    argv.push_back(name.data());
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size()) - 1;
    auto takeRest = [&](int from) {
        for (int i = from; i < argc; ++i)
            call->operands.push_back(argv[static_cast<std::size_t>(i)]);
    };

    opterr = 0;
    optind = 0;  // a fresh parse, on glibc and mingw-w64 alike
    for (;;) {
        const int before = optind == 0 ? 1 : optind;
        const int c = getopt_long(argc, argv.data(), shorts.c_str(), longs.data(), nullptr);
        if (c == -1) {
            if (optind >= argc) break;
            if (optind == before + 1 &&
                std::strcmp(argv[static_cast<std::size_t>(before)], "--") == 0) {
                takeRest(optind);
                break;
            }
            // An operand.
            const char* operand = argv[static_cast<std::size_t>(optind)];
            if (platform::IsWindowsHelpSwitch(operand)) return ParseResult::Help;
            if (stopAtOperand) {
                takeRest(optind);
                break;
            }
            call->operands.push_back(operand);
            ++optind;
            continue;
        }
        if (c == kHelp) return ParseResult::Help;
        bool asLong = false;
        if (c == ':' || c == '?') {
            const OptionSpec* entry = ByValue(grammar, optopt, &asLong);
            if (c == ':' && entry && entry->value) {
                return Wrong(grammar, "option '" + Typed(*entry, asLong) +
                                          "' needs a value: " + entry->value);
            }
            if (entry && asLong) {
                return Wrong(grammar, "option '" + Typed(*entry, true) + "' takes no value");
            }
            if (optopt != 0 && optopt < kLongBase) {
                return Wrong(grammar,
                             std::string("unknown option '-") + static_cast<char>(optopt) + "'");
            }
            return WrongLongOption(grammar, argv[static_cast<std::size_t>(optind - 1)]);
        }
        const OptionSpec* entry = ByValue(grammar, c, &asLong);
        if (!entry) return Wrong(grammar, "unknown option");  // not reached
        call->options.push_back({entry->id, entry->value ? optarg : nullptr});
    }
    return ParseResult::Parsed;
}

std::string Synopsis(const VerbGrammar& grammar) {
    std::string line = grammar.verb;
    for (const OptionSpec& entry : grammar.options) {
        line += " [";
        if (entry.shortName != 0) {
            line += '-';
            line += entry.shortName;
            line += '|';
        }
        line += "--";
        line += entry.longName;
        if (entry.value) {
            line += ' ';
            line += entry.value;
        }
        line += ']';
        if (entry.repeatable) line += "...";
    }
    line += " [--] ";
    line += grammar.operands;
    return line;
}

}  // namespace datafile::tool
