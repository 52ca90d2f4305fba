// The data file object: a whole file held in memory as one image.
//
// Open reads the whole file (or maps it read-only), the stream operations work
// on the image only, and Close writes a file opened with DF_WRITE back in one
// write. A read open of a name missing on disk looks in the mounted archives
// and then restores a retired copy from OLDCRAP.
//
// A mapped image (DF_MAPPED) is the file itself. On POSIX its sharing lock is
// only advisory, so another program may shorten the file meanwhile, and the
// pages past the new end then fault when touched. What the layer promises:
// Open reads a view only through platform::CopyFromView (to decode an
// envelope) and fails cleanly when the file was cut; Close only unmaps. A
// caller that reads a mapped image and must survive such a cut copies it out
// with platform::CopyFromView too. On Windows a mapped file cannot be cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "datafile/line_scanner.h"
#include "platform/file_services.h"

// Open flags (passed to Open, kept in openFlags) and state bits (kept in state).
inline constexpr std::uint32_t DF_READ = 0x02;          // open flag
inline constexpr std::uint32_t DF_WRITE = 0x04;         // open flag
inline constexpr std::uint32_t DF_SCRAMBLED = 0x08;     // open flag and state bit
inline constexpr std::uint32_t DF_FROM_ARCHIVE = 0x10;  // state bit
inline constexpr std::uint32_t DF_MAPPED = 0x40;        // open flag and state bit
inline constexpr std::uint32_t DF_COMPRESSED = 0x80;    // open flag and state bit

namespace datafile {

// Longest name Open accepts: "OLDCRAP/" plus the name and its terminator must
// fit the layer's 256-byte path buffers.
inline constexpr std::uint32_t kDataFileMaxName = 247;
inline constexpr std::uint32_t kDataFilePathBuffer = 256;
inline constexpr std::uint32_t kDataFileGrowthStep = 0x10000;

// A separately allocated holder of one platform handle; a null pointer to a
// holder means that no handle is held.
struct HandleHolder {
    platform::Handle handle;
};

// Hands the handle that `guard` (a platform::ScopedFile or ScopedMapping)
// holds to a new holder; null, the guard still holding it, when memory runs out.
template <class Guard>
HandleHolder* HoldHandle(Guard& guard) {
    auto* holder = new (std::nothrow) HandleHolder{guard.Get()};
    if (holder) guard.Release();
    return holder;
}

// Creates every directory along `name` (each prefix before a '/' or '\').
// Failures to create are ignored: the prefix may exist or be a drive. Each
// directory it makes is put on the disk (FlushEntry) before the next, so that
// a file placed in it later does not vanish with it in a power cut; false
// when such a flush failed.
bool CreateDirectoriesAlong(const char* name);

}  // namespace datafile

class DataFile {
  public:
    DataFile() = default;
    ~DataFile();
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    // Closes the object first (writing it back if it was open for writing).
    // A read open restores a retired copy only for a name without a ".."
    // component, whose retired path could leave OLDCRAP. The open itself
    // takes any name.
    bool Open(const char* name, std::uint32_t flags);
    // The write path, with DF_WRITE added to `flags`, on a file the caller
    // has open for reading and writing and keeps open: the image is read from
    // it, and Close writes it back to it and leaves the handle to the caller.
    // For the temporary of a replacement (datafile/replacement_data_file.h),
    // which has no name to open.
    bool OpenHeld(platform::Handle file, std::uint32_t flags);
    // False when the object was not open, or when the write-back failed or an
    // earlier Write could not grow the image; everything is released either way.
    bool Close();

    void Read(void* dst, std::uint32_t len);
    void ReadLine(char* buf, std::int32_t max);
    void Write(const void* src, std::uint32_t len);
    void WriteLine(const char* text);

    // ReadLine without the copy, and a bulk pass over lines that pass as they
    // are: see datafile::LineScanner, which keeps what it learns of the image.
    using LineView = datafile::LineView;
    LineView TakeLine(std::int32_t max) {
        return lineScanner.TakeLine({data, size, position}, max);
    }
    template <class Accept>
    std::uint32_t TakeWholeLines(std::int32_t max, Accept accept) {
        return lineScanner.TakeWholeLines({data, size, position}, max, accept);
    }
    // WriteLine of a text of `length` bytes that need no terminator.
    void WriteLine(const char* text, std::uint32_t length);

    // The record; callers read position and size directly.
    std::uint32_t openFlags = 0;
    std::uint32_t state = 0;
    std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t position = 0;
    std::uint64_t writeTime = 0;
    std::uint32_t capacity = 0;
    datafile::HandleHolder* fileHandle = nullptr;
    datafile::HandleHolder* mappingHandle = nullptr;
    // Set when a Write could not grow the image; Close then reports failure
    // instead of writing back an image that lacks what was written.
    bool writeFailed = false;
    // Length of the image as it was stored when opened: for the write path the
    // file's length, which a shorter compressed write-back pads up to.
    std::uint32_t storedLength = 0;
    // Set when the last Open failed because memory for the image or its
    // holders could not be obtained.
    bool outOfMemory = false;

    // Why the last Open or Close failed, for the caller's message; the layer
    // prints nothing. Kept until the next Open or Close.
    enum class Problem {
        None,
        File,           // a file call failed: see fileError
        OutOfMemory,    // also outOfMemory, for an Open
        NotAnEnvelope,  // DF_COMPRESSED, and the stored bytes are no envelope
        // The write-back would store more than its form can hold: an
        // envelope of 4 GiB or more, or a scrambled block of 2 GiB or more,
        // which the scrambler's signed count leaves unscrambled.
        TooLargeForForm,
    };
    Problem problem = Problem::None;
    platform::FileError fileError = platform::FileError::None;

  private:
    // The file handle is the caller's (OpenHeld): Close leaves it open.
    bool handleBorrowed = false;
    // Bytes the heap block behind the image holds, when Write grew it beyond
    // `capacity`; zero when the block is exactly `capacity` bytes.
    std::size_t imageRoom = 0;
    // Forgotten by anything that changes the image.
    datafile::LineScanner lineScanner;

    // The read paths tell a name that could not be opened on disk, which goes
    // on to the fallback chain, from a failure after it was opened.
    enum class DiskOpen { Opened, NotOpened, Failed };

    bool OpenOnce(const char* name, std::uint32_t flags);
    bool OpenForWriting(const char* name, std::uint32_t flags);
    DiskOpen OpenMapped(const char* name);
    DiskOpen OpenPlain(const char* name, std::uint32_t flags);
    // Archive step (data_file_archive_step.cpp): fills the image from the first
    // mounted archive that holds the name.
    bool FindInArchives(const char* name, bool mapped);
    // Moves OLDCRAP/name back to name; true when the open should start again.
    // A failed move becomes the reason of the failed open.
    bool RestoreRetiredCopy(const char* name);
    // Reads the whole open file into a new heap image; false on a short read.
    bool ReadWholeFile(platform::Handle file);
    std::uint64_t QueryWriteTime(platform::Handle file);
    bool FinishOpen(std::uint32_t flags);
    // Records why the open or close fails; false, to return at once.
    bool FailWith(Problem why, platform::FileError error = platform::FileError::None);
    bool NoteOpenOutcome(bool opened, unsigned long failedBefore, platform::FileError otherwise);
    // The file services' last error (a short transfer counts as `shortOne`).
    bool FailWithFileError(platform::FileError shortOne = platform::FileError::Io);
    // Releases the image, the mapping and the file handle.
    void ReleaseAll();
    void ReleaseImage();
    bool WriteBack();
    // Where ReadLine with room for `limit` characters ends the line at
    // `position`: the bytes it stores and the bytes it consumes.
    struct LineCut {
        std::uint32_t stored;
        std::uint32_t consumed;
    };
    LineCut CutLine(std::uint32_t limit) const;

    // Extension points of the scrambled and compressed forms (data_file_transforms.cpp).
    void UnscrambleStep(std::uint32_t flags);
    bool FinishTransforms();
    bool EncodeStep(bool* imageWritten);
};
