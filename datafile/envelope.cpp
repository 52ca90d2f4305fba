#include "datafile/envelope.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "datafile/image_memory.h"

namespace datafile {

namespace {

constexpr std::uint32_t kLengthField = 4;
// Deflate cannot expand data by more than about 1032:1, so no genuine stream
// of n bytes decodes to more than this; a larger stored length is capped here
// instead of being allocated in full.
constexpr std::uint64_t kMaxInflateRatio = 1040;

std::uint32_t LoadLength(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

}  // namespace

std::uint64_t EnvelopeBound(std::uint32_t size) {
    constexpr float kFactor = 1.05f;
    constexpr float kAddend = 16.0f;
    // Formed in double precision from the single-precision constants; stored
    // files were sized this way, so the rounding is kept exactly.
    return static_cast<std::uint64_t>(static_cast<double>(size) * static_cast<double>(kFactor) +
                                      static_cast<double>(kAddend));
}

struct EnvelopeEncoder::Stream {
    z_stream z{};
};

EnvelopeEncoder::~EnvelopeEncoder() {
    if (!stream_) return;
    deflateEnd(&stream_->z);
    delete stream_;
}

bool EnvelopeEncoder::Encode(const std::uint8_t* image, std::uint32_t size, std::uint32_t padTo,
                             std::uint8_t** envelope, std::uint32_t* length) {
    std::uint64_t bound = EnvelopeBound(size);
    std::uint64_t room = bound + kLengthField;
    if (room < padTo) room = padTo;
    if (room > UINT32_MAX || room > SIZE_MAX) return false;
    if (!stream_) {
        stream_ = new (std::nothrow) Stream;
        if (!stream_) return false;
        // compress2's settings at level 9: the default window and memory level.
        if (deflateInit(&stream_->z, 9) != Z_OK) {
            delete stream_;
            stream_ = nullptr;
            return false;
        }
    } else if (deflateReset(&stream_->z) != Z_OK) {
        return false;
    }
    auto* out = static_cast<std::uint8_t*>(datafile::AllocateBytes(static_cast<std::size_t>(room)));
    if (!out) return false;
    for (std::uint32_t i = 0; i < kLengthField; ++i) {
        out[i] = static_cast<std::uint8_t>(size >> (8 * i));
    }
    // All the input and all the room at once, finishing on the first call, as
    // compress2 does for anything under 4 GiB: the same calls give the same
    // stream.
    z_stream& z = stream_->z;
    z.next_in = const_cast<Bytef*>(image);
    z.avail_in = size;
    z.next_out = out + kLengthField;
    z.avail_out = static_cast<uInt>(bound);
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) {
        datafile::FreeBytes(out);
        return false;
    }
    std::uint32_t used = static_cast<std::uint32_t>(z.total_out) + kLengthField;
    if (used < padTo) {
        std::memset(out + used, 0, padTo - used);
        used = padTo;
    }
    *envelope = out;
    *length = used;
    return true;
}

bool EncodeEnvelope(const std::uint8_t* image, std::uint32_t size, std::uint32_t padTo,
                    std::uint8_t** envelope, std::uint32_t* length) {
    EnvelopeEncoder once;
    return once.Encode(image, size, padTo, envelope, length);
}

bool DecodeEnvelope(const std::uint8_t* envelope, std::uint32_t length, std::uint8_t** image,
                    std::uint32_t* size) {
    if (length < kLengthField) return false;
    std::uint32_t stored = LoadLength(envelope);
    std::uint32_t streamLength = length - kLengthField;
    std::uint64_t possible = std::uint64_t{streamLength} * kMaxInflateRatio + 64;
    std::uint32_t room = stored < possible ? stored : static_cast<std::uint32_t>(possible);

    auto* out = static_cast<std::uint8_t*>(datafile::AllocateBytes(room));
    if (!out) return false;
    uLongf produced = room;
    int result = uncompress(out, &produced, envelope + kLengthField, streamLength);
    // A capped room that filled up may only mean the stored length lied; the
    // stream is then larger than deflate allows and counts as damaged too.
    if (result != Z_OK) {
        datafile::FreeBytes(out);
        return false;
    }
    if (produced == 0) {
        datafile::FreeBytes(out);
        out = nullptr;
    } else if (produced < room) {
        if (void* smaller = datafile::ResizeBytes(out, produced))
            out = static_cast<std::uint8_t*>(smaller);
    }
    *image = out;
    *size = static_cast<std::uint32_t>(produced);
    return true;
}

}  // namespace datafile
