// The compressed envelope: its room, its layout, padding, and every way a
// stored envelope can fail to decode.
#include "datafile/envelope.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "datafile/image_memory.h"

namespace datafile::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Text(std::size_t n) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>("level data\r\n"[i % 12]);
    return bytes;
}

// Bytes that deflate cannot shrink.
Bytes Noise(std::size_t n) {
    Bytes bytes(n);
    std::uint32_t x = 12345;
    for (auto& b : bytes) {
        x = x * 1103515245 + 12345;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return bytes;
}

Bytes Encode(const Bytes& image, std::uint32_t padTo = 0) {
    std::uint8_t* envelope = nullptr;
    std::uint32_t length = 0;
    EXPECT_TRUE(EncodeEnvelope(image.data(), static_cast<std::uint32_t>(image.size()), padTo,
                               &envelope, &length));
    Bytes out(envelope, envelope + length);
    datafile::FreeBytes(envelope);
    return out;
}

// An envelope made directly with zlib, with any stored length.
Bytes Envelope(std::uint32_t storedLength, const Bytes& image) {
    uLongf room = compressBound(static_cast<uLong>(image.size()));
    Bytes out(4 + room);
    EXPECT_EQ(compress2(out.data() + 4, &room, image.data(), image.size(), 9), Z_OK);
    out.resize(4 + room);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(storedLength >> (8 * i));
    return out;
}

bool Decode(const Bytes& envelope, Bytes* image) {
    std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    if (!DecodeEnvelope(envelope.data(), static_cast<std::uint32_t>(envelope.size()), &data,
                        &size)) {
        EXPECT_EQ(data, nullptr);
        return false;
    }
    EXPECT_EQ(data == nullptr, size == 0);
    image->assign(data, data + size);
    datafile::FreeBytes(data);
    return true;
}

TEST(EnvelopeTest, BoundIsFormedFromSinglePrecisionConstantsAndTruncated) {
    struct Case {
        std::uint32_t size;
        std::uint64_t bound;
    };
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
        for (const Bytes& image : {Text(n), Noise(n)}) {
            Bytes envelope = Encode(image);
            ASSERT_GE(envelope.size(), 4u + 2u);
            std::uint32_t stored = envelope[0] | envelope[1] << 8 | envelope[2] << 16 |
                                   static_cast<std::uint32_t>(envelope[3]) << 24;
            EXPECT_EQ(stored, n);
            // The zlib header: deflate, default window, the maximum-compression level.
            EXPECT_EQ(envelope[4], 0x78);
            EXPECT_EQ(envelope[5], 0xDA);
            EXPECT_LE(envelope.size(), 4 + EnvelopeBound(static_cast<std::uint32_t>(n)));
            Bytes decoded;
            ASSERT_TRUE(Decode(envelope, &decoded));
            EXPECT_EQ(decoded, image);
        }
    }
}

TEST(EnvelopeTest, PaddingAndTrailingBytesAreIgnored) {
    Bytes image = Text(300);
    Bytes plain = Encode(image);
    Bytes padded = Encode(image, static_cast<std::uint32_t>(plain.size() + 50));
    ASSERT_EQ(padded.size(), plain.size() + 50);
    EXPECT_EQ(Bytes(padded.begin(), padded.begin() + plain.size()), plain);
    EXPECT_EQ(Bytes(padded.begin() + plain.size(), padded.end()), Bytes(50, 0));
    // A pad shorter than the envelope changes nothing.
    EXPECT_EQ(Encode(image, 3), plain);

    Bytes trailing = plain;
    trailing.insert(trailing.end(), {'x', 'y', 'z'});
    for (const Bytes& envelope : {padded, trailing}) {
        Bytes decoded;
        ASSERT_TRUE(Decode(envelope, &decoded));
        EXPECT_EQ(decoded, image);
    }
}

TEST(EnvelopeTest, StoredLengthAboveTheDataDecodesToTheRealLength) {
    Bytes image = Text(100);
    for (std::uint32_t stored : {101u, 5000u, UINT32_MAX}) {
        Bytes decoded;
        ASSERT_TRUE(Decode(Envelope(stored, image), &decoded)) << stored;
        EXPECT_EQ(decoded, image);
    }
}

std::size_t g_largestRequest = 0;
bool RecordRequest(std::size_t size) {
    if (size > g_largestRequest) g_largestRequest = size;
    return true;
}

TEST(EnvelopeTest, AStoredLengthNoStreamCouldFillIsNotAllocated) {
    g_largestRequest = 0;
    datafile::SetAllocationFilter(RecordRequest);
    Bytes decoded;
    bool ok = Decode(Envelope(UINT32_MAX, Text(10)), &decoded);
    datafile::SetAllocationFilter(nullptr);
    EXPECT_TRUE(ok);
    EXPECT_EQ(decoded, Text(10));
    EXPECT_LT(g_largestRequest, std::size_t{1} << 20);
}

TEST(EnvelopeTest, DamagedEnvelopesFailWithNothingAllocated) {
    Bytes image = Text(1000);
    Bytes good = Envelope(1000, image);
    Bytes corrupt = good;
    corrupt[10] ^= 0xFF;
    Bytes badChecksum = good;
    badChecksum.back() ^= 0x01;
    struct Case {
        const char* what;
        Bytes envelope;
    };
    for (const Case& c : {
             Case{"empty", {}},
             Case{"shorter than the length field", {0x05, 0x00, 0x00}},
             Case{"length field only", {0x05, 0x00, 0x00, 0x00}},
             Case{"not a zlib stream", {0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'}},
             Case{"corrupt stream", corrupt},
             Case{"bad checksum", badChecksum},
             Case{"stream cut before its end", Bytes(good.begin(), good.end() - 8)},
             Case{"stored length below the data", Envelope(999, image)},
             Case{"stored length zero for data", Envelope(0, image)},
         }) {
        Bytes decoded;
        EXPECT_FALSE(Decode(c.envelope, &decoded)) << c.what;
    }
}

bool RefuseEverything(std::size_t) { return false; }

TEST(EnvelopeTest, MemoryRunningOutFailsEncodingAndDecoding) {
    Bytes image = Text(1000);
    Bytes envelope = Envelope(1000, image);
    datafile::SetAllocationFilter(RefuseEverything);
    std::uint8_t* out = nullptr;
    std::uint32_t length = 0;
    bool encoded = EncodeEnvelope(image.data(), 1000, 0, &out, &length);
    bool decoded =
        DecodeEnvelope(envelope.data(), static_cast<std::uint32_t>(envelope.size()), &out, &length);
    datafile::SetAllocationFilter(nullptr);
    EXPECT_FALSE(encoded);
    EXPECT_FALSE(decoded);
    EXPECT_EQ(out, nullptr);
}

}  // namespace
}  // namespace datafile::testing
