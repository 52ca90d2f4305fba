// Extension points for files kept in another form on disk than in memory:
// the unscramble step after a whole-file read, the finishing step of an open
// and the encode step before the write-back. Plain files pass through unchanged.
//
// On disk a scrambled file is ScrambleBlock of its bytes, a compressed one an
// envelope, and a file that is both the scrambled envelope: scrambling is the
// outer layer, keyed by the length of everything stored.
#include <cstdint>

#include "datafile/data_file.h"
#include "datafile/envelope.h"
#include "datafile/image_memory.h"
#include "datafile/scramble.h"
#include "platform/mapped_view_copy.h"

namespace {

// A mapped view is decoded from a copy: another program may have shortened
// the file since it was mapped, and a fault while zlib reads the view would
// end the process. The copy fails cleanly instead.
enum class Decoded { Yes, NotAnEnvelope, ViewCut };

Decoded DecodeStoredImage(const std::uint8_t* stored, std::uint32_t length, bool mapped,
                          std::uint8_t** decoded, std::uint32_t* decodedSize) {
    if (!mapped) {
        return datafile::DecodeEnvelope(stored, length, decoded, decodedSize)
                   ? Decoded::Yes
                   : Decoded::NotAnEnvelope;
    }
    auto* copy = static_cast<std::uint8_t*>(datafile::AllocateBytes(length));
    // Open reports the failed allocation as what it is.
    if (!copy) return Decoded::NotAnEnvelope;
    Decoded result = !platform::CopyFromView(copy, stored, length) ? Decoded::ViewCut
                     : datafile::DecodeEnvelope(copy, length, decoded, decodedSize)
                         ? Decoded::Yes
                         : Decoded::NotAnEnvelope;
    datafile::FreeBytes(copy);
    return result;
}

// The scrambler takes a signed 32-bit count and leaves a block of 2 GiB or
// more as it is, which would store such a file unscrambled.
bool Scramblable(std::uint32_t length) { return length <= INT32_MAX; }

}  // namespace

void DataFile::UnscrambleStep(std::uint32_t flags) {
    // Only whole-file reads from disk come here; mapped views are read-only
    // and archive entries follow their archive's own flags.
    if ((flags & DF_SCRAMBLED) && data && size > 0) {
        ScrambleBlock(data, static_cast<std::int32_t>(size));
    }
}

bool DataFile::FinishTransforms() {
    storedLength = capacity;
    if (openFlags & DF_SCRAMBLED) state |= DF_SCRAMBLED;
    if (!(openFlags & DF_COMPRESSED)) return true;
    // An empty file opens as an empty image that is written back compressed.
    if (capacity != 0 && data) {
        std::uint8_t* decoded = nullptr;
        std::uint32_t decodedSize = 0;
        // On failure FinishOpen releases the stored image with everything else.
        switch (
            DecodeStoredImage(data, capacity, (state & DF_MAPPED) != 0, &decoded, &decodedSize)) {
            case Decoded::Yes:
                break;
            case Decoded::NotAnEnvelope:
                return FailWith(Problem::NotAnEnvelope);
            case Decoded::ViewCut:
                return FailWith(Problem::File, platform::FileError::Io);
        }
        // The write path keeps its file handle for the write-back; a read
        // open's own view goes with its mapping and file handle.
        if (openFlags & DF_WRITE) {
            ReleaseImage();
        } else {
            ReleaseAll();
        }
        data = decoded;
        size = capacity = decodedSize;
        state = openFlags & DF_SCRAMBLED;
    }
    state |= DF_COMPRESSED;
    return true;
}

bool DataFile::EncodeStep(bool* imageWritten) {
    *imageWritten = false;
    if (state & DF_COMPRESSED) {
        // Padding up to the file's length keeps Close from leaving old bytes
        // behind a shorter envelope: they would change every key of the next
        // unscramble, and the file never shrinks.
        std::uint8_t* envelope = nullptr;
        std::uint32_t length = 0;
        // The room for the worst case must fit 32 bits; past that, and when
        // memory runs out, the file is left untouched.
        if (datafile::EnvelopeBound(size) + 4 > UINT32_MAX) {
            return FailWith(Problem::TooLargeForForm, platform::FileError::TooLarge);
        }
        if (!datafile::EncodeEnvelope(data, size, storedLength, &envelope, &length)) {
            return FailWith(Problem::OutOfMemory);
        }
        if ((state & DF_SCRAMBLED) && !Scramblable(length)) {
            datafile::FreeBytes(envelope);
            return FailWith(Problem::TooLargeForForm, platform::FileError::TooLarge);
        }
        if (state & DF_SCRAMBLED) ScrambleBlock(envelope, static_cast<std::int32_t>(length));
        std::uint32_t done = 0;
        bool written =
            platform::Files().Write(fileHandle->handle, envelope, length, &done) && done == length;
        if (!written) FailWithFileError(platform::FileError::DiskFull);
        datafile::FreeBytes(envelope);
        ReleaseImage();
        *imageWritten = true;
        return written;
    }
    if (state & DF_SCRAMBLED) {
        if (!Scramblable(size)) {
            return FailWith(Problem::TooLargeForForm, platform::FileError::TooLarge);
        }
        ScrambleBlock(data, static_cast<std::int32_t>(size));
    }
    return true;
}
