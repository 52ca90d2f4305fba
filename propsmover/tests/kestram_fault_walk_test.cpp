// Fault walks over whole KESTRAM runs: every file operation of a run is
// failed in turn (once, and from then on; short reads; short and failed
// writes on a full disk), then every allocation is refused in turn. Whatever
// fails, a run that exits 0 has written exactly the moved copy, a failed run
// prints one of its messages and exits -1, the input is never changed and no
// handle is left open.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "datafile/image_memory.h"
#include "datafile/testing/allocation_walk.h"
#include "platform/testing/fault_injecting_file_services.h"
#include "platform/testing/fault_walk.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/walk_tally.h"
#include "platform/testing/whole_file.h"
#include "propsmover/props_mover.h"

namespace propsmover::testing {
namespace {

namespace fs = std::filesystem;
using platform::ScopedFileServices;
using platform::testing::FaultInjectingFileServices;
using platform::testing::PrintTally;
using platform::testing::ReadFileBytes;
using platform::testing::ScopedTempDir;
using platform::testing::WalkTally;
using platform::testing::WriteFileBytes;

const std::string kInput =
    "header\r\n\tProp\r\n1\r\n2\r\n3\r\n4\r\n5\r\n\t\t10\r\n7\r\n\t\t20\r\n" +
    std::string(400, 'x') + "\r\ntail";
const std::string kMoved =
    "header\r\n\tProp\r\n1\r\n2\r\n3\r\n4\r\n5\r\n\t\t11.500000\r\n7\r\n\t\t18.000000\r\n" +
    std::string(255, 'x') + "\r\n" + std::string(145, 'x') + "\r\ntail\r\n";
// Longer than the moved copy, so that any of it left behind shows.
const std::string kOldOutput(2000, 'o');

const char* const kMessages[] = {"Can't find 'maps/in.prp'",
                                 "Can't restore 'maps/in.prp' from OLDCRAP",
                                 "Not enough memory to read 'maps/in.prp'",
                                 "Not enough memory to write 'qel_out.prp'",
                                 "Unable to create output file.",
                                 "Unable to write output file."};

struct Scenario {
    const char* name;
    void (*setup)();  // runs in a fresh working directory, without faults
    // Where the input is afterwards, unchanged.
    bool (*inputIntact)();
};

const Scenario kScenarios[] = {
    {"input on disk, old output present",
     [] {
         fs::create_directory("maps");
         WriteFileBytes("maps/in.prp", kInput);
         WriteFileBytes("qel_out.prp", kOldOutput);
     },
     [] { return ReadFileBytes("maps/in.prp") == kInput; }},
    {"input restored from its retired copy",
     [] {
         fs::create_directories("OLDCRAP/maps");
         WriteFileBytes("OLDCRAP/maps/in.prp", kInput);
     },
     [] {
         bool restored = fs::exists("maps/in.prp");
         if (restored == fs::exists("OLDCRAP/maps/in.prp")) return false;
         return ReadFileBytes(restored ? "maps/in.prp" : "OLDCRAP/maps/in.prp") == kInput;
     }},
};

// One run of the command; checks what it left and tells what it showed.
std::string RunAndCheck(const Scenario& scenario) {
    char program[] = "kestram";
    char input[] = "maps/in.prp";
    char x[] = "1.5";
    char z[] = "-2";
    char* argv[] = {program, input, x, z, nullptr};
    ::testing::internal::CaptureStdout();
    int status = RunKestram(4, argv);
    std::string printed = ::testing::internal::GetCapturedStdout();

    EXPECT_TRUE(scenario.inputIntact());
    if (status == 0) {
        EXPECT_EQ(printed, "");
        EXPECT_TRUE(fs::exists("qel_out.prp") && ReadFileBytes("qel_out.prp") == kMoved);
        return "exit 0 with the whole moved copy";
    }
    EXPECT_EQ(status, -1);
    bool known = false;
    for (const char* message : kMessages) known = known || printed == message;
    EXPECT_TRUE(known) << printed;
    return "exit -1: " + printed;
}

TEST(KestramFaultWalk, EveryFileOperationFailedInTurn) {
    for (const Scenario& scenario : kScenarios) {
        SCOPED_TRACE(scenario.name);
        WalkTally tally;
        const auto counts = platform::testing::WalkFileFaults(
            scenario.setup,
            [&](FaultInjectingFileServices& files, const platform::testing::PlannedFault* fault) {
                if (!fault) {
                    EXPECT_EQ(RunAndCheck(scenario), "exit 0 with the whole moved copy");
                    return;
                }
                SCOPED_TRACE(Describe(*fault));
                std::string outcome = RunAndCheck(scenario);
                // The retired copy is there: a restore that fails says so.
                if (fault->op == platform::testing::Op::Move) {
                    EXPECT_EQ(outcome, "exit -1: Can't restore 'maps/in.prp' from OLDCRAP");
                }
                ++tally[outcome];
                EXPECT_GE(files.FaultsInjected(), 1);
                EXPECT_EQ(files.LiveHandles(), 0);
            });
        std::printf("calls walked: %s\n", platform::testing::Describe(counts).c_str());
        PrintTally("file faults", scenario.name, tally);
    }
}

TEST(KestramFaultWalk, EveryAllocationRefusedInTurn) {
    for (const Scenario& scenario : kScenarios) {
        SCOPED_TRACE(scenario.name);
        const auto tally = datafile::testing::WalkAllocationFailures(
            scenario.setup, [&](FaultInjectingFileServices&) { return RunAndCheck(scenario); },
            [](FaultInjectingFileServices& files, const std::string&) {
                EXPECT_EQ(files.LiveHandles(), 0);
            });
        PrintTally("allocation failures", scenario.name, tally);
    }
}

// A run that cannot put its moved copy in place keeps the old output, even
// when the old output is the input itself.
TEST(KestramFaultWalk, FailedReplacementKeepsTheOldOutput) {
    ScopedTempDir dir;
    kScenarios[0].setup();
    FaultInjectingFileServices files;
    ScopedFileServices use(files);
    files.Inject(platform::testing::Op::Replace, 1);
    EXPECT_EQ(RunAndCheck(kScenarios[0]), "exit -1: Unable to write output file.");
    EXPECT_EQ(ReadFileBytes("qel_out.prp"), kOldOutput);
    EXPECT_EQ(platform::testing::TemporariesLeft("."), std::vector<std::string>{});
}

TEST(KestramFaultWalk, InputImageWithoutMemoryIsReportedAsSuch) {
    ScopedTempDir dir;
    kScenarios[0].setup();
    datafile::SetAllocationFilter([](std::size_t size) { return size < kInput.size(); });
    EXPECT_EQ(RunAndCheck(kScenarios[0]), "exit -1: Not enough memory to read 'maps/in.prp'");
    datafile::SetAllocationFilter(nullptr);
    EXPECT_EQ(ReadFileBytes("qel_out.prp"), kOldOutput);
}

// The input fits; the output image, whose first step is 64 KiB, does not.
TEST(KestramFaultWalk, OutputImageWithoutMemoryIsReportedAsSuch) {
    ScopedTempDir dir;
    kScenarios[0].setup();
    datafile::SetAllocationFilter([](std::size_t size) { return size < 0x10000; });
    EXPECT_EQ(RunAndCheck(kScenarios[0]), "exit -1: Not enough memory to write 'qel_out.prp'");
    datafile::SetAllocationFilter(nullptr);
    EXPECT_EQ(ReadFileBytes("qel_out.prp"), kOldOutput);
    EXPECT_EQ(platform::testing::TemporariesLeft("."), std::vector<std::string>{});
}

}  // namespace
}  // namespace propsmover::testing
