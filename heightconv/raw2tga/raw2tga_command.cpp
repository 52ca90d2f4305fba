#include "heightconv/raw2tga/raw2tga_command.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "heightconv/convert/raw_to_tga.h"

namespace heightconv {
namespace {

constexpr int kConversionFailed = 1;
constexpr int kBadArguments = 2;

// Optional sign, then decimal digits only; no spaces, no other bases.
std::optional<std::int32_t> ParseWholeNumber(const char* text) {
    const char* first = text;
    const char* last = text + std::strlen(text);
    // from_chars takes a leading '-' but not '+'.
    if (first != last && *first == '+') {
        ++first;
        if (first == last || *first < '0' || *first > '9') return std::nullopt;
    }
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last) return std::nullopt;
    return value;
}

}  // namespace

int RunRaw2Tga(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("raw2tga " RAW2TGA_VERSION);
        return 0;
    }
    if (argc != 5) {
        std::fputs("Usage: raw2tga SOURCE DEST WIDTH HEIGHT\n", stderr);
        return kBadArguments;
    }
    const char* names[2] = {"WIDTH", "HEIGHT"};
    std::int32_t sizes[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const std::optional<std::int32_t> value = ParseWholeNumber(argv[3 + i]);
        if (!value) {
            std::fprintf(
                stderr,
                "raw2tga: %s must be a whole decimal number in the 32-bit range, not '%s'\n",
                names[i], argv[3 + i]);
            return kBadArguments;
        }
        sizes[i] = *value;
    }
    if (!ConvertRawToTga(argv[1], argv[2], sizes[0], sizes[1])) {
        std::fprintf(stderr, "%s\n", g_lastError.c_str());
        return kConversionFailed;
    }
    return 0;
}

}  // namespace heightconv
