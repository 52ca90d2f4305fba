// The compressed envelope: the image's length as a little-endian 32-bit word,
// then a zlib stream of the image at level 9. Bytes after the end of the zlib
// stream are ignored when decoding.
#pragma once

#include <cstdint>

namespace datafile {

// Room given to the compressor for an image of `size` bytes:
// size * 1.05 + 16 with single-precision constants, truncated (100 gives 120).
// It is above zlib's worst case for every size, so compression never runs out
// of room.
std::uint64_t EnvelopeBound(std::uint32_t size);

// Encodes `size` bytes into a new buffer (datafile::AllocateBytes) of
// `*length` bytes. An envelope shorter than `padTo` is followed by zero bytes
// up to `padTo`, which decoding ignores. False, with nothing allocated, when
// memory runs out, compression fails or the envelope would pass 4 GiB.
bool EncodeEnvelope(const std::uint8_t* image, std::uint32_t size, std::uint32_t padTo,
                    std::uint8_t** envelope, std::uint32_t* length);

// A compressor kept for many envelopes, as a pack keeps one per thread: zlib's
// state at level 9 (about a quarter of a megabyte, most of it set up on every
// start) is made on first use and reset for each envelope, which gives the
// bytes a fresh one would. Used by one thread at a time.
class EnvelopeEncoder {
  public:
    EnvelopeEncoder() = default;
    ~EnvelopeEncoder();
    EnvelopeEncoder(const EnvelopeEncoder&) = delete;
    EnvelopeEncoder& operator=(const EnvelopeEncoder&) = delete;

    // As EncodeEnvelope; a state that could not be made is tried again on
    // the next call.
    bool Encode(const std::uint8_t* image, std::uint32_t size, std::uint32_t padTo,
                std::uint8_t** envelope, std::uint32_t* length);

  private:
    struct Stream;
    Stream* stream_ = nullptr;
};

// Decodes an envelope of `length` bytes into a new buffer of exactly `*size`
// bytes (null when the content is empty). False, with nothing allocated, when
// the envelope is shorter than its length field, the stream is damaged or
// incomplete, or it holds more than the stored length.
bool DecodeEnvelope(const std::uint8_t* envelope, std::uint32_t length, std::uint8_t** image,
                    std::uint32_t* size);

}  // namespace datafile
