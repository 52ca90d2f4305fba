/*
 * Turns raw2tga's command line into a HeightmapJob and picks the route that carries it out.
 * ParseRaw2TgaArguments must succeed first: it checks and stores the options and names, and
 * records in anyOption and hasFormat what the user gave. PlanRaw2Tga then reads those flags and
 * DEST's name to settle the image format and choose between the plain routine and the pipeline.
 * The old four-name form and the form with options share this code, and anyOption is what tells
 * them apart. Failures return false with one line in `error`.
 */
#include "heightconv/raw2tga/raw2tga_options.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "heightconv/tool/option_table.h"

namespace heightconv {
namespace {

constexpr const char* kUsageLine = "Usage: raw2tga SOURCE DEST WIDTH HEIGHT";
constexpr const char* kOptionUsageLine = "Usage: raw2tga [OPTION]... SOURCE DEST [WIDTH HEIGHT]";

// Optional sign, then decimal digits only; no spaces, no other bases.
template <typename Number>
std::optional<Number> ParseWhole(std::string_view text) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars takes a leading '-' but not '+'.
    if (first != last && *first == '+') {
        ++first;
        // A digit has to follow the plus, because from_chars would accept a minus there and let
        // "+-5" through as -5.
        if (first == last || *first < '0' || *first > '9') return std::nullopt;
    }
    Number value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // Text left over, as in "12a", an empty text and a number outside Number's range all fail
    // here; for a 32-bit Number, 2147483648 is already too large.
    if (error != std::errc() || end != last) return std::nullopt;
    return value;
}

// Two whole numbers joined by `separator` ("512x512", "16,32").
bool ParsePair(std::string_view text, char separator, std::int32_t& first, std::int32_t& second) {
    // Splits at the first separator: "512x256" gives 512 and 256, while "1x2x3" leaves "2x3" for
    // the second half, which ParseWhole refuses. Both halves are parsed before either is stored,
    // so a failure leaves `first` and `second` as they were.
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos) return false;
    const auto a = ParseWhole<std::int32_t>(text.substr(0, at));
    const auto b = ParseWhole<std::int32_t>(text.substr(at + 1));
    if (!a || !b) return false;
    first = *a;
    second = *b;
    return true;
}

// Sets the text and returns false, so that a caller can fail in one statement.
bool Wrong(std::string& error, const std::string& text) {
    error = text;
    return false;
}

// Each id links a row of kOptions to the code that handles it. kForce and kVersion are handled in
// ParseRaw2TgaArguments, help through line.help, and the others in TakeOption, which accepts an id
// it has no case for without storing anything.
enum OptionId {
    kSize,
    kHeader,
    kDepth,
    kByteOrder,
    kOffset,
    kNormalize,
    kFormat,
    kForce,
    kHelp,
    kVersion,
};

// Every option there is, for the parser and the usage alike.
constexpr tool::OptionEntry kOptions[] = {
    {kSize, "size", "WxH", "the source is W samples wide and H high"},
    {kHeader, "header", "N",
     "skip N bytes at the start of the source; the\nsamples start right after them"},
    {kDepth, "depth", "8|16", "bits per sample (8 unless given)"},
    {kByteOrder, "byte-order", "little|big", "order of the bytes of a 16-bit sample (little)"},
    {kOffset, "offset", "X,Y", "the crop starts X samples right and Y down (0,0)"},
    {kNormalize, "normalize", nullptr,
     "stretch the map's lowest to highest sample over\nthe output's whole range"},
    {kFormat, "format", "tga|pgm|png", "the image type, instead of DEST's extension"},
    {kForce, "force", nullptr, "write the image to standard output also when it\nis a terminal"},
    {kHelp, "help", nullptr, "show this and exit", true},
    {kVersion, "version", nullptr, "show the version and exit"},
};

// Checks one option's value and stores it in the job. A refused value leaves its own field alone,
// except that --format hands job.format straight to ImageFormatOfText; options taken earlier stay
// stored.
bool TakeOption(int id, std::string_view value, Raw2TgaArguments& arguments, std::string& error) {
    HeightmapJob& job = arguments.job;
    // Appended piece by piece: GCC 12 warns, wrongly, of an overlap in "'" + value.
    std::string shown(1, '\'');
    shown.append(value);
    shown += '\'';
    switch (id) {
        case kSize: {
            std::int32_t width = 0;
            std::int32_t height = 0;
            // ParseWhole accepts a sign, so the range is checked here: "-4x4" parses as -4 and 4
            // and is refused for its width.
            if (!ParsePair(value, 'x', width, height) || width < 1 || height < 1)
                return Wrong(error,
                             "--size takes WIDTHxHEIGHT, two whole numbers from 1, not " + shown);
            job.description.width = width;
            job.description.height = height;
            break;
        }
        case kHeader: {
            // Read as 64 bits, so a header may be longer than the 32-bit sizes allow; a negative
            // count parses and is refused below.
            const auto bytes = ParseWhole<std::int64_t>(value);
            if (!bytes || *bytes < 0)
                return Wrong(error, "--header takes a whole number of bytes from 0, not " + shown);
            job.description.header = *bytes;
            // Tells a given --header 0 from no --header at all, which the number alone might not.
            job.description.headerGiven = true;
            break;
        }
        case kDepth:
            if (value != "8" && value != "16")
                return Wrong(error, "--depth takes 8 or 16, not " + shown);
            job.description.depth = value == "8" ? 8 : 16;
            job.description.depthGiven = true;
            break;
        case kByteOrder:
            if (value != "little" && value != "big")
                return Wrong(error, "--byte-order takes little or big, not " + shown);
            job.description.bigEndian = value == "big";
            break;
        case kOffset: {
            std::int32_t x = 0;
            std::int32_t y = 0;
            // Unlike the sizes, an offset may be 0, so "0,0" is accepted.
            if (!ParsePair(value, ',', x, y) || x < 0 || y < 0)
                return Wrong(error, "--offset takes X,Y, two whole numbers from 0, not " + shown);
            job.crop.x = x;
            job.crop.y = y;
            break;
        }
        case kFormat:
            if (!ImageFormatOfText(std::string(value), job.format))
                return Wrong(error, "--format takes tga, pgm or png, not " + shown);
            // Keeps PlanRaw2Tga from replacing this format with the one DEST's name suggests.
            arguments.hasFormat = true;
            break;
        case kNormalize:
            job.normalize = true;
            break;
    }
    return true;
}

// Reads WIDTH and HEIGHT from `sizes`, which must hold two texts. Only the form and the 32-bit
// range are checked, so 0 and negative numbers pass on to the conversion. The crop is written
// after both have parsed, so a bad HEIGHT does not leave a new width behind.
bool TakeSizes(const char* const* sizes, Raw2TgaArguments& arguments, std::string& error) {
    const char* names[2] = {"WIDTH", "HEIGHT"};
    std::int32_t values[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const auto value = ParseWhole<std::int32_t>(sizes[i]);
        if (!value)
            return Wrong(error, std::string(names[i]) +
                                    " must be a whole decimal number in the 32-bit range, not '" +
                                    sizes[i] + "'");
        values[i] = *value;
    }
    arguments.job.crop.width = values[0];
    arguments.job.crop.height = values[1];
    return true;
}

}  // namespace

bool ParseRaw2TgaArguments(int argc, const char* const* argv, Raw2TgaArguments& arguments,
                           std::string& error) {
    // Starts from the defaults, so nothing from an earlier use of the object remains.
    arguments = Raw2TgaArguments{};
    tool::CommandLine line;
    if (!tool::ParseCommandLine(kOptions, argc, argv, line, error)) return false;
    if (line.help) {
        arguments.help = true;
        return true;
    }
    bool version = false;
    // anyOption is set only for options that describe the map or the image. "raw2tga --force a.raw
    // a.tga 64 64" therefore still counts as the plain form, with its rules for names and its
    // route.
    for (const tool::GivenOption& option : line.options) {
        if (option.id == kVersion) {
            version = true;
        } else if (option.id == kForce) {
            // --force says where the image may go, nothing about the map.
            arguments.force = true;
        } else {
            arguments.anyOption = true;
            if (!TakeOption(option.id, option.value ? option.value : "", arguments, error))
                return false;
        }
    }
    // --version stands alone.
    if (version) {
        // The program's name is counted too, so 2 means --version came alone. The check follows
        // the loop, so a bad value of another option is reported first.
        if (argc != 2) return Wrong(error, kUsageLine);
        arguments.version = true;
        return true;
    }
    // Four names are accepted in both forms, two only when anyOption is set: "raw2tga a.raw a.tga"
    // is refused, and with "--depth 16" added it passes.
    const std::size_t names = line.operands.size();
    // With options the crop may be left out: it is then the whole map.
    if (names != 4 && !(arguments.anyOption && names == 2))
        return Wrong(error, arguments.anyOption ? kOptionUsageLine : kUsageLine);
    arguments.job.source = line.operands[0];
    arguments.job.dest = line.operands[1];
    if (names == 2) {
        // Stands in for the missing WIDTH and HEIGHT, which stay at their defaults.
        arguments.job.cropToEdges = true;
        return true;
    }
    // There are exactly four names at this point, so the two after SOURCE and DEST exist.
    return TakeSizes(line.operands.data() + 2, arguments, error);
}

// Fills in job.format where --format did not and sets the route. It fails only in the form with
// options, for a DEST whose name gives no image type.
bool PlanRaw2Tga(Raw2TgaArguments& arguments, Raw2TgaRoute& route, std::string& error) {
    HeightmapJob& job = arguments.job;
    ImageFormat named = ImageFormat::kTga;
    const bool hasName = ImageFormatOfName(job.dest, named);
    if (arguments.anyOption) {
        // --format wins over the extension, as --help says.
        if (!arguments.hasFormat) {
            // Standard output has no extension to go by, so '-' is let through and gets a TGA
            // below.
            if (!hasName && job.dest != "-")
                return Wrong(error, job.dest +
                                        ": unknown image type: name it .tga, .pgm or "
                                        ".png, or give --format");
            job.format = hasName ? named : ImageFormat::kTga;
        }
        route = Raw2TgaRoute::kPipeline;
        return true;
    }
    // The plain form: any name but .pgm and .png gets a TGA, as it always has.
    job.format = hasName ? named : ImageFormat::kTga;
    // The plain routine is given only the two names and the two sizes, so it serves just the case
    // those describe: a TGA from one named file to another. "map.raw out.tga 64 64" takes it; a
    // .png name, or '-' on either side, goes through the pipeline.
    route = job.format != ImageFormat::kTga || job.source == "-" || job.dest == "-"
                ? Raw2TgaRoute::kPipeline
                : Raw2TgaRoute::kPlainRoutine;
    return true;
}

const char* Raw2TgaUsage() {
    // Joined once, on the first call, and kept, so the pointer returned stays valid until the
    // program ends.
    static const std::string usage =
        std::string(
            "Usage: raw2tga [OPTION]... SOURCE DEST [WIDTH HEIGHT]\n"
            "Writes the WIDTH x HEIGHT corner of the heightmap SOURCE as the image DEST;\n"
            "with options and no WIDTH HEIGHT, the whole map from the offset on.\n"
            "\n"
            "Without options SOURCE is a square of 8-bit samples whose side is the integer\n"
            "square root of its size; any bytes before that square are skipped.\n"
            "\n") +
        tool::OptionLines(kOptions) +
        "\n"
        "Options may come before, between and after the names, and '--' ends them.\n"
        "DEST's extension picks the image: .tga (8-bit grayscale; a 16-bit source is\n"
        "scaled to 8 bits), .pgm or .png (8 or 16 bits, as the source). With options\n"
        "any other extension is an error; without, it gets a TGA. SOURCE '-' reads\n"
        "standard input and DEST '-' writes standard output (a TGA unless --format).\n"
        "The reverse conversion, an image back to RAW, is img2raw.\n"
        "\n"
        "Exit status: 0 when the image is written, 1 when the conversion fails, 2 for\n"
        "wrong use.\n";
    return usage.c_str();
}

}  // namespace heightconv
