// Fuzzes the archive lookup over arbitrary archive bytes and paths: the
// lookup itself (finding only, and loading the file), the archive step of
// plain and mapped opens, and the archive lister, whose listing must stay
// bounded by the archive's size.
//
// Input: the first byte gives the length of the path text that follows; the
// path text holds one path per line; the rest is the archive file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "datafile/archive_file.h"
#include "datafile/archive_listing.h"
#include "datafile/archive_mount.h"
#include "datafile/data_file.h"
#include "datafile/image_memory.h"
#include "fuzz/memory_file_services.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

std::vector<std::string> Paths(const std::uint8_t* text, std::size_t size) {
    std::vector<std::string> paths(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (text[i] == '\n') {
            paths.emplace_back();
        } else {
            paths.back() += static_cast<char>(text[i]);
        }
    }
    return paths;
}

void LookUp(ArchiveFile& archive, const std::string& path) {
    const ArchiveEntryInfo* found = archive.Lookup(path.c_str(), nullptr);
    if (found) {
        Check(found->offset <= archive.fileSize && found->size <= archive.fileSize - found->offset);
        Check((found->flags & 0x01) == 0);
    }
    std::uint8_t* bytes = nullptr;
    const ArchiveEntryInfo* loaded = archive.Lookup(path.c_str(), &bytes);
    if (!loaded) Check(bytes == nullptr);
    if (loaded) Check((bytes == nullptr) == (loaded->size == 0));
    datafile::FreeBytes(bytes);

    for (std::uint32_t flags : {DF_READ, DF_MAPPED, DF_READ | DF_COMPRESSED}) {
        DataFile file;
        if (file.Open(path.c_str(), flags)) {
            Check(file.size <= file.capacity && (file.data != nullptr || file.size == 0));
            if (file.size != 0) {
                // Touch every byte of the image.
                volatile std::uint8_t sum = 0;
                for (std::uint32_t i = 0; i < file.size; ++i) sum = sum + file.data[i];
            }
            Check(file.Close());
        } else {
            Check(file.openFlags == 0 && file.data == nullptr && file.fileHandle == nullptr);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t pathBytes = data[0];
    if (pathBytes > size - 1) pathBytes = size - 1;
    const std::uint8_t* archiveBytes = data + 1 + pathBytes;
    const std::size_t archiveSize = size - 1 - pathBytes;

    platform::testing::MemoryFileServices files;
    {
        platform::ScopedFileServices use(files);
        files.Put("game.arc", archiveBytes, archiveSize);
        ArchiveNode* node = datafile::MountArchive("game.arc");
        if (node) {
            for (const std::string& path : Paths(data + 1, pathBytes)) LookUp(*node->archive, path);
            // Every file listed has a record of its own, of 10 bytes at least,
            // in a directory block reached once: shared or looping blocks
            // must not multiply the listing.
            std::size_t visits = 0;
            datafile::ListArchiveFiles(*node->archive, [&](const char* path, std::uint32_t) {
                Check(std::strlen(path) < 4096);
                ++visits;
            });
            Check(visits * 10 <= archiveSize);
        }
        datafile::UnmountAllArchives();
    }
    Check(files.NothingOpen());
    return 0;
}
