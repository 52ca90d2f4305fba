#include "heightconv/img2raw/img2raw_options.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "heightconv/convert/image_writers.h"

namespace heightconv {
namespace {

constexpr const char* kUsageLine = "Usage: img2raw [OPTION]... SOURCE DEST";
constexpr std::uint64_t kLargestHeader = 0xFFFFFFFFu;

// Decimal digits only: no sign, no spaces, no other bases.
std::optional<std::uint64_t> ParseCount(std::string_view text) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool Wrong(std::string& error, const std::string& text) {
    error = text;
    return false;
}

bool TakeOption(std::string_view name, std::string_view value, Img2RawArguments& arguments,
                std::string& error) {
    ImageToRawJob& job = arguments.job;
    std::string shown(1, '\'');
    shown.append(value);
    shown += '\'';
    if (name == "--depth") {
        if (value != "8" && value != "16")
            return Wrong(error, "--depth takes 8 or 16, not " + shown);
        job.depth = value == "8" ? 8 : 16;
    } else if (name == "--byte-order") {
        if (value != "little" && value != "big")
            return Wrong(error, "--byte-order takes little or big, not " + shown);
        job.bigEndian = value == "big";
    } else if (name == "--header") {
        const auto bytes = ParseCount(value);
        if (!bytes || *bytes > kLargestHeader)
            return Wrong(
                error, "--header takes a whole number of bytes from 0 to 4294967295, not " + shown);
        job.header = *bytes;
    } else {
        return Wrong(error, "unknown option '" + std::string(name) + "'");
    }
    return true;
}

}  // namespace

bool ParseImg2RawArguments(int argc, const char* const* argv, Img2RawArguments& arguments,
                           std::string& error) {
    arguments = Img2RawArguments{};
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        arguments.version = true;
        return true;
    }
    int at = 1;
    for (; at < argc; ++at) {
        const std::string_view argument = argv[at];
        if (argument == "--") {
            ++at;
            break;
        }
        if (argument.size() < 3 || argument.substr(0, 2) != "--") break;
        if (argument == "--help") {
            arguments.help = true;
            return true;
        }
        if (argument == "--version") return Wrong(error, kUsageLine);
        const std::size_t equals = argument.find('=');
        const std::string_view name = argument.substr(0, equals);
        if (name == "--force" || name == "--help") {
            if (equals != std::string_view::npos)
                return Wrong(error, std::string(name) + " takes no value");
            arguments.force = true;
            continue;
        }
        std::string_view value;
        if (equals != std::string_view::npos) {
            value = argument.substr(equals + 1);
        } else if (name == "--depth" || name == "--byte-order" || name == "--header") {
            if (at + 1 == argc) return Wrong(error, std::string(name) + " needs a value");
            value = argv[++at];
        }
        if (!TakeOption(name, value, arguments, error)) return false;
    }
    if (argc - at != 2) return Wrong(error, kUsageLine);
    arguments.job.source = argv[at];
    arguments.job.dest = argv[at + 1];
    // An image's name for the RAW is a slip, most likely the two names
    // swapped: the image it names is not to be overwritten with samples.
    ImageFormat format = ImageFormat::kTga;
    if (ImageFormatOfName(arguments.job.dest, format))
        return Wrong(error, arguments.job.dest +
                                ": DEST receives RAW samples, not an image: give it another "
                                "name, such as map.raw");
    return true;
}

const char* Img2RawUsage() {
    return "Usage: img2raw [OPTION]... SOURCE DEST\n"
           "Writes the grayscale image SOURCE as the RAW heightmap DEST: its samples row\n"
           "after row from the top, with no header unless --header.\n"
           "\n"
           "SOURCE is a PNG (any bit depth, interlaced or not; RGB and palette images\n"
           "only where every pixel is gray), a PGM (P5 or P2, maxval up to 65535) or a\n"
           "TGA (uncompressed or RLE, grayscale or true color where every pixel is gray).\n"
           "Alpha carries no height: it is ignored, with a line when a pixel is not opaque.\n"
           "\n"
           "  --depth 8|16          bits per sample (as many as the image holds:\n"
           "                        16 for a 16-bit PNG and a PGM above maxval 255)\n"
           "  --byte-order little|big\n"
           "                        order of the bytes of a 16-bit sample (little)\n"
           "  --header N            write N zero bytes before the samples (0)\n"
           "  --force               write to standard output also when it is a terminal\n"
           "  --help                show this and exit\n"
           "  --version             show the version and exit\n"
           "\n"
           "SOURCE '-' reads standard input and DEST '-' writes standard output. The\n"
           "reverse of raw2tga: raw2tga --size WxH --depth D map.raw map.png, then\n"
           "img2raw map.png back.raw, gives map.raw's bytes again.\n"
           "\n"
           "Exit status: 0 when the RAW is written, 1 when the conversion fails, 2 for\n"
           "wrong use.\n";
}

}  // namespace heightconv
