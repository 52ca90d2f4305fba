// The archive's on-disk layout, shared by the reader, the lister and the writer.
//
//   0   flags word, plain: DF_SCRAMBLED and/or DF_COMPRESSED, nothing else
//   4   root entry count N      (scrambled as 4 bytes)
//   8   root block length S     (scrambled as 4 bytes)
//   12  root directory block    (scrambled as S bytes)
//
// A directory block starts with an offset table of N words, each the offset
// of an entry record from the start of the block. A record is the stored
// length (files) or the entry count (directories), the absolute offset of the
// file's bytes or of the subdirectory's header, a flag byte and the
// upper-case name with its terminating zero. A subdirectory header is its
// block length (scrambled as 4 bytes) followed by its block.
#pragma once

#include <cstdint>

#include "datafile/data_file.h"

namespace datafile {

inline constexpr std::uint32_t kArchiveHeaderSize = 12;
inline constexpr std::uint32_t kArchiveRootBlockStart = 12;
inline constexpr std::uint32_t kArchiveKnownFlags = DF_SCRAMBLED | DF_COMPRESSED;

// A record's fixed part: stored length or count, offset, flag byte.
inline constexpr std::uint32_t kArchiveRecordFixedSize = 9;
inline constexpr std::uint8_t kArchiveEntryDirectory = 0x01;

// Limits of the path lookup: a path must fit a 1024-byte buffer with its
// terminator and may have at most 16 components.
inline constexpr std::uint32_t kArchivePathBuffer = 1024;
inline constexpr std::uint32_t kArchiveMaxComponents = 16;

inline std::uint32_t LoadArchiveWord(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

inline void StoreArchiveWord(std::uint8_t* p, std::uint32_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
    p[2] = static_cast<std::uint8_t>(value >> 16);
    p[3] = static_cast<std::uint8_t>(value >> 24);
}

inline bool IsArchiveSeparator(char c) { return c == '/' || c == '\\'; }

// The C runtime's upper-casing in its default locale: ASCII letters only.
inline char ArchiveUpperCase(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

}  // namespace datafile
