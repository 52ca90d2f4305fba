// A source that another program keeps open for writing (a generator that
// holds its file) is read as the C runtime's stream open reads it: a
// shared-read open admits writers that share reading, and such a writer
// still gets in while the source is read. Writers that share nothing, and
// every open of ours for writing, are still kept out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "heightconv/system/file_services.h"
#include "heightconv/system/win32/windows_api.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace heightconv::system::testing {
namespace {

using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;

// Another program's open of `name` for writing, with its sharing.
class ForeignWriter {
  public:
    ForeignWriter(const char* name, DWORD share)
        : file_(::CreateFileA(name, GENERIC_WRITE, share, nullptr, OPEN_ALWAYS, 0, nullptr)) {}
    ~ForeignWriter() {
        if (Open()) ::CloseHandle(file_);
    }
    bool Open() const { return file_ != INVALID_HANDLE_VALUE; }
    bool Append(const std::string& bytes) {
        DWORD done = 0;
        ::SetFilePointer(file_, 0, nullptr, FILE_END);
        return ::WriteFile(file_, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
               done == bytes.size();
    }

  private:
    HANDLE file_;
};

std::string ReadWhole(Handle file) {
    std::uint32_t size = 0;
    if (!Files().Size(file, &size)) return "(no size)";
    std::string bytes(size, '\0');
    std::uint32_t done = 0;
    if (!Files().Read(file, bytes.data(), size, &done)) return "(no read)";
    bytes.resize(done);
    return bytes;
}

TEST(ConverterSourceSharing, ASourceAWriterHoldsOpenIsRead) {
    ScopedTempDir dir;
    ForeignWriter writer("source", FILE_SHARE_READ);
    ASSERT_TRUE(writer.Open());
    ASSERT_TRUE(writer.Append("first part "));
    Handle source = 0;
    ASSERT_TRUE(
        Files().Open("source", Access::Read, Share::Read, Disposition::OpenExisting, &source))
        << DescribeError(Files().LastError());
    EXPECT_EQ(ReadWhole(source), "first part ");
    // The writer goes on writing while the source is read.
    EXPECT_TRUE(writer.Append("second part"));
    Handle again = 0;
    ASSERT_TRUE(
        Files().Open("source", Access::Read, Share::Read, Disposition::OpenExisting, &again));
    EXPECT_EQ(ReadWhole(again), "first part second part");
    Files().Close(again);
    Files().Close(source);
}

TEST(ConverterSourceSharing, AWriterSharingReadingGetsInWhileTheSourceIsRead) {
    ScopedTempDir dir;
    WriteFileBytes("source", "abc");
    Handle source = 0;
    ASSERT_TRUE(
        Files().Open("source", Access::Read, Share::Read, Disposition::OpenExisting, &source));
    ForeignWriter writer("source", FILE_SHARE_READ);
    EXPECT_TRUE(writer.Open());
    Files().Close(source);
}

TEST(ConverterSourceSharing, WritersSharingNothingAndOurOwnWritersStayOut) {
    ScopedTempDir dir;
    {
        ForeignWriter alone("source", 0);
        ASSERT_TRUE(alone.Open());
        Handle source = 0;
        EXPECT_FALSE(
            Files().Open("source", Access::Read, Share::Read, Disposition::OpenExisting, &source));
        EXPECT_EQ(Files().LastError(), FileError::SharingViolation);
    }
    ForeignWriter writer("source", FILE_SHARE_READ);
    ASSERT_TRUE(writer.Open());
    // A replacement's hold, or a write-back, needs the file to itself.
    Handle hold = 0;
    EXPECT_FALSE(Files().Open("source", Access::ReadWrite, Share::Exclusive,
                              Disposition::OpenExisting, &hold));
    EXPECT_EQ(Files().LastError(), FileError::SharingViolation);
    // And a source being read keeps them out too.
    Handle source = 0;
    ASSERT_TRUE(
        Files().Open("source", Access::Read, Share::Read, Disposition::OpenExisting, &source));
    EXPECT_FALSE(Files().Open("source", Access::ReadWrite, Share::Exclusive,
                              Disposition::OpenExisting, &hold));
    Files().Close(source);
}

}  // namespace
}  // namespace heightconv::system::testing
