// The compressed envelope: its room, its layout, padding, and every way a
// stored envelope can fail to decode.
#include "datafile/envelope.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "datafile/image_memory.h"
#include "datafile/testing/image_bytes.h"

namespace datafile::testing {
namespace {

// Tests the envelope format from both sides: a four-byte little-endian length, a zlib stream, then
// optional zero padding. The Encode and Decode helpers turn the raw buffers into strings and free
// them, so the tests compare whole strings, often against the separately built Envelope. The
// failure tests install an allocation filter that stays in force until it is set back to nullptr,
// which has to happen before anything else needs memory from the layer. A failed decode must leave
// its output pointer null, and the helper checks that on each failure.
std::string Text(std::size_t n) {
    std::string text(n, '\0');
    // The literal has 12 characters before its terminator, so the index wraps in time: Text(14) is
    // one whole line followed by "le".
    for (std::size_t i = 0; i < n; ++i) text[i] = "level data\r\n"[i % 12];
    return text;
}

// Returning false refuses the request, whatever its size.
bool RefuseEverything(std::size_t) { return false; }

const std::uint8_t* BytesOf(const std::string& bytes) {
    return reinterpret_cast<const std::uint8_t*>(bytes.data());
}

// padTo is the total length wanted, not the number of bytes to add; 0 asks for no padding.
std::string Encode(const std::string& image, std::uint32_t padTo = 0) {
    std::uint8_t* envelope = nullptr;
    std::uint32_t length = 0;
    EXPECT_TRUE(EncodeEnvelope(BytesOf(image), static_cast<std::uint32_t>(image.size()), padTo,
                               &envelope, &length));
    std::string out(reinterpret_cast<const char*>(envelope), length);
    FreeBytes(envelope);
    return out;
}

// On failure the caller's image is left untouched.
bool Decode(const std::string& envelope, std::string* image) {
    std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    if (!DecodeEnvelope(BytesOf(envelope), static_cast<std::uint32_t>(envelope.size()), &data,
                        &size)) {
        EXPECT_EQ(data, nullptr);
        return false;
    }
    // An empty image decodes to a null pointer with size 0, so null alone does not mean failure;
    // the return value decides.
    EXPECT_EQ(data == nullptr, size == 0);
    image->assign(reinterpret_cast<const char*>(data), size);
    FreeBytes(data);
    return true;
}

TEST(EnvelopeTest, BoundIsFormedFromSinglePrecisionConstantsAndTruncated) {
    struct Case {
        std::uint32_t size;
        // The bound needs 64 bits, as for the largest 32-bit size it is above UINT32_MAX.
        std::uint64_t bound;
    };
    // The values fit size * 1.05f + 16 with the fraction cut off. 1.05f is slightly below 1.05, so
    // size 20 gives 36.999999 and thus 36, where an exact 1.05 would give 37.
    for (Case c : {Case{0, 16}, Case{1, 17}, Case{20, 36}, Case{100, 120}, Case{1000, 1065},
                   Case{65536, 68828}, Case{UINT32_MAX, 4509715470u}}) {
        EXPECT_EQ(EnvelopeBound(c.size), c.bound) << c.size;
    }
    // Never below zlib's own worst case, so compression cannot run out of room.
    for (std::uint32_t size : {0u, 1u, 255u, 4096u, 1u << 20, 1u << 30}) {
        EXPECT_GE(EnvelopeBound(size), compressBound(size)) << size;
    }
}

TEST(EnvelopeTest, EncodesTheLengthThenALevelNineZlibStream) {
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{100}, std::size_t{70000}}) {
        SCOPED_TRACE(n);
        for (const std::string& image : {Text(n), Noise(n)}) {
            std::string envelope = Encode(image);
            ASSERT_GE(envelope.size(), 4u + 2u);
            EXPECT_EQ(envelope.substr(0, 4), LittleEndian(static_cast<std::uint32_t>(n)));
            // The zlib header: deflate, default window, the maximum-compression level.
            EXPECT_EQ(envelope.substr(4, 2), "\x78\xDA");
            // The bound covers the zlib stream alone, so the four bytes of the length field are
            // added to it.
            EXPECT_LE(envelope.size(), 4 + EnvelopeBound(static_cast<std::uint32_t>(n)));
            std::string decoded;
            ASSERT_TRUE(Decode(envelope, &decoded));
            EXPECT_EQ(decoded, image);
        }
    }
}

// One compressor kept for many envelopes, as each thread of a pack keeps one:
// every envelope must be what zlib gives the image alone, whatever came
// before it, a large image, an empty one or an encoding that failed.
TEST(EnvelopeTest, AKeptEncoderGivesEachImageTheBytesOfAFreshOne) {
    EnvelopeEncoder kept;
    auto encode = [&](const std::string& image, std::uint32_t padTo) {
        std::uint8_t* envelope = nullptr;
        std::uint32_t length = 0;
        EXPECT_TRUE(kept.Encode(BytesOf(image), static_cast<std::uint32_t>(image.size()), padTo,
                                &envelope, &length));
        std::string out(reinterpret_cast<const char*>(envelope), length);
        FreeBytes(envelope);
        return out;
    };
    // The sizes go down, up and down again, with an empty image between them, so state left over
    // from one image would show in the next. Text(100) comes twice and must give the same bytes
    // both times.
    for (const std::string& image :
         {Noise(70000), Text(100), std::string(), Text(300000), Noise(5), Text(100)}) {
        SCOPED_TRACE(image.size());
        EXPECT_EQ(encode(image, 0), Envelope(image));
    }
    std::string image = Text(1000);
    SetAllocationFilter(RefuseEverything);
    std::uint8_t* out = nullptr;
    std::uint32_t length = 0;
    // Called directly, because the lambda above expects success.
    EXPECT_FALSE(kept.Encode(BytesOf(image), 1000, 0, &out, &length));
    SetAllocationFilter(nullptr);
    // An image of 1000 bytes needs at most 4 + 1065 bytes, so padding to 2000 takes effect and the
    // length must be exactly 2000.
    std::string padded = encode(image, 2000);
    EXPECT_EQ(padded.substr(0, Envelope(image).size()), Envelope(image));
    EXPECT_EQ(padded.size(), 2000u);
}

TEST(EnvelopeTest, PaddingAndTrailingBytesAreIgnored) {
    std::string image = Text(300);
    std::string plain = Encode(image);
    std::string padded = Encode(image, static_cast<std::uint32_t>(plain.size() + 50));
    ASSERT_EQ(padded.size(), plain.size() + 50);
    EXPECT_EQ(padded.substr(0, plain.size()), plain);
    EXPECT_EQ(padded.substr(plain.size()), std::string(50, '\0'));
    // A pad shorter than the envelope changes nothing.
    EXPECT_EQ(Encode(image, 3), plain);

    for (const std::string& envelope : {padded, plain + "xyz"}) {
        std::string decoded;
        ASSERT_TRUE(Decode(envelope, &decoded));
        EXPECT_EQ(decoded, image);
    }
}

// The stored length acts as an upper limit: 101 or more for 100 bytes of data is accepted, and the
// size returned is what the stream really held.
TEST(EnvelopeTest, StoredLengthAboveTheDataDecodesToTheRealLength) {
    std::string image = Text(100);
    for (std::uint32_t stored : {101u, 5000u, UINT32_MAX}) {
        std::string decoded;
        ASSERT_TRUE(Decode(Envelope(image, stored), &decoded)) << stored;
        EXPECT_EQ(decoded, image);
    }
}

std::size_t g_largestRequest = 0;
// Returning true lets the request through, so this filter only watches.
bool RecordRequest(std::size_t size) {
    if (size > g_largestRequest) g_largestRequest = size;
    return true;
}

TEST(EnvelopeTest, AStoredLengthNoStreamCouldFillIsNotAllocated) {
    g_largestRequest = 0;
    SetAllocationFilter(RecordRequest);
    std::string decoded;
    bool ok = Decode(Envelope(Text(10), UINT32_MAX), &decoded);
    SetAllocationFilter(nullptr);
    EXPECT_TRUE(ok);
    EXPECT_EQ(decoded, Text(10));
    // The stored length claims almost 4 GiB, yet no single request may reach 1 MiB.
    EXPECT_LT(g_largestRequest, std::size_t{1} << 20);
}

TEST(EnvelopeTest, DamagedEnvelopesFailWithNothingAllocated) {
    std::string image = Text(1000);
    std::string good = Envelope(image);
    std::string corrupt = good;
    // Index 10 lies past the 4 length bytes and the 2 header bytes, so this inverts the fifth byte
    // of the deflate data.
    corrupt[10] = static_cast<char>(corrupt[10] ^ 0xFF);
    std::string badChecksum = good;
    // A zlib stream ends with its Adler-32 checksum, so the data still inflates and only the final
    // comparison fails.
    badChecksum.back() = static_cast<char>(badChecksum.back() ^ 0x01);
    struct Case {
        const char* what;
        std::string envelope;
    };
    // Cutting 8 bytes removes the 4 checksum bytes and the last 4 of the deflate data. A stored
    // 999 is one below the real 1000, the nearest length that must be refused.
    for (const Case& c : {
             Case{"empty", ""},
             Case{"shorter than the length field", std::string("\x05\0\0", 3)},
             Case{"length field only", LittleEndian(5)},
             Case{"not a zlib stream", LittleEndian(3) + "abc"},
             Case{"corrupt stream", corrupt},
             Case{"bad checksum", badChecksum},
             Case{"stream cut before its end", good.substr(0, good.size() - 8)},
             Case{"stored length below the data", Envelope(image, 999)},
             Case{"stored length zero for data", Envelope(image, 0)},
         }) {
        std::string decoded;
        EXPECT_FALSE(Decode(c.envelope, &decoded)) << c.what;
    }
}

TEST(EnvelopeTest, MemoryRunningOutFailsEncodingAndDecoding) {
    std::string image = Text(1000);
    std::string envelope = Envelope(image);
    SetAllocationFilter(RefuseEverything);
    std::uint8_t* out = nullptr;
    std::uint32_t length = 0;
    // The results are kept in variables so that the filter is lifted before the expectations run.
    bool encoded = EncodeEnvelope(BytesOf(image), 1000, 0, &out, &length);
    bool decoded = DecodeEnvelope(BytesOf(envelope), static_cast<std::uint32_t>(envelope.size()),
                                  &out, &length);
    SetAllocationFilter(nullptr);
    EXPECT_FALSE(encoded);
    EXPECT_FALSE(decoded);
    // Both calls share this pointer, so it shows that neither left a buffer behind.
    EXPECT_EQ(out, nullptr);
}

}  // namespace
}  // namespace datafile::testing
