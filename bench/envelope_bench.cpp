// The compressed envelope and the scrambler on a 64 MiB image, each next to
// the direct zlib call or memcpy on the same bytes in the same iteration, so
// that the ratio counters (vs_zlib, vs_memcpy) compare like with like.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/level_image.h"
#include "datafile/data_file.h"
#include "datafile/envelope.h"
#include "datafile/image_memory.h"
#include "datafile/scramble.h"
#include "platform/testing/scoped_temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kImageSize = 64u << 20;

// Built once: every benchmark of the run works on the same bytes.
const std::vector<std::uint8_t>& LevelImage() {
    static const std::vector<std::uint8_t> image = bench::LevelImage(kImageSize);
    return image;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs `layer` timed by the benchmark and `reference` untimed right after it,
// and reports the ratio of their times under `counter`.
template <typename Layer, typename Reference>
void Compare(benchmark::State& state, const char* counter, Layer layer, Reference reference) {
    // Whole-run totals rather than per-iteration ratios, so one disturbed iteration weighs only by
    // its share of the time.
    double layerSeconds = 0;
    double referenceSeconds = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        layer();
        auto t1 = Clock::now();
        // The reference runs while the benchmark's timer is paused, so the reported time and
        // throughput cover the layer alone; the clock readings taken here serve the counters.
        state.PauseTiming();
        auto t2 = Clock::now();
        reference();
        auto t3 = Clock::now();
        state.ResumeTiming();
        layerSeconds += Seconds(t1 - t0);
        referenceSeconds += Seconds(t3 - t2);
    }
    // Assumes that layer handles kImageSize bytes per call. The write-and-read benchmark counts
    // the image once, although it passes through twice.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImageSize);
    // Above 1 the layer is slower: 3.3 s against 3.0 s in total gives 1.1.
    state.counters[counter] = layerSeconds / referenceSeconds;
    state.counters["ref_ms"] = 1000 * referenceSeconds / static_cast<double>(state.iterations());
}

std::vector<std::uint8_t> DirectCompress(const std::vector<std::uint8_t>& image) {
    // compressBound gives the worst case, so the output fits whatever the image holds; compress2
    // then puts the real length in room, and the vector is cut to it.
    uLongf room = compressBound(static_cast<uLong>(image.size()));
    std::vector<std::uint8_t> out(room);
    // The level is part of the yardstick: changing it moves vs_zlib with no change in the layer.
    if (compress2(out.data(), &room, image.data(), image.size(), 9) != Z_OK) std::abort();
    out.resize(room);
    return out;
}

void DirectUncompress(const std::uint8_t* stream, std::size_t length) {
    // Room for exactly one image; a stream that expands to more makes uncompress fail and aborts
    // the run.
    uLongf room = kImageSize;
    auto* out = static_cast<std::uint8_t*>(std::malloc(room));
    if (uncompress(out, &room, stream, length) != Z_OK) std::abort();
    benchmark::DoNotOptimize(out);
    std::free(out);
}

void BM_EnvelopeEncode(benchmark::State& state) {
    const auto& image = LevelImage();
    Compare(
        state, "vs_zlib",
        [&] {
            // EncodeEnvelope hands over a buffer that the caller releases with FreeBytes; both
            // costs fall in the timed span, like the vector's in DirectCompress.
            std::uint8_t* envelope = nullptr;
            std::uint32_t length = 0;
            if (!datafile::EncodeEnvelope(image.data(), kImageSize, 0, &envelope, &length))
                std::abort();
            datafile::FreeBytes(envelope);
        },
        [&] { benchmark::DoNotOptimize(DirectCompress(image)); });
}

// The envelope is built by hand around DirectCompress's stream, so both sides decode the same
// compressed bytes. None of that setup is timed.
void BM_EnvelopeDecode(benchmark::State& state) {
    std::vector<std::uint8_t> stream = DirectCompress(LevelImage());
    std::vector<std::uint8_t> envelope(4);
    // The length field is the uncompressed size: 64 MiB is 0x04000000, stored as 00 00 00 04.
    std::memcpy(envelope.data(), &kImageSize, 4);  // the build machines are little-endian
    envelope.insert(envelope.end(), stream.begin(), stream.end());
    state.counters["ratio"] = static_cast<double>(kImageSize) / static_cast<double>(stream.size());
    Compare(
        state, "vs_zlib",
        [&] {
            std::uint8_t* image = nullptr;
            std::uint32_t size = 0;
            if (!datafile::DecodeEnvelope(
                    envelope.data(), static_cast<std::uint32_t>(envelope.size()), &image, &size)) {
                std::abort();
            }
            datafile::FreeBytes(image);
        },
        [&] { DirectUncompress(stream.data(), stream.size()); });
}

// Through the whole object: a compressed file written by Close and read back
// by Open, against compress2 plus one fwrite and one fread plus uncompress.
void BM_DataFileCompressedWriteAndRead(benchmark::State& state) {
    const auto& image = LevelImage();
    platform::testing::ScopedTempDir dir;
    Compare(
        state, "vs_zlib",
        [&] {
            DataFile f;
            // Makes each iteration write a new file. The reference gets an emptied one through the
            // wb mode.
            std::filesystem::remove("layer.dat");
            if (!f.Open("layer.dat", DF_WRITE | DF_COMPRESSED)) std::abort();
            f.Write(image.data(), kImageSize);
            // The file is written only here, so a failed write shows in this result and not at
            // Write.
            if (!f.Close()) std::abort();
            if (!f.Open("layer.dat", DF_READ | DF_COMPRESSED) || f.size != kImageSize) {
                std::abort();
            }
            f.Close();
        },
        [&] {
            std::vector<std::uint8_t> stream = DirectCompress(image);
            std::FILE* out = std::fopen("direct.dat", "wb");
            if (!out || std::fwrite(stream.data(), 1, stream.size(), out) != stream.size()) {
                std::abort();
            }
            std::fclose(out);
            std::FILE* in = std::fopen("direct.dat", "rb");
            std::vector<std::uint8_t> back(stream.size());
            if (!in || std::fread(back.data(), 1, back.size(), in) != back.size()) std::abort();
            std::fclose(in);
            DirectUncompress(back.data(), back.size());
        });
}

void BM_ScrambleBlock(benchmark::State& state) {
    // A private copy, because ScrambleBlock changes its argument in place and the shared image
    // must stay intact. Each iteration scrambles what the previous one left.
    std::vector<std::uint8_t> block = LevelImage();
    std::vector<std::uint8_t> copy(kImageSize);
    Compare(
        state, "vs_memcpy",
        [&] {
            ScrambleBlock(block.data(), static_cast<std::int32_t>(kImageSize));
            // Makes the compiler treat the memory as read, so that the stores are not dropped.
            benchmark::ClobberMemory();
        },
        [&] {
            std::memcpy(copy.data(), block.data(), kImageSize);
            benchmark::ClobberMemory();
        });
}

}  // namespace

BENCHMARK(BM_EnvelopeEncode)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_EnvelopeDecode)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_DataFileCompressedWriteAndRead)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ScrambleBlock)->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_MAIN();
