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

#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>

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
// TakeLine finds the line ends of this many bytes of the image at once.
inline constexpr std::uint32_t kPairEndsBlock = 64;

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
// Failures are ignored: the prefix may exist or be a drive.
void CreateDirectoriesAlong(const char* name);

}  // namespace datafile

class DataFile {
  public:
    DataFile() = default;
    ~DataFile();
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    // Closes the object first (writing it back if it was open for writing).
    // A read open restores a retired copy only for a name that stays below
    // the working directory: not absolute (a leading separator or a drive such
    // as C:) and without a ".." component. The open itself takes any name.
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

    // A line as ReadLine(buf, max) delivers it, seen in the image instead of
    // copied: TakeLine consumes the same bytes, and `text` holds `length`
    // bytes, those that ReadLine's buffer holds up to its terminator.
    // `crLfFollows` tells that the bytes consumed are exactly the text and a
    // CR LF, so that the line written back with WriteLine is what was read.
    struct LineView {
        const char* text;
        std::uint32_t length;
        bool crLfFollows;
    };
    LineView TakeLine(std::int32_t max);
    // Takes, as TakeLine(max) would one by one, the lines that each come out
    // whole (followed by CR LF, no zero byte in the text) and that
    // `accept(text, length)` lets pass; stops before the first that does not
    // and gives the number taken. The lines taken lie back to back in the
    // image, from the old position to the new, so a caller copying them as
    // they are copies that one range. Cheaper per line than TakeLine.
    template <class Accept>
    std::uint32_t TakeWholeLines(std::int32_t max, Accept accept);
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

  private:
    // The file handle is the caller's (OpenHeld): Close leaves it open.
    bool handleBorrowed = false;
    // Bytes the heap block behind the image holds, when Write grew it beyond
    // `capacity`; zero when the block is exactly `capacity` bytes.
    std::size_t imageRoom = 0;
    // Offset of the first zero byte at or after the last TakeLine's start, or
    // `size` when there is none; valid while `zeroAheadKnown`. A text file has
    // none, so one search serves every line. Anything that changes the image
    // forgets it.
    std::uint32_t zeroAhead = 0;
    bool zeroAheadKnown = false;
    // Where CR LF pairs end (bit i: the LF at pairEndsBase + i) in the 64-byte
    // block of the image that the last TakeLine looked at. A base that is no
    // multiple of 64 stands for none; it is forgotten as `zeroAhead` is.
    static constexpr std::uint32_t kNoPairEnds = 1;
    std::uint64_t pairEnds = 0;
    std::uint32_t pairEndsBase = kNoPairEnds;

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
    static bool RestoreRetiredCopy(const char* name);
    // Reads the whole open file into a new heap image; false on a short read.
    bool ReadWholeFile(platform::Handle file);
    std::uint64_t QueryWriteTime(platform::Handle file);
    bool FinishOpen(std::uint32_t flags);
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
    // TakeLine's way to the end of a line (data_file_stream.cpp).
    // Kept out of line so that the common path of TakeLine stays short.
    [[gnu::noinline]] std::uint32_t NextPairEnd(std::uint32_t from, std::uint32_t end);
    // Finds and keeps the pair ends of the block at `base` (a multiple of 64
    // below `size`), and gives them.
    [[gnu::noinline]] std::uint64_t BlockPairEnds(std::uint32_t base);
    // The first pair end in [from, end), or `end`: from the block the last
    // line ended in when it has one, which is most lines.
    std::uint32_t PairEndFrom(std::uint32_t from, std::uint32_t end);
    [[gnu::noinline]] void FindZeroAhead();

    // Extension points of the scrambled and compressed forms (data_file_transforms.cpp).
    void UnscrambleStep(std::uint32_t flags);
    bool FinishTransforms();
    bool EncodeStep(bool* imageWritten);
};

inline std::uint32_t DataFile::PairEndFrom(std::uint32_t from, std::uint32_t end) {
    if ((from & ~(datafile::kPairEndsBlock - 1)) == pairEndsBase) {
        std::uint64_t ahead = pairEnds >> (from - pairEndsBase);
        if (ahead != 0) {
            std::uint32_t at = from + static_cast<std::uint32_t>(std::countr_zero(ahead));
            return at < end ? at : end;
        }
    }
    return NextPairEnd(from, end);
}

// Inline: a whole-file pass calls it once per line, and the call and the
// returned view cost as much as the common path itself.
inline DataFile::LineView DataFile::TakeLine(std::int32_t max) {
    if (max < 1 || position >= size) return {"", 0, false};
    if (!zeroAheadKnown || zeroAhead < position) FindZeroAhead();
    std::uint32_t available = size - position;
    auto limit = static_cast<std::uint32_t>(max - 1);
    std::uint32_t end = position + (available < limit ? available : limit);
    // The LF of the pair that ends the line is at index >= 1 of the line.
    std::uint32_t lf = PairEndFrom(position + 1, end);
    LineCut cut = lf < end ? LineCut{lf - 1 - position, lf + 1 - position}
                           : LineCut{end - position, end - position};
    const char* text = reinterpret_cast<const char*>(data + position);
    std::uint32_t start = position;
    position += cut.consumed;
    // ReadLine's buffer holds a zero byte of the line as its terminator.
    if (zeroAhead - start < cut.stored) return {text, zeroAhead - start, false};
    return {text, cut.stored, cut.consumed == cut.stored + 2};
}

template <class Accept>
std::uint32_t DataFile::TakeWholeLines(std::int32_t max, Accept accept) {
    if (max < 1 || position >= size || size - position < 2) return 0;
    if (!zeroAheadKnown || zeroAhead < position) FindZeroAhead();
    constexpr std::uint32_t kBlock = datafile::kPairEndsBlock;
    const auto limit = static_cast<std::uint32_t>(max - 1);
    // Kept in locals: `accept` reads the image through a char pointer, which
    // would otherwise make every member a fresh load for every line. A whole
    // line holds no zero byte, so `zeroAhead` stays ahead of the lines taken.
    const std::uint32_t zero = zeroAhead;
    std::uint32_t at = position;
    std::uint32_t taken = 0;
    // The pair ends still ahead in the block at `base`, one bit each. The LF
    // of a line's pair is at index >= 1 of the line; after a whole line the
    // next byte is no such LF, as it follows an LF, not a CR.
    std::uint32_t base = (at + 1) & ~(kBlock - 1);
    std::uint64_t ends = base == pairEndsBase ? pairEnds : BlockPairEnds(base);
    ends &= ~std::uint64_t{0} << (at + 1 - base);
    for (;;) {
        while (ends == 0) {
            // The next block lies past the image or past the limit of the
            // line: it is not whole. (Tested before adding, which could wrap
            // around near 4 GiB.)
            if (size - base <= kBlock || base + kBlock - at >= limit) {
                position = at;
                return taken;
            }
            base += kBlock;
            ends = BlockPairEnds(base);
        }
        std::uint32_t lf = base + static_cast<std::uint32_t>(std::countr_zero(ends));
        ends &= ends - 1;
        std::uint32_t length = lf - 1 - at;
        if (lf - at >= limit || zero - at < length ||
            !accept(reinterpret_cast<const char*>(data + at), length)) {
            break;
        }
        at = lf + 1;
        ++taken;
    }
    position = at;
    return taken;
}
