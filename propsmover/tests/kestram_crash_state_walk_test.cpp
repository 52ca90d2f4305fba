// The crash-state walk over KESTRAM's run (platform/testing/crash_states.h):
// for every instant of the run and every state a power cut may leave then,
// qel_out.prp is the old output or the whole new one (or the empty file a
// run makes at the start where there was none, which a kill leaves as well),
// the input is whole, and after exit 0 the output is the new one.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/file_services.h"
#include "platform/testing/crash_recording_file_services.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"
#include "propsmover/props_mover.h"

namespace propsmover::testing {
namespace {

namespace fs = std::filesystem;
using platform::testing::ContentIn;
using platform::testing::CrashRecordingFileServices;
using platform::testing::CrashState;
using platform::testing::ReadFileBytes;
using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;

const std::string kInput = "\tProp\r\n1\r\n2\r\n3\r\n4\r\n5\r\n\t\t10\r\n7\r\n\t\t20\r\n";
// A mixture of old and new bytes equals neither whole file, so a half-replaced output shows.
const std::string kOldOutput(1000, 'o');
// Not the empty string, so that a missing output and an empty one are judged apart.
const std::string kAbsent = "(absent)";

TEST(KestramCrashStates, EveryCutLeavesTheOldOutputOrTheNewOne) {
    struct Case {
        const char* name;
        bool oldOutput;
        bool inputInOldcrap;
    };
    const Case cases[] = {
        {"over an old output", true, false},
        {"no old output", false, false},
        {"input restored from OLDCRAP", true, true},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        ScopedTempDir dir;
        // Here in.prp is missing at the start, and the run has to fetch it from OLDCRAP.
        if (one.inputInOldcrap) {
            fs::create_directory("OLDCRAP");
            WriteFileBytes("OLDCRAP/in.prp", kInput);
        } else {
            WriteFileBytes("in.prp", kInput);
        }
        if (one.oldOutput) WriteFileBytes("qel_out.prp", kOldOutput);
        CrashRecordingFileServices recorder;
        int status = -1;
        {
            // Lives only in this inner block, so it is gone before the checks below read the
            // files.
            platform::ScopedFileServices scoped(recorder);
            char program[] = "kestram";
            char input[] = "in.prp";
            char x[] = "1.5";
            char z[] = "-2";
            char* argv[] = {program, input, x, z, nullptr};
            status = RunKestram(4, argv);
        }
        ASSERT_EQ(status, 0);
        EXPECT_EQ(recorder.UnknownWrites(), 0);
        // The new output is what the finished run left on disk; the walk judges whether it is
        // whole, not whether its numbers are right.
        const std::string moved = ReadFileBytes("qel_out.prp");
        const std::string before = one.oldOutput ? kOldOutput : kAbsent;
        int broken = 0;
        int stale = 0;
        std::string first;
        const auto counts = platform::testing::WalkCrashStates(
            recorder.Record(), [&](const CrashState& state, std::size_t prefix, bool complete) {
                std::string output = ContentIn(state, "qel_out.prp", kAbsent);
                // An empty output passes only where there was none before; an old output cut down
                // to nothing counts as broken.
                bool fine =
                    output == before || output == moved || (!one.oldOutput && output.empty());
                // Either place will do in the middle of a run, since a restore takes the input
                // from OLDCRAP to in.prp. A state with the whole input in neither is broken.
                bool inputKept = ContentIn(state, "in.prp", kAbsent) == kInput ||
                                 ContentIn(state, "OLDCRAP/in.prp", kAbsent) == kInput;
                // Complete states are held to more: the output must be the new one, and the input
                // must stand at in.prp itself, so a whole copy in OLDCRAP no longer suffices.
                bool isStale = complete && (output != moved || !inputKept ||
                                            ContentIn(state, "in.prp", kAbsent) != kInput);
                // Each bool adds 0 or 1, and one state may count as both broken and stale.
                broken += !fine || !inputKept;
                stale += isStale;
                // Keeps only the earliest bad state for the message, as one fault can spoil a
                // great many states.
                if ((!fine || !inputKept || isStale) && first.empty()) {
                    first = "cut at " + std::to_string(prefix) + " (" + state.how + "): output " +
                            std::to_string(output.size()) + " bytes";
                }
            });
        EXPECT_EQ(broken, 0) << first;
        EXPECT_EQ(stale, 0) << first;
        std::printf("crash states, kestram %s: %zu cuts, %zu states, %d broken\n", one.name,
                    counts.prefixes, counts.states, broken);
    }
}

}  // namespace
}  // namespace propsmover::testing
