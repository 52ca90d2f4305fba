// The archive step of a read open: looks the name up in the mounted archives.
#include "datafile/archive_file.h"
#include "datafile/data_file.h"

bool DataFile::FindInArchives(const char* name, bool mapped) {
    for (ArchiveNode* node = g_archiveList; node; node = node->next) {
        ArchiveFile* archive = node->archive;
        if (!node->enabled || !archive || !archive->fileHandle) continue;
        if (mapped) {
            // A window into the archive's view, as stored; the archive owns it.
            if (!archive->mappedBase) continue;
            const ArchiveEntryInfo* hit = archive->Lookup(name, nullptr);
            if (!hit) continue;
            data = const_cast<std::uint8_t*>(archive->mappedBase) + hit->offset;
            size = capacity = hit->size;
            state = DF_MAPPED;
        } else {
            const ArchiveEntryInfo* hit = archive->Lookup(name, &data);
            if (!hit) continue;
            size = capacity = hit->size;
            state = DF_FROM_ARCHIVE;
        }
        writeTime = 0;
        return true;
    }
    return false;
}
