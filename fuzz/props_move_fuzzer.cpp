// Fuzzes line reading and the props move: a whole KESTRAM run over an
// arbitrary props file, with amounts taken from the input, compared byte for
// byte with the model of the line rules, then again in pieces on worker
// threads; plus ReadLine with buffer sizes of 1
// to 300 over the same bytes.
//
// Input: when a LF comes within the first 64 bytes, the text before it holds
// the X and Z amounts separated by a blank; the rest is the props file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "datafile/data_file.h"
#include "fuzz/memory_file_services.h"
#include "propsmover/decimal_number.h"
#include "propsmover/parallel_move.h"
#include "propsmover/props_mover.h"
#include "propsmover/testing/line_rules_model.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// Every line ReadLine hands back fits the buffer, and every call with room
// for a character makes progress.
void ReadAllLines(std::uint32_t max) {
    DataFile file;
    Check(file.Open("in.prp", DF_READ));
    std::vector<char> buffer(max + 1, '\x7f');
    while (file.position < file.size) {
        std::uint32_t before = file.position;
        file.ReadLine(buffer.data(), static_cast<std::int32_t>(max));
        Check(std::strlen(buffer.data()) < max);
        Check(buffer[max] == '\x7f');
        if (max < 2) break;
        Check(file.position > before);
    }
    Check(file.Close());
}

// The same move cut into pieces on one or two threads, pieces of 1 to 128
// bytes (chosen by the last input byte), gives the same bytes.
void MoveInPieces(const platform::testing::MemoryFileServices& files, const std::string& x,
                  const std::string& z, std::uint8_t choice, const std::string& expected) {
    DataFile in, out;
    Check(in.Open("in.prp", DF_READ));
    Check(out.Open("pieces.prp", DF_WRITE));
    const propsmover::MovePlan plan{1u + choice % 2u, 1u + choice / 2u, 0};
    propsmover::MoveProps(in, out, static_cast<float>(propsmover::ParseDecimalPrefix(x.c_str())),
                          static_cast<float>(propsmover::ParseDecimalPrefix(z.c_str())), plan);
    in.Close();
    Check(out.Close());
    std::vector<std::uint8_t> moved;
    Check(files.Get("pieces.prp", &moved));
    Check(std::string(moved.begin(), moved.end()) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string x = "1.5";
    std::string z = "-2";
    const void* newline = std::memchr(data, '\n', size < 64 ? size : 64);
    std::size_t skip = 0;
    if (newline) {
        skip = static_cast<std::size_t>(static_cast<const std::uint8_t*>(newline) - data) + 1;
        std::string amounts(reinterpret_cast<const char*>(data), skip - 1);
        std::size_t blank = amounts.find(' ');
        x = amounts.substr(0, blank);
        z = blank == std::string::npos ? "" : amounts.substr(blank + 1);
    }
    const std::uint8_t* props = data + skip;
    const std::size_t propsSize = size - skip;

    platform::testing::MemoryFileServices files;
    platform::ScopedFileServices use(files);
    files.Put("in.prp", props, propsSize);

    char program[] = "kestram";
    char input[] = "in.prp";
    char* argv[] = {program, input, x.data(), z.data(), nullptr};
    Check(propsmover::RunKestram(4, argv) == 0);

    std::vector<std::uint8_t> out;
    Check(files.Get("qel_out.prp", &out));
    std::vector<std::uint8_t> in;
    Check(files.Get("in.prp", &in) && in.size() == propsSize &&
          (propsSize == 0 || std::memcmp(in.data(), props, propsSize) == 0));
    const std::string expected = propsmover::testing::Output(
        std::string(reinterpret_cast<const char*>(props), propsSize), x.c_str(), z.c_str());
    Check(std::string(out.begin(), out.end()) == expected);

    MoveInPieces(files, x, z, propsSize == 0 ? 0 : props[propsSize - 1], expected);
    ReadAllLines(propsSize == 0 ? 2 : 1 + props[0] % 300);
    Check(files.NothingOpen());
    return 0;
}
