/*
 * Turns option ids into open flags and holds a verb to exactly one operand.
 */
#include "datafile/tool/layer_options.h"

#include <cstdio>

#include "datafile/data_file.h"

namespace datafile::tool {

std::uint32_t LayerFlagOf(int optionId) {
    switch (optionId) {
        case kScrambledOption:
            return DF_SCRAMBLED;
        case kCompressedOption:
            return DF_COMPRESSED;
        case kMappedOption:
            return DF_MAPPED;
        // Zero lets a caller OR in every option it was given, its own included, as extract does
        // with --force.
        default:
            return 0;
    }
}

bool TakeOneOperand(const char* verb, const char* what, const ParsedCall& call,
                    const char** operand) {
    // Must come before front(), which is undefined on an empty vector; *operand is set only on
    // success.
    if (call.operands.empty()) {
        std::fprintf(stderr, "datafile %s: %s is missing\n", verb, what);
        return false;
    }
    if (call.operands.size() > 1) {
        std::fprintf(stderr, "datafile %s: one %s only\n", verb, what);
        return false;
    }
    *operand = call.operands.front();
    return true;
}

}  // namespace datafile::tool
