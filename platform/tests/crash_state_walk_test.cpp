// The crash-state walk over the replacement: for every instant of a run and
// every state a power cut may leave then (crash_states.h), the target is the
// old file or the new one, and after Keep reported success, the new one. Two
// runs that skip a flush show that the walk finds what such a skip breaks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/file_services.h"
#include "platform/replacement_file.h"
#include "platform/testing/crash_recording_file_services.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace platform::testing {
namespace {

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

struct Case {
    const char* name;
    bool targetExisted;
    TargetPolicy policy;
    std::vector<std::string> allowed;  // what the target may be after a cut
};

TEST(ReplacementCrashStates, EveryCutLeavesTheOldOrTheNewFileAndASuccessLeavesTheNew) {
    const Case cases[] = {
        {"existing target, created at Keep", true, TargetPolicy::CreateAtKeep, {kOld, kNew}},
        {"existing target, created at Begin", true, TargetPolicy::CreateAtBegin, {kOld, kNew}},
        {"new name, created at Keep", false, TargetPolicy::CreateAtKeep, {kAbsent, kNew}},
        // The empty file Begin makes is what a kill may leave too.
        {"new name, created at Begin", false, TargetPolicy::CreateAtBegin, {kAbsent, "", kNew}},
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
            ASSERT_TRUE(replacement.Begin("target", one.policy));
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
// flushed may come back empty or zeroed, and a Keep whose directory flush is
// left out may come back as the old file after the run said it succeeded.
TEST(ReplacementCrashStates, TheWalkFindsAMissingFlush) {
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
        bool kept = false;
        {
            ScopedFileServices scoped(recorder);
            ReplacementFile replacement;
            ASSERT_TRUE(replacement.Begin("target", TargetPolicy::CreateAtKeep));
            ASSERT_TRUE(WriteInTwo(replacement.File(), kNew));
            kept = replacement.Keep(EntryFlush::Deferred);
        }
        Verdict verdict = Judge(recorder.Record(), kept, {kOld, kNew});
        EXPECT_EQ(verdict.broken, 0) << verdict.first;
        EXPECT_GT(verdict.staleAfterSuccess, 0);
    }
}

}  // namespace
}  // namespace platform::testing
