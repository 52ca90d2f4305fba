// Archive lookups, and plain opens of a large compressed archived file next to
// uncompress on the same stored bytes in the same iteration (vs_uncompress).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/level_image.h"
#include "datafile/archive_file.h"
#include "datafile/archive_mount.h"
#include "datafile/archive_writer.h"
#include "datafile/data_file.h"
#include "datafile/image_memory.h"
#include "datafile/scramble.h"
#include "platform/testing/scoped_temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kLargeSize = 64u << 20;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void WriteBytes(const fs::path& path, const void* bytes, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

// Aborts on failure, so no benchmark runs over a half-made archive.
void PackOrDie(const char* archive, const char* dir, std::uint32_t flags) {
    datafile::PackFailure failure;
    if (!datafile::PackDirectory(archive, dir, flags, &failure)) {
        std::fprintf(stderr, "pack failed: %s %s\n", failure.path.c_str(),
                     datafile::DescribePackProblem(failure.problem));
        std::abort();
    }
}

// 10 x 10 x 10 directories of 10 files each: 10,000 files three levels deep.
class ManyFiles {
  public:
    // dir_ is constructed before this body runs and destroyed after the destructor body has
    // unmounted the archive, so the relative paths and the mount stay inside its lifetime.
    ManyFiles() {
        for (int a = 0; a < 10; ++a)
            for (int b = 0; b < 10; ++b)
                for (int c = 0; c < 10; ++c) {
                    // Names are made in upper case while kDeepPath is lower case, so the lookups
                    // succeed only if the case is bridged on the way.
                    fs::path leaf = fs::path("tree") / ("LEVEL" + std::to_string(a)) /
                                    ("AREA" + std::to_string(b)) / ("ZONE" + std::to_string(c));
                    fs::create_directories(leaf);
                    for (int f = 0; f < 10; ++f) {
                        std::string content = "prop file " + leaf.string() + std::to_string(f);
                        WriteBytes(leaf / ("PROPS" + std::to_string(f) + ".PRP"), content.data(),
                                   content.size());
                    }
                }
        PackOrDie("many.arc", "tree", DF_SCRAMBLED);
        // With the loose files gone, many.arc is the one remaining source for the opens.
        fs::remove_all("tree");
        node_ = datafile::MountArchive("many.arc");
        if (!node_) std::abort();
    }
    ~ManyFiles() { datafile::UnmountArchive(node_); }
    ArchiveFile& archive() { return *node_->archive; }

  private:
    platform::testing::ScopedTempDir dir_;
    ArchiveNode* node_ = nullptr;
};

// Built once for the lookup benchmarks: writing 10,000 files takes a while.
ManyFiles& SharedManyFiles() {
    // A function-local static survives the repeated calls the library makes to a benchmark
    // function while it settles the iteration count. Callers fetch it before their loop, so the
    // building is not timed.
    static ManyFiles files;
    return files;
}

// The last file of the last directory at every level: the longest scans.
constexpr const char* kDeepPath = "level9/area9/zone9/props9.prp";

void BM_ArchiveLookupFindOnly(benchmark::State& state) {
    ManyFiles& files = SharedManyFiles();
    for (auto _ : state) {
        if (!files.archive().Lookup(kDeepPath, nullptr)) std::abort();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_ArchiveMappedOpen(benchmark::State& state) {
    // Called for its side effect: the archive must be mounted before Open can find the path by
    // name.
    SharedManyFiles();
    DataFile file;
    for (auto _ : state) {
        if (!file.Open(kDeepPath, DF_MAPPED)) std::abort();
        file.Close();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_ArchivePlainOpen(benchmark::State& state) {
    SharedManyFiles();
    DataFile file;
    for (auto _ : state) {
        if (!file.Open(kDeepPath, DF_READ)) std::abort();
        file.Close();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void AppendWord(std::string& bytes, std::uint32_t value) {
    // Lowest byte first: 200000 is 0x00030D40 and becomes 40 0D 03 00.
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(value >> shift);
}

// Taken by value because ScrambleBlock works in place; the caller's plain string keeps its
// contents.
std::string ScrambledCopy(std::string bytes) {
    ScrambleBlock(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return bytes;
}

// A damaged root of 200,000 entries that all share one record with a 4 MB
// name: a lookup that checked each name's terminator first would scan the
// name once per entry.
void BM_ArchiveLookupSharedLongName(benchmark::State& state) {
    constexpr std::uint32_t kEntries = 200000;
    constexpr std::uint32_t kNameLength = 4u << 20;
    platform::testing::ScopedTempDir dir;
    std::string block;
    // Each table entry is a record's offset in the block. All hold 800000, the first byte after
    // the table, so they name the same record.
    for (std::uint32_t i = 0; i < kEntries; ++i) AppendWord(block, kEntries * 4);
    // The record's value and offset words, followed by its flags byte, in the order
    // ArchiveDirectory::Record reads them.
    AppendWord(block, 0);
    AppendWord(block, 0);
    block += '\0';
    block.append(kNameLength, 'N');
    block += '\0';
    std::string count;
    std::string length;
    AppendWord(count, kEntries);
    // Taken once the block is complete: 800000 + 9 + 4194304 + 1 = 4994314 bytes.
    AppendWord(length, static_cast<std::uint32_t>(block.size()));
    // ReadRoot skips the first four bytes, then reads count, length and block in three separate
    // calls, so each is scrambled as a piece of its own.
    std::string archive =
        std::string(4, '\0') + ScrambledCopy(count) + ScrambledCopy(length) + ScrambledCopy(block);
    WriteBytes("shared.arc", archive.data(), archive.size());
    ArchiveNode* node = datafile::MountArchive("shared.arc");
    if (!node) std::abort();
    for (auto _ : state) {
        // No entry matches, so the scan has the whole table to get through; M against N already
        // differs in the first byte, which ends CompareRecordName at once.
        if (node->archive->Lookup("MISSING", nullptr)) std::abort();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    datafile::UnmountArchive(node);
}

void BM_ArchiveCompressedPlainOpen64MiB(benchmark::State& state) {
    platform::testing::ScopedTempDir dir;
    fs::create_directories("tree/maps/north");
    {
        // The inner scope frees the 64 MiB image before packing starts.
        std::vector<std::uint8_t> image = bench::LevelImage(kLargeSize);
        WriteBytes("tree/maps/north/level.prp", image.data(), image.size());
    }
    PackOrDie("large.arc", "tree", DF_COMPRESSED);
    fs::remove_all("tree");
    ArchiveNode* node = datafile::MountArchive("large.arc");
    if (!node) std::abort();
    const char* name = "maps/north/level.prp";
    ArchiveEntryInfo* info = node->archive->Lookup(name, nullptr);
    if (!info) std::abort();
    // The stored zlib stream, after the envelope's length field.
    std::vector<std::uint8_t> stream(node->archive->mappedBase + info->offset + 4,
                                     node->archive->mappedBase + info->offset + info->size);
    state.counters["ratio"] = static_cast<double>(kLargeSize) / static_cast<double>(info->size);

    double layerSeconds = 0;
    double referenceSeconds = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        DataFile file;
        if (!file.Open(name, DF_READ) || file.size != kLargeSize) std::abort();
        file.Close();
        auto t1 = Clock::now();
        // t1 is taken before pausing and t2 after, so the cost of PauseTiming falls in neither
        // span.
        state.PauseTiming();
        auto t2 = Clock::now();
        // uncompress overwrites room with the length it produced, so it is set anew each time.
        uLongf room = kLargeSize;
        // Allocated and freed inside the span, so the reference pays for its buffer in every
        // iteration.
        auto* out = static_cast<std::uint8_t*>(std::malloc(room));
        if (uncompress(out, &room, stream.data(), stream.size()) != Z_OK) std::abort();
        benchmark::DoNotOptimize(out);
        std::free(out);
        auto t3 = Clock::now();
        state.ResumeTiming();
        layerSeconds += Seconds(t1 - t0);
        referenceSeconds += Seconds(t3 - t2);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kLargeSize);
    // A ratio of sums: ten opens of 0.25 s against ten reference runs of 0.20 s give 2.5 / 2.0 =
    // 1.25, and ref_ms 200.
    state.counters["vs_uncompress"] = layerSeconds / referenceSeconds;
    state.counters["ref_ms"] = 1000 * referenceSeconds / static_cast<double>(state.iterations());
    datafile::UnmountArchive(node);
}

}  // namespace

BENCHMARK(BM_ArchiveLookupFindOnly);
BENCHMARK(BM_ArchiveMappedOpen);
BENCHMARK(BM_ArchivePlainOpen);
BENCHMARK(BM_ArchiveLookupSharedLongName)->Unit(benchmark::kMillisecond);
// A fixed count skips the library's search for one, which would repeat the whole setup, packing
// included, on each try.
BENCHMARK(BM_ArchiveCompressedPlainOpen64MiB)->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK_MAIN();
