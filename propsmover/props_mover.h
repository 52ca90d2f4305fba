// The props mover: copies a props file to "qel_out.prp", moving the sixth line
// after every keyword line by the X amount and the eighth by the Z amount.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class DataFile;

namespace propsmover {

inline constexpr const char* kOutputName = "qel_out.prp";
inline constexpr int kLineBufferSize = 256;
// Room for "\t\t%f" of any double: 309 integer digits, sign, point, 6 decimals.
inline constexpr std::size_t kMovedValueBufferSize = 352;

// A line equal to "\tPROP", ASCII letter case ignored.
bool IsKeywordLine(const char* line);
// The same for a text of `length` bytes without a terminator. Inline: every
// line of a pass is tested.
inline bool IsKeywordLine(const char* text, std::size_t length) {
    if (length != 5 || text[0] != '\t') return false;
    // The four letters are compared at once: setting bit 5 folds exactly 'P',
    // 'R' and 'O' to lower case and nothing else into "prop".
    std::uint32_t letters;
    std::memcpy(&letters, text + 1, sizeof letters);
    std::uint32_t prop;
    std::memcpy(&prop, "prop", sizeof prop);
    return (letters | 0x20202020u) == prop;
}

// Writes "\t\t" and value in fixed notation with six decimals into `out`;
// infinities and NaN are written as "inf", "-inf" and "nan".
void FormatMovedValue(double value, char* out, std::size_t outSize);

struct MovePlan;
class MoveWorkers;

// Copies every line of `input` from its position on to `output`, moving the
// props, and leaves the input's position at its end. A large image is moved
// in pieces on the threads of PlanForThisMachine (parallel_move.h), with the
// same result; on the threads of `workers` when given, which then outlast
// the call.
void MoveProps(DataFile& input, DataFile& output, float xAmount, float zAmount);
void MoveProps(DataFile& input, DataFile& output, float xAmount, float zAmount,
               const MovePlan& plan);
void MoveProps(DataFile& input, DataFile& output, float xAmount, float zAmount,
               const MovePlan& plan, MoveWorkers& workers);

// Deletes the named file; false when it could not (missing, read-only, in use,
// a directory). The command does not delete an old output file: deleting it
// before the new one is complete would lose it, so it is replaced instead
// (datafile::ReplacementDataFile); only a symbolic link there is deleted
// first.
bool DeleteFileIfPresent(const char* name);

// The whole command: argument count and vector as main receives them; the
// result is the exit status.
int RunKestram(int argc, char** argv);

}  // namespace propsmover
