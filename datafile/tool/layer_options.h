// The options a verb passes on to DataFile::Open, shared by the verbs' option
// tables, and the one operand most verbs work on.
#pragma once

#include <cstdint>

#include "datafile/tool/option_grammar.h"

namespace datafile::tool {

// Option ids of the layer's forms; a verb's other options number from
// kFirstVerbOption.
enum LayerOption { kScrambledOption = 1, kCompressedOption, kMappedOption, kFirstVerbOption };

inline constexpr OptionSpec kScrambledSpec{kScrambledOption, "scrambled", 0, nullptr};
inline constexpr OptionSpec kCompressedSpec{kCompressedOption, "compressed", 0, nullptr};
inline constexpr OptionSpec kMappedSpec{kMappedOption, "mapped", 0, nullptr};

struct LayerCall {
    std::uint32_t flags = 0;
    const char* name = nullptr;
};

// The DF_ flag that a layer option stands for; 0 for any other option.
std::uint32_t LayerFlagOf(int optionId);

// The one operand of `call`, named `what` ("NAME", "ARCHIVE") in the
// messages; false, with a message on standard error, for none or more.
bool TakeOneOperand(const char* verb, const char* what, const ParsedCall& call,
                    const char** operand);

}  // namespace datafile::tool
