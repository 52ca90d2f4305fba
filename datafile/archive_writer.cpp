/*
 * Turns a collected directory tree into an archive, writing the front of the file last.
 * BlockLength and PlaceDirectories first fix where each directory goes, which depends on names and
 * child counts alone, so file data can start right behind that region. ArchiveOutput then reads,
 * encodes and writes the files, noting in each PackEntry where its bytes ended up. Only then can
 * the header and directory blocks be built from those entries and written at offset 0. The tree
 * itself carries results from step to step, and failures travel through one PackFailure.
 */
#include "datafile/archive_writer.h"

#include <cstring>
#include <string>

#include "datafile/archive_entry_encoder.h"
#include "datafile/archive_format.h"
#include "datafile/envelope.h"
#include "datafile/image_memory.h"
#include "datafile/replacement_data_file.h"
#include "datafile/scramble.h"
#include "platform/scoped_handles.h"

using platform::Files;
using platform::Handle;

namespace datafile {

namespace {

// Overwrites the whole record, so nothing of an earlier failure remains, and returns false for
// callers to pass on. Callers evaluate LastError() as an argument, before their scoped handles
// close and could change it.
bool Fail(PackFailure* failure, PackProblem problem, const std::string& path,
          platform::FileError error = platform::FileError::None) {
    *failure = PackFailure{problem, path, {}, error, {}};
    return false;
}

// The sum is 64-bit and clamped to UINT32_MAX. An oversized block then still exceeds the limit
// when PlaceDirectories or WriteInto adds the header size, instead of wrapping to a small length
// that would pass.
std::uint32_t BlockLength(const PackEntry& directory) {
    std::uint64_t length = 4 * std::uint64_t{directory.children.size()};
    for (const PackEntry& child : directory.children) {
        length += kArchiveRecordFixedSize + child.name.size() + 1;
    }
    return length > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(length);
}

// Gives every directory below `directory` its header offset, depth first,
// starting at *next; false when the directories alone pass 4 GiB.
bool PlaceDirectories(PackEntry& directory, std::uint64_t* next) {
    for (PackEntry& child : directory.children) {
        if (!child.isDirectory) continue;
        child.value = static_cast<std::uint32_t>(child.children.size());
        child.blockLength = BlockLength(child);
        // The 4 is the length word in front of the block. *next is 64-bit, so the sum cannot wrap
        // before it is compared.
        if (*next + 4 + child.blockLength > UINT32_MAX) return false;
        child.offset = static_cast<std::uint32_t>(*next);
        *next += 4 + child.blockLength;
        // *next already lies past the child's own block, so its subdirectories land behind that
        // block and before the child's next sibling.
        if (!PlaceDirectories(child, next)) return false;
    }
    return true;
}

// The plain bytes of a directory's block, from the values the writer filled in.
void BuildBlock(const PackEntry& directory, std::uint8_t* block) {
    // Records start right after the table of 4-byte record offsets. With children "a" and "bc" the
    // table takes 8 bytes, so the first record is at 8 and the second at 8 +
    // kArchiveRecordFixedSize + 2, the name's terminator included. This must add up as in
    // BlockLength, which sized the buffer.
    std::uint32_t record = 4 * static_cast<std::uint32_t>(directory.children.size());
    for (std::size_t i = 0; i < directory.children.size(); ++i) {
        const PackEntry& child = directory.children[i];
        StoreArchiveWord(block + 4 * i, record);
        std::uint8_t* at = block + record;
        StoreArchiveWord(at, child.value);
        StoreArchiveWord(at + 4, child.offset);
        at[8] = child.isDirectory ? kArchiveEntryDirectory : 0;
        std::memcpy(at + kArchiveRecordFixedSize, child.name.c_str(), child.name.size() + 1);
        record += kArchiveRecordFixedSize + static_cast<std::uint32_t>(child.name.size()) + 1;
    }
    // The block is scrambled as one unit, so no plain value may be stored in it after this.
    ScrambleBlock(block, static_cast<std::int32_t>(directory.blockLength));
}

void StoreScrambledWord(std::uint8_t* at, std::uint32_t value) {
    StoreArchiveWord(at, value);
    ScrambleBlock(at, 4);
}

// The headers and blocks of every directory below `directory`.
void BuildSubdirectories(const PackEntry& directory, std::uint8_t* region) {
    for (const PackEntry& child : directory.children) {
        if (!child.isDirectory) continue;
        // The region starts at archive offset 0, so an archive offset is also an index into it.
        // The length word is scrambled apart from the block behind it.
        StoreScrambledWord(region + child.offset, child.blockLength);
        BuildBlock(child, region + child.offset + 4);
        BuildSubdirectories(child, region);
    }
}

// Writes to a handle it does not own or close. The calls must come in the order StartFilesAt,
// StoreTree, WriteRegion.
class ArchiveOutput {
  public:
    ArchiveOutput(Handle file, std::uint32_t flags, PackFailure* failure)
        : file_(file), flags_(flags), failure_(failure) {}

    bool StartFilesAt(std::uint32_t offset) {
        position_ = offset;
        std::uint32_t now = 0;
        // Seeks past the end of the still empty file; the gap stays until WriteRegion fills it.
        if (Files().Seek(file_, offset, &now) && now == offset) return true;
        return Fail(failure_, PackProblem::WriteFailed, {}, Files().LastError());
    }

    // Stores every file of the tree, depth first in name order, opening each
    // entry relative to its directory as the tree was collected; an entry
    // that is no longer the file or directory that was checked fails.
    bool StoreTree(PackEntry& root) {
        platform::ScopedFile directory;
        platform::EntryStatus status;
        Handle handle = 0;
        if (!Files().OpenDirectory(root.source.c_str(), &handle, &status)) {
            return Fail(failure_, PackProblem::Unreadable, root.source, Files().LastError());
        }
        directory.Reset(handle);
        // The path could by now lead to another directory than the one collected, so its identity
        // is compared before anything below it is opened.
        if (!(status.identity == root.identity)) {
            return Fail(failure_, PackProblem::Changed, root.source);
        }
        const PackOptions* options = root.options;
        ArchiveEntryEncoder encoder(flags_, options ? options->jobs : 1);
        stored_ = options ? &options->stored : nullptr;
        // StoreFiles returns once every file is submitted, not written. The loop below waits for
        // the results still in the encoder, without which their entries would have no offset.
        if (!StoreFiles(root, handle, encoder)) return false;
        EncodedEntry done;
        while (encoder.Next(/*wait=*/true, &done)) {
            if (!WriteEncoded(done)) return false;
        }
        return true;
    }

    bool WriteRegion(const std::uint8_t* region, std::uint32_t length) {
        std::uint32_t now = 0;
        if (!Files().Seek(file_, 0, &now) || now != 0) {
            return Fail(failure_, PackProblem::WriteFailed, {}, Files().LastError());
        }
        return Write(region, length);
    }

  private:
    // Interleaves reading with writing: each file is submitted, and whatever results are ready are
    // written before the next is opened. A directory's handle stays open while its children are
    // visited, so one handle is held per level of depth.
    bool StoreFiles(PackEntry& directory, Handle handle, ArchiveEntryEncoder& encoder) {
        for (PackEntry& child : directory.children) {
            platform::ScopedFile opened;
            platform::EntryStatus status;
            Handle childHandle = 0;
            if (!Files().OpenAt(handle, child.diskName.c_str(), child.link, &childHandle,
                                &status)) {
                return Fail(failure_, PackProblem::Unreadable, child.source, Files().LastError());
            }
            // Checked before Reset, because the call can succeed without having opened anything.
            if (!status.opened) return Fail(failure_, PackProblem::Changed, child.source);
            opened.Reset(childHandle);
            bool isDirectory = status.kind == platform::EntryKind::Directory;
            if (!(status.identity == child.identity) || isDirectory != child.isDirectory ||
                (!isDirectory && status.kind != platform::EntryKind::File)) {
                return Fail(failure_, PackProblem::Changed, child.source);
            }
            if (isDirectory) {
                if (!StoreFiles(child, childHandle, encoder)) return false;
                continue;
            }
            std::uint32_t length = 0;
            if (!Files().Size(childHandle, &length)) {
                return Fail(failure_, PackProblem::Unreadable, child.source, Files().LastError());
            }
            // Room for the content first, so that memory stays bounded.
            EncodedEntry done;
            // Ends also when Next has no result to give, so a file too big for the encoder's limit
            // is still submitted once the encoder is drained.
            while (encoder.Full(length) && encoder.Next(/*wait=*/true, &done)) {
                if (!WriteEncoded(done)) return false;
            }
            std::uint8_t* bytes = nullptr;
            if (!ReadSource(child.source, childHandle, length, &bytes)) return false;
            opened.Close();
            // The entry's address comes back as the result's tag, so the tree's child lists must
            // not be resized until StoreTree has drained the encoder. The buffer is not freed here
            // after this call.
            encoder.Submit(&child, bytes, length);
            while (encoder.Next(/*wait=*/false, &done)) {
                if (!WriteEncoded(done)) return false;
            }
        }
        return true;
    }

    // Writes one encoded file at the end of what is written so far.
    bool WriteEncoded(const EncodedEntry& done) {
        auto& file = *static_cast<PackEntry*>(done.tag);
        if (!done.ok) {
            return Fail(
                failure_,
                done.tooLargeToScramble ? PackProblem::TooLargeToScramble : PackProblem::NoMemory,
                file.source);
        }
        // position_ is 64-bit, so the sum cannot wrap; once it passes, both the offset and the end
        // fit the 32-bit fields.
        bool ok = position_ + done.length <= UINT32_MAX ||
                  Fail(failure_, PackProblem::ArchiveTooLarge, file.source);
        if (ok) ok = Write(done.bytes, done.length);
        // Freed before the result is tested, so a failed write releases the buffer too.
        datafile::FreeBytes(done.bytes);
        if (!ok) return false;
        // The offset is taken at the moment of writing, so it is right in whatever order results
        // arrive. For a file, value is the stored length; for a directory it is the child count.
        file.offset = static_cast<std::uint32_t>(position_);
        file.value = done.length;
        position_ += done.length;
        // Called after offset and value are set, so the callback sees a finished entry along with
        // the length before encoding.
        if (stored_ && *stored_) (*stored_)(file, done.contentLength);
        return true;
    }

    // The `size` bytes of a source file, open as `source`, in a new buffer;
    // null for an empty file.
    bool ReadSource(const std::string& path, Handle source, std::uint32_t size,
                    std::uint8_t** bytes) {
        std::uint8_t* read = nullptr;
        if (size > 0) {
            read = static_cast<std::uint8_t*>(datafile::AllocateBytes(size));
            if (!read) return Fail(failure_, PackProblem::NoMemory, path);
            std::uint32_t done = 0;
            if (!Files().Read(source, read, size, &done) || done != size) {
                // Saved before FreeBytes, which might disturb the last error. A file that shrank
                // since Size was asked ends up here as a short read.
                platform::FileError error = Files().LastError();
                datafile::FreeBytes(read);
                return Fail(failure_, PackProblem::Unreadable, path, error);
            }
        }
        *bytes = read;
        return true;
    }

    bool Write(const void* bytes, std::uint32_t length) {
        std::uint32_t done = 0;
        // A short write counts as a failure, and an empty file makes no call at all.
        if (length == 0 || (Files().Write(file_, bytes, length, &done) && done == length)) {
            return true;
        }
        return Fail(failure_, PackProblem::WriteFailed, {}, Files().LastError());
    }

    Handle file_;
    std::uint32_t flags_;
    PackFailure* failure_;
    std::uint64_t position_ = 0;
    // Points into the caller's PackOptions, which must outlive StoreTree.
    const std::function<void(const PackEntry&, std::uint32_t)>* stored_ = nullptr;
};

// Writes the whole archive into the open, empty `file`.
bool WriteInto(Handle file, PackEntry& root, std::uint32_t flags, PackFailure* failure) {
    root.value = static_cast<std::uint32_t>(root.children.size());
    root.blockLength = BlockLength(root);
    std::uint64_t regionEnd = std::uint64_t{kArchiveRootBlockStart} + root.blockLength;
    if (regionEnd > UINT32_MAX || !PlaceDirectories(root, &regionEnd)) {
        return Fail(failure, PackProblem::ArchiveTooLarge, root.source);
    }
    ArchiveOutput output(file, flags, failure);
    // regionEnd is final here: files start at it, and WriteRegion later fills exactly the bytes
    // before it.
    if (!output.StartFilesAt(static_cast<std::uint32_t>(regionEnd))) return false;
    if (!output.StoreTree(root)) return false;

    // The header and every directory, contiguous from offset 0.
    auto length = static_cast<std::uint32_t>(regionEnd);
    auto* region = static_cast<std::uint8_t*>(datafile::AllocateBytes(length));
    if (!region) return Fail(failure, PackProblem::NoMemory, {});
    // The flags word is stored plain, while the two words after it are scrambled.
    StoreArchiveWord(region, flags);
    StoreScrambledWord(region + 4, root.value);
    StoreScrambledWord(region + 8, root.blockLength);
    BuildBlock(root, region + kArchiveRootBlockStart);
    BuildSubdirectories(root, region);
    bool written = output.WriteRegion(region, length);
    datafile::FreeBytes(region);
    return written;
}

}  // namespace

bool WriteArchive(const char* archivePath, PackEntry& root, std::uint32_t archiveFlags,
                  PackFailure* failure) {
    if (archiveFlags & ~kArchiveKnownFlags) {
        return Fail(failure, PackProblem::UnknownFlags, archivePath);
    }
    // Directories, read-only archives and archives held by others are left
    // alone; a missing archive appears only when complete.
    ReplacementDataFile replacement;
    if (!replacement.Begin(archivePath, platform::TargetPolicy::CreateAtKeep)) {
        return Fail(failure, PackProblem::WriteFailed, archivePath, replacement.Error());
    }
    if (WriteInto(replacement.Handle(), root, archiveFlags, failure)) {
        if (replacement.Commit()) return true;
        Fail(failure, PackProblem::WriteFailed, archivePath, replacement.Error());
    }
    // Write failures in ArchiveOutput carry no path, since it knows only a handle.
    // WriteArchiveInto leaves such a path empty for its caller.
    if (failure->path.empty()) failure->path = archivePath;
    return false;
}

bool WriteArchiveInto(Handle file, PackEntry& root, std::uint32_t archiveFlags,
                      PackFailure* failure) {
    if (archiveFlags & ~kArchiveKnownFlags) return Fail(failure, PackProblem::UnknownFlags, {});
    return WriteInto(file, root, archiveFlags, failure);
}

bool PackDirectory(const char* archivePath, const char* dir, std::uint32_t archiveFlags,
                   PackFailure* failure) {
    PackEntry root;
    // A failed collection stops before WriteArchive, so an existing archive is not touched.
    return CollectPackTree(dir, &root, failure, archivePath) &&
           WriteArchive(archivePath, root, archiveFlags, failure);
}

}  // namespace datafile
