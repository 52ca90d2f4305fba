// The memory hints: they reach only the whole pages inside their range, and
// never change what a block holds.
#include "heightconv/system/memory_hints.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace heightconv::system::testing {
namespace {

const std::size_t kPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

struct Range {
    std::size_t offset;
    std::size_t size;
};

// Which pages of a fresh anonymous mapping of `pages` pages are resident once
// `range` was hinted to be written soon.
std::vector<bool> ResidentAfterWriteSoon(std::size_t pages, Range range) {
    void* map =
        ::mmap(nullptr, pages * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(map, MAP_FAILED);
    if (map == MAP_FAILED) return {};
    HintWriteSoon(static_cast<char*>(map) + range.offset, range.size);
    std::vector<unsigned char> vec(pages);
    EXPECT_EQ(::mincore(map, pages * kPage, vec.data()), 0);
    ::munmap(map, pages * kPage);
    std::vector<bool> resident;
    for (unsigned char v : vec) resident.push_back((v & 1) != 0);
    return resident;
}

TEST(ConverterMemoryHints, WriteSoonMapsTheWholePagesInsideTheRangeOnly) {
    void* probe =
        ::mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(probe, MAP_FAILED);
    bool supported = ::madvise(probe, kPage, MADV_POPULATE_WRITE) == 0;
    ::munmap(probe, kPage);
    if (!supported) GTEST_SKIP() << "this kernel does not prefault on advice";

    struct Case {
        Range range;
        std::vector<bool> resident;
    } cases[] = {
        {{kPage, 2 * kPage}, {false, true, true, false, false, false}},
        {{kPage - 1, 2 * kPage + 2}, {false, true, true, false, false, false}},
        {{kPage + 1, 2 * kPage}, {false, false, true, false, false, false}},
        {{kPage + 1, kPage}, {false, false, false, false, false, false}},
        {{3 * kPage, 0}, {false, false, false, false, false, false}},
        {{0, 6 * kPage}, {true, true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResidentAfterWriteSoon(6, c.range), c.resident)
            << "offset " << c.range.offset << " size " << c.range.size;
    }
}

// Advice that discarded pages would read back as zeros: every hint, on ranges
// aligned or not, must leave each byte of a filled heap block as it was.
TEST(ConverterMemoryHints, NoHintChangesWhatTheBlockHolds) {
    const std::size_t length = std::size_t{9} << 20;
    std::vector<std::uint8_t> block(length);
    for (std::size_t i = 0; i < length; ++i)
        block[i] = static_cast<std::uint8_t>(i * 7 + i / kPage);
    const std::vector<std::uint8_t> expected = block;
    const Range ranges[] = {{0, length}, {1, length - 2}, {kPage + 3, std::size_t{5} << 20}};
    for (Range range : ranges) {
        HintWholeOverwrite(block.data() + range.offset, range.size);
        HintWriteSoon(block.data() + range.offset, range.size);
        ASSERT_EQ(std::memcmp(block.data(), expected.data(), length), 0)
            << "offset " << range.offset << " size " << range.size;
    }
    block[length / 2] ^= 0xFF;  // still writable
    EXPECT_NE(block[length / 2], expected[length / 2]);
}

}  // namespace
}  // namespace heightconv::system::testing
