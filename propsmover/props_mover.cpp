#include "propsmover/props_mover.h"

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
#include "propsmover/line_pass.h"
#include "propsmover/parallel_move.h"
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

void FormatMovedValue(double value, char* out, std::size_t outSize) {
    if (std::isnan(value)) {
        std::snprintf(out, outSize, "\t\tnan");
    } else if (std::isinf(value)) {
        std::snprintf(out, outSize, value < 0 ? "\t\t-inf" : "\t\tinf");
    } else if (outSize > 2) {
        out[0] = out[1] = '\t';
        if (FormatFixedSixDecimals(value, out + 2, outSize - 2) != 0) return;
        // Larger magnitudes, which are rare: "%f" itself, in the C locale,
        // as the command never sets another.
        std::snprintf(out + 2, outSize - 2, "%.6f", value);
    }
}

void MoveProps(DataFile& input, DataFile& output, float xAmount, float zAmount) {
    MoveProps(input, output, xAmount, zAmount, PlanForThisMachine());
}

void MoveProps(DataFile& input, DataFile& output, float xAmount, float zAmount,
               const MovePlan& plan) {
    MoveWorkers workers;
    MoveProps(input, output, xAmount, zAmount, plan, workers);
}

void MoveProps(DataFile& input, DataFile& output, float xAmount, float zAmount,
               const MovePlan& plan, MoveWorkers& workers) {
    const MoveAmounts amounts = MakeMoveAmounts(xAmount, zAmount);
    if (input.position < input.size) {
        if (input.size - input.position < plan.smallestSplit) {
            MoveLineRange(input.data, input.position, input.size, amounts, output);
        } else {
            MoveImageInPieces(input.data, input.position, input.size, amounts, output, plan,
                              workers);
        }
    }
    input.position = input.size;
}

bool DeleteFileIfPresent(const char* name) { return platform::Files().Remove(name); }

int RunKestram(int argc, char** argv) {
    // Ended last, once both images are freed.
    MoveWorkers workers;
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
    MoveProps(input, output.File(), xAmount, zAmount, PlanForThisMachine(), workers);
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
