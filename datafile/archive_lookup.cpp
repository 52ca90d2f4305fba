// The path lookup: one directory level read afresh from the archive per
// component, scanned in table order, first equal name wins.
#include <cstring>

#include "datafile/archive_directory.h"
#include "datafile/archive_file.h"
#include "datafile/archive_format.h"
#include "datafile/image_memory.h"

namespace datafile {
namespace {

// Handed out by every successful lookup, valid until the next one.
ArchiveEntryInfo g_entryInfo;

// The path upper-cased in place and cut into its components.
struct SplitPath {
    char text[kArchivePathBuffer];
    const char* components[kArchiveMaxComponents];
    std::uint32_t count = 0;
};

// False for a path that no lookup can find: too long for the buffer or with
// too many components.
bool Split(const char* path, SplitPath* split) {
    std::size_t length = strnlen(path, kArchivePathBuffer);
    if (length >= kArchivePathBuffer) return false;
    std::memcpy(split->text, path, length + 1);
    split->components[split->count++] = split->text;
    for (char* c = split->text; *c != '\0'; ++c) {
        if (!IsArchiveSeparator(*c)) {
            *c = ArchiveUpperCase(*c);
            continue;
        }
        *c = '\0';
        if (split->count == kArchiveMaxComponents) return false;
        split->components[split->count++] = c + 1;
    }
    return true;
}

// The first record of the level named `name`; false when none is, or when a
// damaged record comes before it.
bool FindRecord(const ArchiveDirectory& directory, const char* name, ArchiveRecord* record) {
    for (std::uint32_t i = 0; i < directory.count(); ++i) {
        if (!directory.Record(i, record)) return false;
        switch (CompareRecordName(*record, name)) {
            case NameComparison::Equal:
                return true;
            case NameComparison::PastBlock:
                return false;
            case NameComparison::Different:
                break;
        }
    }
    return false;
}

}  // namespace
}  // namespace datafile

using datafile::ArchiveDirectory;
using datafile::ArchiveRecord;

ArchiveEntryInfo* ArchiveFile::Lookup(const char* path, std::uint8_t** out) {
    datafile::SplitPath split;
    if (!datafile::Split(path, &split)) return nullptr;

    ArchiveDirectory directory;
    if (!directory.ReadRoot(*this)) return nullptr;
    ArchiveRecord record;
    for (std::uint32_t component = 0;; ++component) {
        if (!datafile::FindRecord(directory, split.components[component], &record)) return nullptr;
        if (!record.IsDirectory()) break;
        // A path that ends at a directory names no file.
        if (component + 1 == split.count) return nullptr;
        if (!directory.ReadSubdirectory(*this, record)) return nullptr;
    }
    // A file ends the lookup, whatever components follow it.
    if (!datafile::StoredBytesInside(*this, record)) return nullptr;

    ArchiveEntryInfo info{record.value, record.flags, record.offset};
    if (out) {
        if (!datafile::SeekArchive(*this, info.offset)) return nullptr;
        // Bounded by the archive's size, checked above.
        auto* bytes = static_cast<std::uint8_t*>(datafile::AllocateBytes(info.size));
        if (!bytes) return nullptr;
        *out = bytes;
        if (!ReadEntry(out, &info.size, archiveFlags)) {
            datafile::FreeBytes(*out);
            *out = nullptr;
            return nullptr;
        }
        // An empty image is a null pointer, as for an empty file on disk.
        if (info.size == 0) {
            datafile::FreeBytes(*out);
            *out = nullptr;
        }
    }
    datafile::g_entryInfo = info;
    return &datafile::g_entryInfo;
}
