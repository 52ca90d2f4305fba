// The replacement's contract, state by state, and the faults of the file
// services it stands on.
#include "heightconv/system/replacement_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "heightconv/system/testing/fault_injecting_file_services.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace heightconv::system::testing {
namespace {

namespace fs = std::filesystem;
using platform::testing::ListTree;
using platform::testing::ReadFileBytes;
using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;
using State = ReplacementFile::State;

void WriteAll(const ReplacementFile& replacement, const std::string& bytes) {
    std::uint32_t done = 0;
    ASSERT_TRUE(Files().Write(replacement.File(), bytes.data(),
                              static_cast<std::uint32_t>(bytes.size()), &done));
    ASSERT_EQ(done, bytes.size());
}

using Tree = std::vector<std::string>;

// Files of the user's named as every temporary of every version has been
// named, and as ours are: none of them is ever touched.
const Tree kLookalikes = {".~lt0123456789ab", "out.tga.~0", "out.tga.~123-0", "out.tga.~3"};

Tree With(Tree tree, const std::string& name) {
    tree.push_back(name);
    std::sort(tree.begin(), tree.end());
    return tree;
}

class ReplacementFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const std::string& name : kLookalikes) WriteFileBytes(name, "the user's " + name);
    }
    void ExpectLookalikesKept() {
        for (const std::string& name : kLookalikes) {
            EXPECT_EQ(ReadFileBytes(name), "the user's " + name) << name;
        }
    }
    ScopedTempDir dir_;
};

TEST_F(ReplacementFileTest, ExistingFileIsReplacedOnlyAtKeep) {
    WriteFileBytes("out.tga", "old");
    ReplacementFile replacement;
    ASSERT_TRUE(replacement.Begin("out.tga"));
    EXPECT_EQ(replacement.GetState(), State::Begun);
    EXPECT_TRUE(replacement.TargetExisted());
    WriteAll(replacement, "new content");
    // Linux: the temporary has no name, and the old file reads as it was.
    // Elsewhere a named temporary lies beside it (and on Windows the hold
    // keeps readers out).
    const Tree during = ListTree(".");
    if (during == With(kLookalikes, "out.tga")) {
        EXPECT_EQ(ReadFileBytes("out.tga"), "old");
    } else {
        EXPECT_EQ(during.size(), kLookalikes.size() + 2);
    }
    ASSERT_TRUE(replacement.Keep());
    EXPECT_EQ(replacement.GetState(), State::Kept);
    EXPECT_EQ(ReadFileBytes("out.tga"), "new content");
    EXPECT_EQ(ListTree("."), With(kLookalikes, "out.tga"));
    ExpectLookalikesKept();
    // Kept is terminal.
    EXPECT_FALSE(replacement.Keep());
    EXPECT_EQ(replacement.Error(), FileError::InvalidFile);
}

TEST_F(ReplacementFileTest, MissingTargetAppearsOnlyWhenKept) {
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "discarded by the destructor");
        {
            ReplacementFile replacement;
            ASSERT_TRUE(replacement.Begin("new.tga"));
            EXPECT_FALSE(replacement.TargetExisted());
            WriteAll(replacement, "tga");
            EXPECT_FALSE(fs::exists("new.tga"));
            if (keep) {
                ASSERT_TRUE(replacement.Keep());
            }
        }
        EXPECT_EQ(fs::exists("new.tga"), keep);
        EXPECT_EQ(ListTree("."), keep ? With(kLookalikes, "new.tga") : kLookalikes);
        ExpectLookalikesKept();
    }
}

TEST_F(ReplacementFileTest, NameThatAppearsMeanwhileIsNeverReplaced) {
    ReplacementFile replacement;
    ASSERT_TRUE(replacement.Begin("new.tga"));
    WriteAll(replacement, "ours");
    WriteFileBytes("new.tga", "another program's");
    EXPECT_FALSE(replacement.Keep());
    EXPECT_EQ(replacement.Error(), FileError::AlreadyExists);
    EXPECT_EQ(replacement.GetState(), State::Discarded);
    EXPECT_EQ(ReadFileBytes("new.tga"), "another program's");
    EXPECT_EQ(ListTree("."), With(kLookalikes, "new.tga"));
}

TEST_F(ReplacementFileTest, TargetsThatCannotBeReplacedChangeNothing) {
    fs::create_directory("folder");
    WriteFileBytes("read-only.tga", "kept");
    fs::permissions("read-only.tga", fs::perms::owner_write, fs::perm_options::remove);
    WriteFileBytes("held.tga", "held");
    ReplacementFile first;
    ASSERT_TRUE(first.Begin("held.tga"));  // a second run on the same target
    const Tree before = ListTree(".");
    for (const char* target : {"folder", "read-only.tga", "held.tga", "no/such/folder/x.tga"}) {
        SCOPED_TRACE(target);
        ReplacementFile replacement;
        EXPECT_FALSE(replacement.Begin(target));
        EXPECT_EQ(replacement.GetState(), State::Idle);
        EXPECT_EQ(ListTree("."), before);
    }
    ReplacementFile again;
    EXPECT_FALSE(again.Begin("held.tga"));
    EXPECT_EQ(again.Error(), FileError::SharingViolation);
    first.Discard();
    EXPECT_EQ(ReadFileBytes("held.tga"), "held");
    EXPECT_EQ(ReadFileBytes("read-only.tga"), "kept");
}

TEST_F(ReplacementFileTest, LongestNamesAreReplaced) {
    for (const std::size_t length : {247u, 251u, 255u}) {
        const std::string name = std::string(length - 4, 'n') + ".tga";
        SCOPED_TRACE(length);
        for (int pass = 0; pass < 2; ++pass) {  // new, then existing
            ReplacementFile replacement;
            ASSERT_TRUE(replacement.Begin(name.c_str()));
            WriteAll(replacement, "pass " + std::to_string(pass));
            ASSERT_TRUE(replacement.Keep());
            EXPECT_EQ(ReadFileBytes(name), "pass " + std::to_string(pass));
        }
        fs::remove(name);
    }
}

TEST_F(ReplacementFileTest, EveryFaultOfTheServicesLeavesTheOldFileAndNothingElse) {
    const testing::Op ops[] = {testing::Op::Inspect, testing::Op::Open,
                               testing::Op::CreateTemporary, testing::Op::Replace};
    for (const bool existing : {false, true}) {
        for (const testing::Op op : ops) {
            if (op == testing::Op::Open && !existing) continue;  // only an old file is held
            SCOPED_TRACE(std::string(testing::OpName(op)) + (existing ? ", old file" : ", new"));
            if (existing) WriteFileBytes("out.tga", "old");
            const Tree before = ListTree(".");
            testing::FaultInjectingFileServices files;
            ScopedFileServices use(files);
            files.Inject(op, 1);
            ReplacementFile replacement;
            if (replacement.Begin("out.tga")) {
                WriteAll(replacement, "new");
                EXPECT_FALSE(replacement.Keep());
            }
            EXPECT_EQ(replacement.Error(), FileError::Io);
            EXPECT_EQ(files.LiveHandles(), 0);
            EXPECT_EQ(ListTree("."), before);
            if (existing) {
                EXPECT_EQ(ReadFileBytes("out.tga"), "old");
            }
            fs::remove("out.tga");
        }
    }
}

}  // namespace
}  // namespace heightconv::system::testing
