// Writes a 16-bit little-endian heightmap of W x H samples to standard output:
// rolling hills of a few waves with a little fine-grained roughness, the
// smooth kind of surface a terrain export holds (and what its compression
// meets), always the same for the same size. With `smooth`, the hills alone,
// without the roughness: the slopes of a sculpted or eroded terrain.
//   make_heightmap W H [smooth] > map.raw
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const bool smooth = argc == 4 && std::string(argv[3]) == "smooth";
    if (argc != 3 && !smooth) {
        std::fprintf(stderr, "usage: make_heightmap WIDTH HEIGHT [smooth]\n");
        return 2;
    }
    const long width = std::atol(argv[1]);
    const long height = std::atol(argv[2]);
    if (width < 1 || height < 1) return 2;
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 2);
    std::uint32_t noise = 12345;
    for (long y = 0; y < height; ++y) {
        for (long x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / static_cast<double>(width);
            const double v = static_cast<double>(y) / static_cast<double>(height);
            double h = 0.5 + 0.22 * std::sin(6.1 * u + 1.3) * std::cos(4.7 * v) +
                       0.12 * std::sin(23.0 * u + 17.0 * v) + 0.05 * std::cos(71.0 * u - 53.0 * v);
            noise = noise * 1664525u + 1013904223u;
            if (!smooth) h += (static_cast<double>(noise >> 24) - 127.5) / 65535.0 / 16.0;  // +-8 levels
            const long level = std::lround(std::fmin(std::fmax(h, 0.0), 1.0) * 65535.0);
            row[2 * x] = static_cast<unsigned char>(level & 0xFF);
            row[2 * x + 1] = static_cast<unsigned char>(level >> 8);
        }
        if (std::fwrite(row.data(), 1, row.size(), stdout) != row.size()) return 1;
    }
    return 0;
}
