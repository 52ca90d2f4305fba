// Helpers for archive tests: trees on disk, archives packed from them, and
// archives assembled byte by byte for the cases the writer never produces.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "datafile/archive_file.h"
#include "datafile/data_file.h"
#include "datafile/testing/image_bytes.h"

namespace datafile::testing {

// Writes each file (path relative to `root`, '/'-separated) with its content.
void WriteTree(const std::string& root, const std::map<std::string, std::string>& files);

// Packs `dir` into `archive`; fails the test when packing fails.
void Pack(const std::string& archive, const std::string& dir, std::uint32_t flags);

std::string Word(std::uint32_t value);

// One entry record of a hand-made directory block.
struct HandRecord {
    std::uint32_t value;   // stored length or entry count
    std::uint32_t offset;  // absolute offset of the bytes or of the subdirectory header
    std::uint8_t flags;    // 0x01 for a directory
    std::string name;      // stored as given, with a terminator added
};
inline constexpr std::uint8_t kDir = 0x01;

// The plain bytes of a directory block: the offset table, then the records.
std::string PlainBlock(const std::vector<HandRecord>& records);
// The length of PlainBlock(records), for placing what follows the block.
std::uint32_t BlockLength(const std::vector<HandRecord>& records);

// An archive: the plain flags word, the root's count and block length as
// scrambled words, the scrambled root block, then `rest` as it is.
std::string HandArchive(std::uint32_t flags, std::uint32_t rootCount, const std::string& rootBlock,
                        const std::string& rest = {});
// A subdirectory header and its block, scrambled, for the `rest` of an archive.
std::string Subdirectory(const std::string& block);

}  // namespace datafile::testing
