// Scrambled and compressed data files: what each open leaves in the object,
// the bytes Close leaves on disk, and what a failed decode or encode leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "datafile/data_file.h"
#include "datafile/envelope.h"
#include "datafile/image_memory.h"
#include "datafile/scramble.h"
#include "datafile/testing/image_bytes.h"
#include "platform/testing/fault_injecting_file_services.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace datafile::testing {
namespace {

namespace fs = std::filesystem;
using platform::ScopedFileServices;
using platform::testing::FaultInjectingFileServices;
using platform::testing::Op;
using platform::testing::ReadFileBytes;
using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;

// Uses EXPECT because a function that returns a value cannot use ASSERT. The decoder hands over a
// block that the caller owns, so the bytes are copied out before it is freed.
std::string Decoded(const std::string& envelope) {
    std::uint8_t* image = nullptr;
    std::uint32_t size = 0;
    EXPECT_TRUE(DecodeEnvelope(reinterpret_cast<const std::uint8_t*>(envelope.data()),
                               static_cast<std::uint32_t>(envelope.size()), &image, &size));
    std::string out(reinterpret_cast<const char*>(image), size);
    datafile::FreeBytes(image);
    return out;
}

// Repeated lines that compress well, cut to exactly n bytes even if that falls inside a line.
std::string Text(std::size_t n) {
    std::string out;
    while (out.size() < n) out += "\tPROP\r\n\t\t12.500000\r\n";
    out.resize(n);
    return out;
}

class TransformsTest : public ::testing::Test {
  protected:
    ScopedTempDir dir;
    FaultInjectingFileServices files;
    ScopedFileServices use{files};

    // Runs after the test's own objects are gone but before the members are destroyed, so the
    // counts are final. The filter is cleared here as well because a failed ASSERT can leave a
    // test early, and the next one would inherit it.
    void TearDown() override {
        datafile::SetAllocationFilter(nullptr);
        EXPECT_EQ(files.LiveHandles(), 0);
        EXPECT_EQ(files.LiveMappings(), 0);
        EXPECT_EQ(files.LiveViews(), 0);
    }

    // Writes from offset 0 and does not shorten: over a longer existing file the old tail of the
    // image would remain. Tests that need exact content use a new name or content at least as
    // long.
    void Put(const char* name, std::uint32_t flags, const std::string& content) {
        DataFile f;
        ASSERT_TRUE(f.Open(name, DF_WRITE | flags));
        f.Write(content.data(), static_cast<std::uint32_t>(content.size()));
        ASSERT_TRUE(f.Close());
    }

    std::string Get(const char* name, std::uint32_t flags) {
        DataFile f;
        EXPECT_TRUE(f.Open(name, DF_READ | flags));
        std::string image = Image(f);
        f.Close();
        return image;
    }
};

TEST_F(TransformsTest, EveryFormRoundTripsAndHasItsLayoutOnDisk) {
    const std::string content = Text(5000) + "tail";
    struct Case {
        std::uint32_t flags;
        std::string onDisk;
    };
    for (const Case& c : {
             // The order of the two forms is fixed: content is compressed first and the whole
             // envelope scrambled afterwards, so reading has to unscramble before it decodes.
             Case{DF_SCRAMBLED, Scrambled(content)},
             Case{DF_COMPRESSED, Envelope(content)},
             Case{DF_SCRAMBLED | DF_COMPRESSED, Scrambled(Envelope(content))},
         }) {
        SCOPED_TRACE(c.flags);
        Put("level.prp", c.flags, content);
        EXPECT_EQ(ReadFileBytes("level.prp"), c.onDisk);
        EXPECT_EQ(Get("level.prp", c.flags), content);
        // Without the flags the bytes are presented as stored.
        EXPECT_EQ(Get("level.prp", 0), c.onDisk);
        // A write keeps the length of an existing file, so a leftover from this pass would change
        // the bytes expected in the next.
        fs::remove("level.prp");
    }
}

TEST_F(TransformsTest, ScrambledEnvelopeStartsWithTheLengthUnderTheFirstKey) {
    const std::string content = Text(100);
    Put("s.dat", DF_SCRAMBLED | DF_COMPRESSED, content);
    std::string disk = ReadFileBytes("s.dat");
    ASSERT_GE(disk.size(), 4u);
    // The first key depends on the number of bytes scrambled. For 40 bytes the complement is
    // 0xFFFFFFD7, which is then XORed with the seed. Unscrambling with any other count gives a
    // wrong stored length.
    std::uint32_t key = ~static_cast<std::uint32_t>(disk.size()) ^ ScrambleSeed();
    EXPECT_EQ(disk.substr(0, 4), LittleEndian(100 ^ key));
    // The file is exactly as long as the envelope.
    EXPECT_EQ(Decoded(Scrambled(disk)), content);
    // Scrambling is its own inverse and adds no bytes, which is why Scrambled also serves to undo
    // it in the check above.
    EXPECT_EQ(disk.size(), Envelope(content).size());
}

TEST_F(TransformsTest, StateAndHandlesAfterEachKindOfOpen) {
    const std::string content = Text(300);
    WriteFileBytes("plain", content);
    WriteFileBytes("packed", Envelope(content));
    WriteFileBytes("empty", "");
    // The expected state keeps the scrambled and compressed bits, leaves out read and write, and
    // has the mapped bit only while data really is a view.
    struct Case {
        const char* name;
        std::uint32_t flags;
        std::uint32_t state;
        bool holdsFile;
        bool holdsMapping;
        std::string image;
    };
    for (const Case& c : {
             Case{"plain", DF_READ | DF_SCRAMBLED, DF_SCRAMBLED, false, false, Scrambled(content)},
             // A mapped view is presented as stored.
             Case{"plain", DF_MAPPED | DF_SCRAMBLED, DF_MAPPED | DF_SCRAMBLED, true, true, content},
             Case{"plain", DF_WRITE | DF_SCRAMBLED, DF_SCRAMBLED, true, false, Scrambled(content)},
             Case{"packed", DF_READ | DF_COMPRESSED, DF_COMPRESSED, false, false, content},
             // Decoding leaves a heap image: the view, mapping and handle are gone.
             Case{"packed", DF_MAPPED | DF_COMPRESSED, DF_COMPRESSED, false, false, content},
             Case{"packed", DF_WRITE | DF_MAPPED | DF_COMPRESSED, DF_COMPRESSED, true, false,
                  content},
             Case{"empty", DF_READ | DF_COMPRESSED, DF_COMPRESSED, false, false, ""},
             Case{"empty", DF_WRITE | DF_SCRAMBLED | DF_COMPRESSED, DF_SCRAMBLED | DF_COMPRESSED,
                  true, false, ""},
         }) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.flags));
        DataFile f;
        ASSERT_TRUE(f.Open(c.name, c.flags));
        EXPECT_EQ(f.openFlags, c.flags);
        EXPECT_EQ(f.state, c.state);
        EXPECT_EQ(f.position, 0u);
        EXPECT_EQ(f.fileHandle != nullptr, c.holdsFile);
        EXPECT_EQ(f.mappingHandle != nullptr, c.holdsMapping);
        EXPECT_EQ(files.LiveViews(), c.holdsMapping ? 1 : 0);
        EXPECT_EQ(f.size, f.capacity);
        // Null data is expected exactly for the empty images, also when the object is open for
        // writing.
        EXPECT_EQ(f.data == nullptr, c.image.empty());
        EXPECT_EQ(Image(f), c.image);
        EXPECT_TRUE(f.Close());
    }
    // The write opens wrote back what they read, in the form they read it.
    EXPECT_EQ(ReadFileBytes("plain"), content);
    EXPECT_EQ(ReadFileBytes("packed"), Envelope(content));
    EXPECT_EQ(ReadFileBytes("empty"), "");
}

// The filter lambdas capture nothing, so what they see has to leave through a global.
std::size_t g_lastRequest = 0;

TEST_F(TransformsTest, DecodingAllocatesTheStoredLengthAndKeepsTheRealOne) {
    const std::string content = Noise(100);
    WriteFileBytes("exact", Envelope(content));
    // Refuses nothing: it only notes the size of the latest request.
    datafile::SetAllocationFilter([](std::size_t size) {
        g_lastRequest = size;
        return true;
    });
    {
        DataFile f;
        ASSERT_TRUE(f.Open("exact", DF_READ | DF_COMPRESSED));
        EXPECT_EQ(f.size, 100u);
        EXPECT_EQ(f.capacity, 100u);
        EXPECT_EQ(Image(f), content);
        // After the whole file came one block of exactly the stored length.
        EXPECT_EQ(g_lastRequest, 100u);
    }

    // A stored length above the data decodes to the data's real length.
    WriteFileBytes("generous", Envelope(content, 4000));
    DataFile f;
    ASSERT_TRUE(f.Open("generous", DF_READ | DF_COMPRESSED));
    // The stored length is an upper limit for the decoder, not the size of the result: 4000 is
    // announced, 100 bytes come out, and both size and capacity report 100.
    EXPECT_EQ(f.size, 100u);
    EXPECT_EQ(f.capacity, 100u);
    EXPECT_EQ(Image(f), content);
}

TEST_F(TransformsTest, EnvelopeWithBytesAfterItsStreamDecodesTheSame) {
    const std::string content = Text(777);
    WriteFileBytes("long", Envelope(content) + "stale bytes of an older, longer file");
    // The decoder stops at the end of the stream and ignores the rest. Rewriting a file with a
    // shorter envelope relies on this.
    EXPECT_EQ(Get("long", DF_COMPRESSED), content);
}

TEST_F(TransformsTest, NewCompressedFileWithNothingWrittenStaysEmpty) {
    {
        DataFile f;
        ASSERT_TRUE(f.Open("new/empty.dat", DF_WRITE | DF_COMPRESSED));
        EXPECT_TRUE(f.Close());
    }
    // An empty image is written as no bytes at all, not as an envelope of length 0, and the
    // reading side accepts an empty file in return.
    EXPECT_EQ(fs::file_size("new/empty.dat"), 0u);
    DataFile f;
    ASSERT_TRUE(f.Open("new/empty.dat", DF_READ | DF_COMPRESSED));
    EXPECT_EQ(f.size, 0u);
    EXPECT_EQ(f.data, nullptr);
    // The form stays recorded even though there was nothing to decode.
    EXPECT_EQ(f.state, DF_COMPRESSED);
}

TEST_F(TransformsTest, FailedDecodeLeavesTheObjectClosedAndTheFileAsItWas) {
    std::string good = Envelope(Text(2000));
    std::string corrupt = good;
    // The length takes the first 4 bytes, so byte 12 lies in the stream. XOR with a nonzero value
    // is sure to change it.
    corrupt[12] = static_cast<char>(corrupt[12] ^ 0x5A);
    struct Case {
        const char* what;
        std::string onDisk;
        std::uint32_t flags;
    };
    const std::uint32_t kModes[] = {DF_READ, DF_MAPPED, DF_WRITE};
    for (const Case& c : {
             Case{"corrupt stream", corrupt, 0},
             Case{"cut stream", good.substr(0, good.size() - 10), 0},
             Case{"shorter than 4 bytes", "\x05\x00\x00", 0},
             Case{"stored length below the data", Envelope(Text(2000), 1999), 0},
             Case{"plain text", Text(50), 0},
             // A mapped view is never unscrambled, so its envelope cannot decode.
             Case{"scrambled envelope, mapped", Scrambled(good), DF_SCRAMBLED},
         }) {
        for (std::uint32_t mode : kModes) {
            // The plain and write modes unscramble first and would decode this envelope correctly,
            // so only the mapped mode belongs in a test of failures.
            if (c.flags & DF_SCRAMBLED && mode != DF_MAPPED) continue;
            SCOPED_TRACE(std::string(c.what) + " mode " + std::to_string(mode));
            WriteFileBytes("bad.dat", c.onDisk);
            DataFile f;
            EXPECT_FALSE(f.Open("bad.dat", mode | c.flags | DF_COMPRESSED));
            EXPECT_EQ(f.openFlags, 0u);
            EXPECT_EQ(f.data, nullptr);
            EXPECT_EQ(f.fileHandle, nullptr);
            EXPECT_EQ(f.mappingHandle, nullptr);
            EXPECT_EQ(files.LiveHandles(), 0);
            EXPECT_EQ(files.LiveViews(), 0);
            // In write mode this shows that a failed decode closes without a write-back, which
            // would have replaced the stored bytes.
            EXPECT_EQ(ReadFileBytes("bad.dat"), c.onDisk);
        }
    }
}

// Rewriting an existing compressed file with content that packs smaller: the
// file keeps its length, and the envelope is padded with zeros up to it before
// it is scrambled, so the next open unscrambles with the same count.
TEST_F(TransformsTest, RewriteWithAShorterEnvelopeKeepsTheFileLengthAndDecodes) {
    for (std::uint32_t scrambled : {0u, DF_SCRAMBLED}) {
        SCOPED_TRACE(scrambled);
        const std::uint32_t flags = DF_COMPRESSED | scrambled;
        // Noise hardly packs while 4000 equal letters pack to very little, so the second envelope
        // is sure to be the shorter one.
        const std::string before = Noise(4000);
        const std::string after(4000, 'z');
        Put("rewrite.dat", flags, before);
        const std::uintmax_t oldLength = fs::file_size("rewrite.dat");
        {
            DataFile f;
            ASSERT_TRUE(f.Open("rewrite.dat", DF_WRITE | flags));
            EXPECT_EQ(Image(f), before);
            // Both contents have 4000 bytes, so this overwrites the whole image. A shorter text
            // would leave the end of the old one in place, as an image does not shrink.
            f.Write(after.data(), static_cast<std::uint32_t>(after.size()));
            EXPECT_TRUE(f.Close());
        }
        std::string disk = ReadFileBytes("rewrite.dat");
        ASSERT_EQ(disk.size(), oldLength);
        // Undone over the full file length, padding included, since that is the count the keys
        // were made from. If only the envelope had been scrambled, this would not give it back.
        if (scrambled) disk = Scrambled(disk);
        std::string envelope = Envelope(after);
        EXPECT_EQ(disk, envelope + std::string(oldLength - envelope.size(), '\0'));
        EXPECT_EQ(Get("rewrite.dat", flags), after);

        // Content that packs larger grows the file to the new envelope.
        const std::string grown = Noise(9000);
        {
            DataFile f;
            ASSERT_TRUE(f.Open("rewrite.dat", DF_WRITE | flags));
            f.Write(grown.data(), static_cast<std::uint32_t>(grown.size()));
            EXPECT_TRUE(f.Close());
        }
        // No padding here: the new envelope is longer than the old file and alone sets the length.
        EXPECT_EQ(fs::file_size("rewrite.dat"), Envelope(grown).size());
        EXPECT_EQ(Get("rewrite.dat", flags), grown);
        fs::remove("rewrite.dat");
    }
}

TEST_F(TransformsTest, ScrambledRewriteWithoutChangesLeavesTheBytesAsTheyWere) {
    Put("same.dat", DF_SCRAMBLED, Text(1001));
    const std::string disk = ReadFileBytes("same.dat");
    DataFile f;
    ASSERT_TRUE(f.Open("same.dat", DF_WRITE | DF_SCRAMBLED));
    EXPECT_EQ(Image(f), Text(1001));
    EXPECT_TRUE(f.Close());
    // The keys depend on the length and the seed, not on the time or on chance, so the same
    // content at the same length gives the same bytes. The length of 1001 also leaves one byte
    // after the last whole group of four.
    EXPECT_EQ(ReadFileBytes("same.dat"), disk);
}

// Set just before the filter that reads it is installed, again because that lambda has no
// captures.
std::uint32_t g_refusedSize = 0;

TEST_F(TransformsTest, FailedEncodeOrWriteMakesCloseReturnFalse) {
    // A valid envelope, since the write open has to decode the existing file before anything can
    // fail later.
    const std::string old = Envelope(Text(64));
    const std::string content = Text(3000);
    enum class Fault { EnvelopeMemory, Write };
    for (Fault fault : {Fault::EnvelopeMemory, Fault::Write}) {
        SCOPED_TRACE(static_cast<int>(fault));
        WriteFileBytes("out.dat", old);
        DataFile f;
        ASSERT_TRUE(f.Open("out.dat", DF_WRITE | DF_COMPRESSED));
        f.Write(content.data(), static_cast<std::uint32_t>(content.size()));
        if (fault == Fault::EnvelopeMemory) {
            // The size Close will ask for when it encodes: the largest possible stream for the
            // current image, plus 4 bytes for the length. It is computed after the Write, when
            // f.size is 3000, and a change to how the encoder allocates has to be followed here.
            g_refusedSize = static_cast<std::uint32_t>(EnvelopeBound(f.size) + 4);
            // Refuses this one size only, so every other allocation succeeds and the failure can
            // come from nothing but the envelope.
            datafile::SetAllocationFilter([](std::size_t size) { return size != g_refusedSize; });
        } else {
            files.Inject(Op::Write, 1);
        }
        // The filter must still be active here, because the envelope is built during Close and not
        // during Write.
        EXPECT_FALSE(f.Close());
        datafile::SetAllocationFilter(nullptr);
        EXPECT_EQ(f.openFlags, 0u);
        EXPECT_EQ(f.data, nullptr);
        EXPECT_EQ(f.fileHandle, nullptr);
        // The envelope is complete in memory before the file is touched, so a failure to build it
        // leaves the old file whole.
        EXPECT_EQ(ReadFileBytes("out.dat"), old);
        files.ClearFaults();
    }
}

}  // namespace
}  // namespace datafile::testing
