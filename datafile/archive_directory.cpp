/*
 * Loads one directory level of an archive into a block it owns and decodes records from it.
 * ReadRoot and ReadSubdirectory find the entry count and block length, and ReadBlock checks both
 * before it allocates and reads. The reads move the archive's shared file pointer, so the block
 * read must directly follow the header reads. Record names point into the block and die with it at
 * the next read or on destruction.
 */
#include "datafile/archive_directory.h"

#include "datafile/image_memory.h"

namespace datafile {

namespace {

// A count that is negative as a signed number names no entries at all.
std::uint32_t EntriesToScan(std::uint32_t storedCount) {
    // 0xFFFFFFFF is -1 as a signed number and gives 0.
    return static_cast<std::int32_t>(storedCount) < 0 ? 0 : storedCount;
}

}  // namespace

bool SeekArchive(ArchiveFile& archive, std::uint32_t offset) {
    if (!archive.fileHandle) return false;
    std::uint32_t now = 0;
    return platform::Files().Seek(archive.fileHandle->handle, offset, &now) && now == offset;
}

bool StoredBytesInside(const ArchiveFile& archive, const ArchiveRecord& file) {
    // Subtracting avoids a wrapped sum: offset 0xFFFFFFF0 plus value 0x20 would come to 0x10 in 32
    // bits.
    return file.offset <= archive.fileSize && file.value <= archive.fileSize - file.offset;
}

ArchiveDirectory::~ArchiveDirectory() { Release(); }

void ArchiveDirectory::Release() {
    datafile::FreeBytes(block_);
    block_ = nullptr;
    start_ = length_ = count_ = 0;
    countNegative_ = false;
}

bool ArchiveDirectory::ReadRoot(ArchiveFile& archive) {
    Release();
    std::uint8_t word[4];
    if (!SeekArchive(archive, 4) || !archive.ReadDir(word, 4)) return false;
    std::uint32_t count = LoadArchiveWord(word);
    if (!archive.ReadDir(word, 4)) return false;
    return ReadBlock(archive, kArchiveRootBlockStart, count, LoadArchiveWord(word));
}

bool ArchiveDirectory::ReadSubdirectory(ArchiveFile& archive, const ArchiveRecord& directory) {
    // Frees the block that directory.name may point into; only the record's own numbers are used
    // below.
    Release();
    std::uint32_t header = directory.offset;
    if (header > archive.fileSize || archive.fileSize - header < 4) return false;
    std::uint8_t word[4];
    if (!SeekArchive(archive, header) || !archive.ReadDir(word, 4)) return false;
    return ReadBlock(archive, header + 4, directory.value, LoadArchiveWord(word));
}

bool ArchiveDirectory::ReadBlock(ArchiveFile& archive, std::uint32_t start, std::uint32_t count,
                                 std::uint32_t length) {
    std::uint32_t entries = EntriesToScan(count);
    if (start > archive.fileSize || length > archive.fileSize - start) return false;
    // In 32 bits 0x40000000 entries times 4 would wrap to 0 and pass.
    if (std::uint64_t{entries} * 4 > length) return false;
    block_ = static_cast<std::uint8_t*>(datafile::AllocateBytes(length));
    if (!block_) return false;
    if (!archive.ReadDir(block_, length)) {
        Release();
        return false;
    }
    start_ = start;
    length_ = length;
    count_ = entries;
    countNegative_ = entries != count;
    return true;
}

bool ArchiveDirectory::Record(std::uint32_t index, ArchiveRecord* record) const {
    if (index >= count_) return false;
    // ReadBlock made sure that count_ table entries fit, so this load stays inside the block.
    std::uint32_t at = LoadArchiveWord(block_ + std::size_t{index} * 4);
    // The fixed part and at least the name's terminator must fit.
    if (at > length_ || length_ - at < kArchiveRecordFixedSize + 1) return false;
    const std::uint8_t* fixed = block_ + at;
    record->value = LoadArchiveWord(fixed);
    record->offset = LoadArchiveWord(fixed + 4);
    record->flags = fixed[8];
    record->name = reinterpret_cast<const char*>(fixed + kArchiveRecordFixedSize);
    record->nameRoom = length_ - at - kArchiveRecordFixedSize;
    record->at = at;
    return true;
}

NameComparison CompareRecordName(const ArchiveRecord& record, const char* wanted) {
    for (std::uint32_t i = 0; i < record.nameRoom; ++i) {
        // A shorter wanted name differs at its own terminator, so wanted is never read past its
        // end.
        if (record.name[i] != wanted[i]) return NameComparison::Different;
        if (wanted[i] == '\0') return NameComparison::Equal;
    }
    return NameComparison::PastBlock;
}

}  // namespace datafile
