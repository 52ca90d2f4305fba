// The crash-state walk over the replacement: for every instant of a run and
// every state a power cut may leave then (crash_states.h), the target is the
// old file or the new one, and after Keep reported success, the new one. Two
// runs that skip a flush show that the walk finds what such a skip breaks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "heightconv/system/file_services.h"
#include "heightconv/system/replacement_file.h"
#include "heightconv/system/testing/crash_recording_file_services.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace heightconv::system::testing {
namespace {

using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;

const std::string kOld = "the old content\r\n" + std::string(700, 'o');
const std::string kNew = "the new content\r\n" + std::string(5000, 'n');
const std::string kAbsent = "(absent)";

bool WriteInTwo(Handle file, const std::string& bytes) {
    std::uint32_t done = 0;
    std::uint32_t half = static_cast<std::uint32_t>(bytes.size() / 2);
    return Files().Write(file, bytes.data(), half, &done) && done == half &&
           Files().Write(file, bytes.data() + half, static_cast<std::uint32_t>(bytes.size()) - half,
                         &done) &&
           done == bytes.size() - half;
}

// The states in which "target" is neither of `allowed`, and, after the
// run's success, not the new content; as text for the failure message.
struct Verdict {
    CrashWalkCounts counts;
    int broken = 0;
    int staleAfterSuccess = 0;
    std::string first;
};

Verdict Judge(const CrashRecord& record, bool succeeded, const std::vector<std::string>& allowed) {
    Verdict verdict;
    verdict.counts =
        WalkCrashStates(record, [&](const CrashState& state, std::size_t prefix, bool complete) {
            std::string content = ContentIn(state, "target", kAbsent);
            bool fine = false;
            for (const std::string& one : allowed) fine = fine || content == one;
            bool stale = complete && succeeded && content != kNew;
            if (!fine) ++verdict.broken;
            if (stale) ++verdict.staleAfterSuccess;
            if ((!fine || stale) && verdict.first.empty()) {
                verdict.first = "cut after event " + std::to_string(prefix) + ", " + state.how +
                                ": target is " + std::to_string(content.size()) + " bytes";
            }
        });
    return verdict;
}

TEST(ConverterReplacementCrashStates, EveryCutLeavesTheOldOrTheNewFileAndASuccessLeavesTheNew) {
    struct Case {
        const char* name;
        bool targetExisted;
        std::vector<std::string> allowed;  // what the target may be after a cut
    };
    const Case cases[] = {
        {"existing target", true, {kOld, kNew}},
        {"new name", false, {kAbsent, kNew}},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        ScopedTempDir dir;
        if (one.targetExisted) WriteFileBytes("target", kOld);
        CrashRecordingFileServices recorder;
        bool kept = false;
        {
            ScopedFileServices scoped(recorder);
            ReplacementFile replacement;
            ASSERT_TRUE(replacement.Begin("target"));
            ASSERT_TRUE(WriteInTwo(replacement.File(), kNew));
            kept = replacement.Keep();
        }
        ASSERT_TRUE(kept);
        EXPECT_EQ(recorder.UnknownWrites(), 0);
        Verdict verdict = Judge(recorder.Record(), kept, one.allowed);
        EXPECT_EQ(verdict.broken, 0) << verdict.first;
        EXPECT_EQ(verdict.staleAfterSuccess, 0) << verdict.first;
        std::printf("crash states, replacement, %s: %zu cuts, %zu states, %d broken\n", one.name,
                    verdict.counts.prefixes, verdict.counts.states, verdict.broken);
    }
}

// The walk sees a fault: a file written in place under a new name and never
// flushed may come back empty or zeroed, and a replacement whose directory
// flush is left out (the converters have no deferred flush: the steps of
// Keep called by hand, without FlushEntry) may come back as the old file
// after the run said it succeeded.
TEST(ConverterReplacementCrashStates, TheWalkFindsAMissingFlush) {
    {
        ScopedTempDir dir;
        CrashRecordingFileServices recorder;
        {
            ScopedFileServices scoped(recorder);
            Handle file = 0;
            ASSERT_TRUE(Files().Open("target", Access::ReadWrite, Share::Exclusive,
                                     Disposition::CreateNew, &file));
            ASSERT_TRUE(WriteInTwo(file, kNew));
            ASSERT_TRUE(Files().FlushEntry("target"));
            Files().Close(file);
        }
        Verdict verdict = Judge(recorder.Record(), true, {kAbsent, kNew});
        EXPECT_GT(verdict.broken, 0);
    }
    {
        ScopedTempDir dir;
        WriteFileBytes("target", kOld);
        CrashRecordingFileServices recorder;
        bool replaced = false;
        {
            ScopedFileServices scoped(recorder);
            Handle hold = 0;
            TemporaryFile temporary;
            ASSERT_TRUE(Files().Open("target", Access::ReadWrite, Share::Exclusive,
                                     Disposition::OpenExisting, &hold));
            ASSERT_TRUE(Files().CreateTemporary("target", ReplaceTarget::HeldFile, &temporary));
            ASSERT_TRUE(WriteInTwo(temporary.file, kNew));
            replaced = Files().Replace(&temporary, "target", ReplaceTarget::HeldFile, hold);
        }
        Verdict verdict = Judge(recorder.Record(), replaced, {kOld, kNew});
        EXPECT_EQ(verdict.broken, 0) << verdict.first;
        EXPECT_GT(verdict.staleAfterSuccess, 0);
    }
}

}  // namespace
}  // namespace heightconv::system::testing
