#include "propsmover/props_mover.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "datafile/data_file.h"
#include "datafile/image_memory.h"
#include "datafile/replacement_data_file.h"
#include "platform/file_services.h"
#include "propsmover/decimal_number.h"
#include "propsmover/fixed_six_decimals.h"
#include "propsmover/output_batch.h"
#include "propsmover/short_decimal_move.h"

namespace propsmover {
namespace {

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool IsKeywordLine(const char* line) {
    static constexpr char kKeyword[] = "\tPROP";
    for (std::size_t i = 0; i < sizeof kKeyword; ++i) {
        if (FoldAscii(line[i]) != kKeyword[i]) return false;
    }
    return true;
}

bool IsKeywordLine(const char* text, std::size_t length) {
    if (length != 5 || text[0] != '\t') return false;
    // Every line is tested, so the four letters are compared at once: setting
    // bit 5 folds exactly 'P', 'R' and 'O' to lower case and nothing else
    // into "prop".
    std::uint32_t letters;
    std::memcpy(&letters, text + 1, sizeof letters);
    std::uint32_t prop;
    std::memcpy(&prop, "prop", sizeof prop);
    return (letters | 0x20202020u) == prop;
}

void FormatMovedValue(double value, char* out, std::size_t outSize) {
    if (std::isnan(value)) {
        std::snprintf(out, outSize, "\t\tnan");
    } else if (std::isinf(value)) {
        std::snprintf(out, outSize, value < 0 ? "\t\t-inf" : "\t\tinf");
    } else if (outSize > 2) {
        out[0] = out[1] = '\t';
        if (FormatFixedSixDecimals(value, out + 2, outSize - 2) != 0) return;
        // Larger magnitudes: to_chars is defined as printf with the given
        // precision in the C locale, so its digits are those of "%f".
        auto [end, error] =
            std::to_chars(out + 2, out + outSize - 1, value, std::chars_format::fixed, 6);
        *(error == std::errc() ? end : out + 2) = '\0';
    }
}

namespace {

struct Amount {
    double value;
    ShortMoveAmount exact;
};

void AppendMovedLine(OutputBatch& batch, const DataFile::LineView& line, std::size_t readable,
                     const Amount& amount) {
    char* moved = batch.Reserve(kMovedValueBufferSize + 2);
    std::size_t length = MoveShortDecimal(line.text, line.length, readable, amount.exact, moved);
    if (length == 0) {
        char text[kLineBufferSize];
        std::memcpy(text, line.text, line.length);
        text[line.length] = '\0';
        FormatMovedValue(ParseDecimalPrefix(text) + amount.value, moved, kMovedValueBufferSize);
        length = std::strlen(moved);
    }
    moved[length] = '\r';
    moved[length + 1] = '\n';
    batch.Commit(static_cast<std::uint32_t>(length + 2));
}

// KESTRAM's line rules: which line is moved, and by which amount. A keyword
// line sets the countdown to 6 and every line takes one off after it is
// handled, so the sixth line after the keyword sees 0 and is moved by X, the
// eighth sees -2 and is moved by Z.
class LineRules {
  public:
    enum class Move { None, X, Z };

    // The move of the next line, which the rules then count as handled.
    Move Next(const char* text, std::size_t length) {
        if (IsKeywordLine(text, length)) {
            countdown_ = kAfterKeyword - 1;
            return Move::None;
        }
        Move move = countdown_ == kMoveX ? Move::X : countdown_ == kMoveZ ? Move::Z : Move::None;
        // Every value below the Z line's means the same, so the countdown
        // rests just below it: a long file must not count it past the
        // smallest int.
        if (countdown_ >= kMoveZ) --countdown_;
        return move;
    }

  private:
    static constexpr int kIdle = -10;
    static constexpr int kAfterKeyword = 6;
    static constexpr int kMoveX = 0;
    static constexpr int kMoveZ = -2;
    int countdown_ = kIdle;
};

}  // namespace

void MoveProps(DataFile& input, DataFile& output, float xAmount, float zAmount) {
    const Amount x{xAmount, MakeShortMoveAmount(xAmount)};
    const Amount z{zAmount, MakeShortMoveAmount(zAmount)};
    const auto* image = reinterpret_cast<const char*>(input.data);
    LineRules rules;
    OutputBatch batch(output);
    while (input.position < input.size) {
        // Lines that come out as they went in, keyword lines among them,
        // pass in bulk up to the next line to move or one that is not whole.
        // A line to move stops the bulk pass as the next line TakeLine gives,
        // and the rules have already counted it.
        LineRules::Move move = LineRules::Move::None;
        auto passes = [&rules, &move](const char* text, std::uint32_t length) {
            move = rules.Next(text, length);
            return move == LineRules::Move::None;
        };
        std::uint32_t start = input.position;
        if (input.TakeWholeLines(kLineBufferSize, passes) != 0) {
            batch.Append(image + start, input.position - start);
            if (input.position >= input.size) break;
        }
        DataFile::LineView line = input.TakeLine(kLineBufferSize);
        if (move == LineRules::Move::None) move = rules.Next(line.text, line.length);
        if (move != LineRules::Move::None) {
            auto readable = static_cast<std::size_t>(image + input.size - line.text);
            AppendMovedLine(batch, line, readable, move == LineRules::Move::X ? x : z);
        } else if (line.crLfFollows) {
            batch.Append(line.text, line.length + 2);
        } else {
            batch.AppendLine(line.text, line.length);
        }
    }
    batch.Flush();
}

bool DeleteFileIfPresent(const char* name) { return platform::Files().Remove(name); }

int RunKestram(int argc, char** argv) {
    DataFile input;
    if (argc != 4) {
        std::printf("Usage: KESTRAM file.prp x z\n");
        return -1;
    }
    const char* inputName = argv[1];
    if (!input.Open(inputName, DF_READ)) {
        if (input.outOfMemory) {
            std::printf("Not enough memory to read '%s'", inputName);
        } else if (input.restoreFailed) {
            // The retired copy is there; it could not be moved back.
            std::printf("Can't restore '%s' from OLDCRAP", inputName);
        } else {
            std::printf("Can't find '%s'", inputName);
        }
        return -1;
    }
    auto xAmount = static_cast<float>(ParseDecimalPrefix(argv[2]));
    auto zAmount = static_cast<float>(ParseDecimalPrefix(argv[3]));

    // The moved copy goes into a temporary of the run's own and replaces the
    // output only when complete, so that no failure or kill loses an old
    // output (which may be the input itself), held exclusively meanwhile. A
    // symbolic link there is deleted, and a missing output is created empty
    // and held, as deleting and opening it would.
    datafile::ReplacementDataFile output;
    if (!output.Open(kOutputName, 0, platform::TargetPolicy::CreateAtBegin)) {
        std::printf("Unable to create output file.");
        return -1;
    }
    unsigned long failedBefore = datafile::FailedAllocations();
    MoveProps(input, output.File(), xAmount, zAmount);
    // An output image that could not grow is never written back.
    bool outOfMemory = datafile::FailedAllocations() != failedBefore;
    bool written = output.Commit();
    input.Close();
    if (!written) {
        // The partial copy is gone; the old output stays.
        if (outOfMemory) {
            std::printf("Not enough memory to write '%s'", kOutputName);
        } else {
            std::printf("Unable to write output file.");
        }
        return -1;
    }
    return 0;
}

}  // namespace propsmover
