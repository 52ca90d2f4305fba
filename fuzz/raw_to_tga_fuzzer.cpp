// Fuzzes the RAW to TGA conversion over arbitrary sources and sizes; a
// conversion that succeeds must have written exactly the expected crop.
//
// Input: the first 4 bytes are the width and the height as signed 16-bit
// little-endian numbers; the rest is the RAW source.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "heightconv/convert/raw_to_tga.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

std::int32_t Signed16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
}

const std::string& DestinationPath() {
    static const std::string path = "raw_to_tga_fuzz_" + std::to_string(getpid()) + ".tga";
    return path;
}

const std::string& SourcePath() {
    static const std::string path = "raw_to_tga_fuzz_" + std::to_string(getpid()) + ".raw";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::int32_t width = Signed16(data);
    const std::int32_t height = Signed16(data + 2);
    const std::string source(reinterpret_cast<const char*>(data + 4), size - 4);
    {
        std::ofstream out(SourcePath(), std::ios::binary | std::ios::trunc);
        out.write(source.data(), static_cast<std::streamsize>(source.size()));
    }

    g_lastError.clear();
    const bool converted =
        ConvertRawToTga(SourcePath().c_str(), DestinationPath().c_str(), width, height);
    const auto side = static_cast<std::int32_t>(std::sqrt(static_cast<double>(source.size())));
    const bool legal = width >= 1 && height >= 1 && width <= side && height <= side;
    Check(converted == legal);
    if (!converted) {
        Check(g_lastError.rfind("Error! ", 0) == 0);
        return 0;
    }
    std::ifstream in(DestinationPath(), std::ios::binary);
    const std::string tga((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Check(tga.size() == 18 + std::size_t(width) * std::size_t(height));
    Check(tga[12] == static_cast<char>(width & 0xFF) &&
          tga[14] == static_cast<char>(height & 0xFF));
    const std::size_t base = source.size() - std::size_t(side) * std::size_t(side);
    std::size_t at = 18;
    for (std::int32_t row = height - 1; row >= 0; --row) {
        Check(tga.compare(at, std::size_t(width), source, base + std::size_t(row) * side,
                          std::size_t(width)) == 0);
        at += std::size_t(width);
    }
    return 0;
}
