/*
 * Turns img2raw's command line into an Img2RawArguments and builds the help text. One option
 * table, kOptions, feeds both, so the parser and the help agree on names and values.
 * ParseImg2RawArguments lets the shared parser split options from names, passes each option but
 * --version to TakeOption for checking and storing, and then checks the names. Failures return
 * false with one line in `error`, and the arguments may then be partly filled.
 */
#include "heightconv/img2raw/img2raw_options.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "heightconv/convert/image_writers.h"
#include "heightconv/tool/option_table.h"

namespace heightconv {
namespace {

constexpr const char* kUsageLine = "Usage: img2raw [OPTION]... SOURCE DEST";
// The largest 32-bit unsigned value, 4294967295; the error text of --header spells the same number
// out, so the two change together.
constexpr std::uint64_t kLargestHeader = 0xFFFFFFFFu;

// Decimal digits only: no sign, no spaces, no other bases.
std::optional<std::uint64_t> ParseCount(std::string_view text) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit and still reports success, so the
    // end is compared as well: "12k" stops after 12 and is refused. A number too large for 64 bits
    // comes back as an error.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The result is false every time, so a caller can set the text and fail in one return statement.
bool Wrong(std::string& error, const std::string& text) {
    error = text;
    return false;
}

// These ids tie a row of kOptions to its case in TakeOption. kHelp and kVersion have no case there
// because ParseImg2RawArguments deals with both itself. TakeOption accepts an id without a case
// and stores nothing, so a new option needs a row and a case.
enum OptionId { kDepth, kByteOrder, kHeader, kForce, kHelp, kVersion };

// Every option there is, for the parser and the usage alike.
constexpr tool::OptionEntry kOptions[] = {
    {kDepth, "depth", "8|16",
     "bits per sample (as many as the image holds:\n16 for a 16-bit PNG and a PGM above maxval "
     "255)"},
    {kByteOrder, "byte-order", "little|big", "order of the bytes of a 16-bit sample (little)"},
    {kHeader, "header", "N", "write N zero bytes before the samples (0)"},
    {kForce, "force", nullptr, "write to standard output also when it is a terminal"},
    {kHelp, "help", nullptr, "show this and exit", true},
    {kVersion, "version", nullptr, "show the version and exit"},
};

bool TakeOption(int id, std::string_view value, Img2RawArguments& arguments, std::string& error) {
    ImageToRawJob& job = arguments.job;
    // The value in quotes for the error texts, so that an empty one still shows, as ''.
    std::string shown(1, '\'');
    shown.append(value);
    shown += '\'';
    switch (id) {
        case kDepth:
            if (value != "8" && value != "16")
                return Wrong(error, "--depth takes 8 or 16, not " + shown);
            job.depth = value == "8" ? 8 : 16;
            break;
        case kByteOrder:
            if (value != "little" && value != "big")
                return Wrong(error, "--byte-order takes little or big, not " + shown);
            job.bigEndian = value == "big";
            break;
        case kHeader: {
            const auto bytes = ParseCount(value);
            // The test for a missing number comes first, since *bytes may be read only when
            // ParseCount gave one.
            if (!bytes || *bytes > kLargestHeader)
                return Wrong(
                    error,
                    "--header takes a whole number of bytes from 0 to 4294967295, not " + shown);
            job.header = *bytes;
            break;
        }
        case kForce:
            arguments.force = true;
            break;
    }
    return true;
}

}  // namespace

bool ParseImg2RawArguments(int argc, const char* const* argv, Img2RawArguments& arguments,
                           std::string& error) {
    // Clears whatever the caller's object held, so options left out have their defaults.
    arguments = Img2RawArguments{};
    tool::CommandLine line;
    if (!tool::ParseCommandLine(kOptions, argc, argv, line, error)) return false;
    // Help is answered before the names are counted, so it needs neither SOURCE nor DEST.
    if (line.help) {
        arguments.help = true;
        return true;
    }
    bool version = false;
    // Entries are applied in order, so a later one overwrites an earlier one with the same id. An
    // option without a value has a null pointer here, which a string_view must not be built from;
    // the empty string takes its place.
    for (const tool::GivenOption& option : line.options) {
        if (option.id == kVersion) {
            version = true;
        } else if (!TakeOption(option.id, option.value ? option.value : "", arguments, error)) {
            return false;
        }
    }
    // --version stands alone.
    if (version) {
        // argc counts the program's name too, so 2 means that --version is the only argument;
        // "img2raw --version --force" has 3 and gets the usage line.
        if (argc != 2) return Wrong(error, kUsageLine);
        arguments.version = true;
        return true;
    }
    if (line.operands.size() != 2) return Wrong(error, kUsageLine);
    arguments.job.source = line.operands[0];
    arguments.job.dest = line.operands[1];
    // An image's name for the RAW is a slip, most likely the two names
    // swapped: the image it names is not to be overwritten with samples.
    ImageFormat format = ImageFormat::kTga;
    // Only whether the name is recognized as an image matters; the format found is not used.
    if (ImageFormatOfName(arguments.job.dest, format))
        return Wrong(error, arguments.job.dest +
                                ": DEST receives RAW samples, not an image: give it another "
                                "name, such as map.raw");
    return true;
}

const char* Img2RawUsage() {
    // Built on the first call and kept until the program ends, so the returned pointer stays
    // valid.
    static const std::string usage =
        std::string(
            "Usage: img2raw [OPTION]... SOURCE DEST\n"
            "Writes the grayscale image SOURCE as the RAW heightmap DEST: its samples row\n"
            "after row from the top, with no header unless --header.\n"
            "\n"
            "SOURCE is a PNG (any bit depth, interlaced or not; RGB and palette images\n"
            "only where every pixel is gray), a PGM (P5 or P2, maxval up to 65535) or a\n"
            "TGA (uncompressed or RLE, grayscale or true color where every pixel is gray).\n"
            "Alpha carries no height: it is ignored, with a line when a pixel is not opaque.\n"
            "\n") +
        tool::OptionLines(kOptions) +
        "\n"
        "Options may come before, between and after the names, and '--' ends them.\n"
        "SOURCE '-' reads standard input and DEST '-' writes standard output. The\n"
        "reverse of raw2tga: raw2tga --size WxH --depth D map.raw map.png, then\n"
        "img2raw map.png back.raw, gives map.raw's bytes again.\n"
        "\n"
        "Exit status: 0 when the RAW is written, 1 when the conversion fails, 2 for\n"
        "wrong use.\n";
    return usage.c_str();
}

}  // namespace heightconv
