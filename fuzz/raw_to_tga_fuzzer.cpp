// Fuzzes the RAW to TGA conversion over arbitrary sources and sizes, on
// files in memory; a conversion that succeeds must have written exactly the
// expected crop, one that fails must have left no file, and neither may
// leave anything open or touch the source.
//
// Input: the first 4 bytes are the width and the height as signed 16-bit
// little-endian numbers; the rest is the RAW source.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/heightconv_memory_file_services.h"
#include "heightconv/convert/raw_to_tga.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

std::int32_t Signed16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
}

heightconv::system::testing::MemoryFileServices& Files() {
    static heightconv::system::testing::MemoryFileServices files;
    static const heightconv::system::ScopedFileServices use(files);
    return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::int32_t width = Signed16(data);
    const std::int32_t height = Signed16(data + 2);
    const std::string source(reinterpret_cast<const char*>(data + 4), size - 4);
    heightconv::system::testing::MemoryFileServices& files = Files();
    files.Clear();
    files.Put("map.raw", data + 4, size - 4);

    g_lastError.clear();
    const bool converted = ConvertRawToTga("map.raw", "out.tga", width, height);
    Check(files.NothingOpen());
    Check(*files.Get("map.raw") == source);
    const auto side = static_cast<std::int32_t>(std::sqrt(static_cast<double>(source.size())));
    const bool legal = width >= 1 && height >= 1 && width <= side && height <= side;
    Check(converted == legal);
    if (!converted) {
        Check(g_lastError.rfind("Error! ", 0) == 0);
        Check(files.Get("out.tga") == nullptr);
        return 0;
    }
    const std::string& tga = *files.Get("out.tga");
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
