/*
 * Builds the inputs of archive tests in two ways. Trees are written to disk and packed by the real
 * writer, while hand-made archives are joined from strings, so counts, offsets and flags go in
 * unchecked.
 */
#include "datafile/testing/archive_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "datafile/archive_writer.h"
#include "datafile/scramble.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace datafile::testing {

void WriteTree(const std::string& root, const std::map<std::string, std::string>& files) {
    std::filesystem::create_directories(root);
    for (const auto& [path, content] : files) {
        std::filesystem::path full = std::filesystem::path(root) / path;
        std::filesystem::create_directories(full.parent_path());
        platform::testing::WriteFileBytes(full, content);
    }
}

void Pack(const std::string& archive, const std::string& dir, std::uint32_t flags) {
    // A failed ASSERT returns from this helper only; the calling test runs on.
    PackFailure failure;
    ASSERT_TRUE(PackDirectory(archive.c_str(), dir.c_str(), flags, &failure))
        << failure.path << " " << DescribePackProblem(failure.problem);
}

std::string Word(std::uint32_t value) { return LittleEndian(value); }

std::string PlainBlock(const std::vector<HandRecord>& records) {
    std::string table;
    std::string body;
    // Record offsets count from the start of the block, so the first follows the table. With
    // records F and D the table takes 8 bytes and F's record 4 + 4 + 1 + 2 = 11, which puts D at
    // 19.
    std::uint32_t at = 4 * static_cast<std::uint32_t>(records.size());
    for (const HandRecord& r : records) {
        table += Word(at + static_cast<std::uint32_t>(body.size()));
        body += Word(r.value) + Word(r.offset) + static_cast<char>(r.flags) + r.name + '\0';
    }
    return table + body;
}

std::uint32_t BlockLength(const std::vector<HandRecord>& records) {
    // The length does not depend on the offsets, so a caller can measure with zeros and fill them
    // in later.
    return static_cast<std::uint32_t>(PlainBlock(records).size());
}

std::string HandArchive(std::uint32_t flags, std::uint32_t rootCount, const std::string& rootBlock,
                        const std::string& rest) {
    // Each piece is scrambled alone because the key depends on the length. The root block starts
    // at byte 12.
    return Word(flags) + Scrambled(Word(rootCount)) +
           Scrambled(Word(static_cast<std::uint32_t>(rootBlock.size()))) + Scrambled(rootBlock) +
           rest;
}

std::string Subdirectory(const std::string& block) {
    return Scrambled(Word(static_cast<std::uint32_t>(block.size()))) + Scrambled(block);
}

}  // namespace datafile::testing
