/*
 * Keeps g_archiveList, a singly linked list: mounting appends a node at its tail, unmounting
 * unlinks the node and frees it with its archive. MountArchive opens the file and hands it to
 * MountOpenArchive, which owns it from then on, even when it fails.
 */
#include "datafile/archive_mount.h"

#include <new>

namespace datafile {

ArchiveNode* MountArchive(const char* path, ArchiveOpenFailure* failure) {
    auto* archive = new (std::nothrow) ArchiveFile;
    if (!archive) {
        if (failure) *failure = ArchiveOpenFailure{ArchiveOpenProblem::NoMemory};
        return nullptr;
    }
    if (!archive->Open(path, failure)) {
        delete archive;
        return nullptr;
    }
    return MountOpenArchive(archive, failure);
}

ArchiveNode* MountOpenArchive(ArchiveFile* archive, ArchiveOpenFailure* failure) {
    auto* node = new (std::nothrow) ArchiveNode{archive, nullptr, 1};
    if (!node) {
        delete archive;
        if (failure) *failure = ArchiveOpenFailure{ArchiveOpenProblem::NoMemory};
        return nullptr;
    }
    // Steps along the links rather than the nodes, so an empty list needs no case of its own.
    ArchiveNode** end = &g_archiveList;
    while (*end) end = &(*end)->next;
    *end = node;
    return node;
}

bool UnmountArchive(ArchiveNode* node) {
    for (ArchiveNode** link = &g_archiveList; *link; link = &(*link)->next) {
        if (*link != node) continue;
        *link = node->next;
        delete node->archive;
        delete node;
        return true;
    }
    return false;
}

void UnmountAllArchives() {
    while (g_archiveList) UnmountArchive(g_archiveList);
}

}  // namespace datafile
