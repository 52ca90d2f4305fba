#include "propsmover/line_pass.h"

#include <cstring>

#include "datafile/data_file.h"
#include "datafile/line_scanner.h"
#include "propsmover/decimal_number.h"
#include "propsmover/output_batch.h"
#include "propsmover/piece_output.h"
#include "propsmover/props_mover.h"

namespace propsmover {
namespace {

template <class Sink>
void AppendMovedLine(OutputBatch<Sink>& batch, const datafile::LineView& line, std::size_t readable,
                     const MoveAmount& amount) {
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

MoveAmounts MakeMoveAmounts(float xAmount, float zAmount) {
    return {{xAmount, MakeShortMoveAmount(xAmount)}, {zAmount, MakeShortMoveAmount(zAmount)}};
}

template <class Sink>
void MoveLineRange(const std::uint8_t* data, std::uint32_t begin, std::uint32_t end,
                   const MoveAmounts& amounts, Sink& output) {
    const auto* image = reinterpret_cast<const char*>(data);
    std::uint32_t position = begin;
    const datafile::ScannedImage scanned{data, end, position};
    datafile::LineScanner scanner;
    LineRules rules;
    OutputBatch<Sink> batch(output);
    while (position < end) {
        // Lines that come out as they went in, keyword lines among them,
        // pass in bulk up to the next line to move or one that is not whole.
        // A line to move stops the bulk pass as the next line TakeLine gives,
        // and the rules have already counted it.
        LineRules::Move move = LineRules::Move::None;
        auto passes = [&rules, &move](const char* text, std::uint32_t length) {
            move = rules.Next(text, length);
            return move == LineRules::Move::None;
        };
        std::uint32_t start = position;
        if (scanner.TakeWholeLines(scanned, kLineBufferSize, passes) != 0) {
            batch.Append(image + start, position - start);
            if (position >= end) break;
        }
        datafile::LineView line = scanner.TakeLine(scanned, kLineBufferSize);
        if (move == LineRules::Move::None) move = rules.Next(line.text, line.length);
        if (move != LineRules::Move::None) {
            auto readable = static_cast<std::size_t>(image + end - line.text);
            AppendMovedLine(batch, line, readable,
                            move == LineRules::Move::X ? amounts.x : amounts.z);
        } else if (line.crLfFollows) {
            batch.Append(line.text, line.length + 2);
        } else {
            batch.AppendLine(line.text, line.length);
        }
    }
    batch.Flush();
}

template void MoveLineRange<DataFile>(const std::uint8_t*, std::uint32_t, std::uint32_t,
                                      const MoveAmounts&, DataFile&);
template void MoveLineRange<PieceOutput>(const std::uint8_t*, std::uint32_t, std::uint32_t,
                                         const MoveAmounts&, PieceOutput&);

}  // namespace propsmover
