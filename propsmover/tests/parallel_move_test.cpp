// Moving an image in pieces on several threads gives the bytes of one pass:
// pieces of every size, around lines of every length near the longest a pass
// takes whole, compared with one pass and with the model of the line rules.
#include "propsmover/parallel_move.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "datafile/data_file.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"
#include "propsmover/props_mover.h"
#include "propsmover/testing/line_rules_model.h"

namespace propsmover::testing {
namespace {

using platform::testing::ReadFileBytes;
using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;

std::string Moved(const std::string& input, float x, float z, const MovePlan& plan,
                  MoveWorkers* workers = nullptr) {
    WriteFileBytes("in.prp", input);
    std::filesystem::remove("out.prp");
    DataFile in, out;
    EXPECT_TRUE(in.Open("in.prp", DF_READ));
    EXPECT_TRUE(out.Open("out.prp", DF_WRITE));
    if (workers) {
        MoveProps(in, out, x, z, plan, *workers);
    } else {
        MoveProps(in, out, x, z, plan);
    }
    EXPECT_EQ(in.position, in.size);
    EXPECT_TRUE(out.Close());
    return ReadFileBytes("out.prp");
}

// Props files whose pieces can only be cut right where a keyword line follows
// a short line: keyword lines after lines of 250 to 260 bytes (where a pass
// cuts a line in two), after a CR LF split by such a cut, after bare CR or LF
// ends, after zero bytes, and after lines too long for any pass.
std::string TrickyFile(std::mt19937& random, int records) {
    auto pick = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    static const char* const kKeywords[] = {"\tPROP", "\tprop", "\tPrOp", "\tPROP "};
    static const char* const kEnds[] = {"\r\n", "\r\n", "\r\n", "\n", "\r", ""};
    std::string file;
    for (int record = 0; record < records; ++record) {
        switch (pick(0, 5)) {
            case 0:
                file += std::string(pick(250, 260), 'a');
                break;
            case 1:
                file += std::string(pick(500, 520), 'b') + "\r";
                break;
            case 2:
                file += std::string("\t\t1", 3) + '\0' + "5";
                break;
            default:
                file +=
                    "\t\t" + std::to_string(pick(-9000, 9000)) + "." + std::to_string(pick(0, 999));
        }
        file += kEnds[pick(0, 5)];
        file += kKeywords[pick(0, 3)];
        file += kEnds[pick(0, 5)];
        for (int line = pick(0, 9); line > 0; --line) {
            file += "\t\t" + std::to_string(pick(-100, 100)) + kEnds[pick(0, 2)];
        }
    }
    return file;
}

TEST(MoveImageInPieces, GivesTheBytesOfOnePassForAnyPieceSizeAndThreadCount) {
    ScopedTempDir dir;
    std::mt19937 random(20261219);
    struct Plan {
        unsigned workers;
        std::uint32_t pieceBytes;
    };
    const Plan kPlans[] = {{1, 1}, {2, 7}, {3, 64}, {8, 300}, {4, 4096}};
    for (int run = 0; run < 40; ++run) {
        const std::string input = TrickyFile(random, 20 + run * 10);
        const std::string expected = Output(input, "1.5", "-2");
        ASSERT_EQ(Moved(input, 1.5f, -2.0f, MovePlan{}), expected) << "run " << run;
        for (const Plan& plan : kPlans) {
            EXPECT_EQ(Moved(input, 1.5f, -2.0f, MovePlan{plan.workers, plan.pieceBytes, 0}),
                      expected)
                << "run " << run << ", " << plan.workers << " workers, pieces of "
                << plan.pieceBytes;
        }
    }
}

// A piece runs on to the next place to cut, however far: here every keyword
// line follows a line too long to stand for one, so the whole image is one
// piece, far longer than the room its block was given, and its moved lines
// grow as well.
TEST(MoveImageInPieces, APieceFarLongerThanItsRoomComesOutWhole) {
    ScopedTempDir dir;
    std::string input;
    for (int prop = 0; prop < 500; ++prop) {
        input += std::string(300, 'y') + "\r\n\tPROP\r\n";
        for (int line = 1; line <= 8; ++line) input += "\t\t" + std::to_string(line) + "\r\n";
    }
    EXPECT_EQ(Moved(input, 1e30f, -2.0f, MovePlan{3, 1, 0}), Output(input, "1e30", "-2"));
}

// The threads of a run serve one pass after another, however many each pass
// asks for, and every thread takes every pass.
TEST(MoveWorkers, ServeOnePassAfterAnother) {
    ScopedTempDir dir;
    std::mt19937 random(35);
    MoveWorkers workers;
    for (unsigned count : {2u, 1u, 4u, 3u, 4u}) {
        const std::string input = TrickyFile(random, 200);
        EXPECT_EQ(Moved(input, 1.5f, -2.0f, MovePlan{count, 64, 0}, &workers),
                  Output(input, "1.5", "-2"))
            << count << " workers";
    }
}

TEST(PieceStartAt, OnlyKeywordLinesThatEveryPassSees) {
    struct Case {
        std::string text;
        std::uint32_t from;
        std::size_t expected;  // npos: none, the size
    };
    const std::string p = "\r\n";  // a pair end for the line before to follow
    const Case kCases[] = {
        {p + "x\r\n\tPROP\r\n", 0, 5},
        {p + "x\r\n\tprop\r\n", 0, 5},
        {p + "x\r\n\tPROP\r\n", 6, std::string::npos},
        // A keyword line needs the CR LF after it and a CR LF before it.
        {p + "x\r\n\tPROP\n", 0, std::string::npos},
        {p + "x\n\tPROP\r\n", 0, std::string::npos},
        {p + "x\r\n\tPROPS\r\n", 0, std::string::npos},
        // The line before must follow a CR LF close enough that no pass can
        // have cut it: 254 bytes from pair end to pair end, not 255.
        {p + std::string(252, 'a') + "\r\n\tPROP\r\n", 0, 256},
        {p + std::string(253, 'a') + "\r\n\tPROP\r\n", 0, std::string::npos},
        // Nor can a line that starts the image stand for one.
        {"x\r\n\tPROP\r\n", 0, std::string::npos},
        {std::string(253, 'a') + "\r\n\tPROP\r\n\tPROP\r\n", 0, 253 + 2 + 7},
    };
    for (const Case& c : kCases) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(c.text.data());
        auto size = static_cast<std::uint32_t>(c.text.size());
        std::size_t expected = c.expected == std::string::npos ? size : c.expected;
        EXPECT_EQ(PieceStartAt(data, size, c.from), expected) << c.text.size() << " bytes";
    }
}

}  // namespace
}  // namespace propsmover::testing
