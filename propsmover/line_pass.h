// One pass of KESTRAM's line rules over a range of the input image: each line
// copied to a sink as it is, or moved by the X or the Z amount.
//
// A range may begin only where the whole-file pass has a line begin and the
// rules' count does not matter: the start of the image, or a keyword line
// (which sets the count whatever it was). It ends where the whole-file pass
// ends a line, or at the end of the image. The pass over such a range writes
// exactly the bytes the whole-file pass writes for it, which lets pieces of
// one image be moved on several threads (parallel_move.h).
#pragma once

#include <cstdint>

#include "propsmover/short_decimal_move.h"

class DataFile;

namespace propsmover {

class PieceOutput;

struct MoveAmount {
    double value;
    ShortMoveAmount exact;
};

struct MoveAmounts {
    MoveAmount x;
    MoveAmount z;
};

MoveAmounts MakeMoveAmounts(float xAmount, float zAmount);

// Moves the lines of data[begin, end) into `output`; `data` is the whole
// image, whose bytes before `begin` the line scanner may look at.
template <class Sink>
void MoveLineRange(const std::uint8_t* data, std::uint32_t begin, std::uint32_t end,
                   const MoveAmounts& amounts, Sink& output);

extern template void MoveLineRange<DataFile>(const std::uint8_t*, std::uint32_t, std::uint32_t,
                                             const MoveAmounts&, DataFile&);
extern template void MoveLineRange<PieceOutput>(const std::uint8_t*, std::uint32_t, std::uint32_t,
                                                const MoveAmounts&, PieceOutput&);

}  // namespace propsmover
