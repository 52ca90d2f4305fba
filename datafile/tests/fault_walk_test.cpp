// Fault walks over the data file layer: every file operation that an open, a
// write-back or an archive lookup makes is failed in turn (once, and from then
// on; short reads; short and failed writes on a full disk), and then every
// allocation is refused in turn. Whatever fails, a failed open leaves the
// object closed and holding nothing, a failed write-back makes Close return
// false, success always comes with the right content, the input files are
// never changed and no handle, mapping or view is left behind.
#include "platform/testing/fault_walk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "datafile/archive_mount.h"
#include "datafile/archive_writer.h"
#include "datafile/data_file.h"
#include "datafile/image_memory.h"
#include "datafile/testing/allocation_walk.h"
#include "datafile/testing/archive_test_support.h"
#include "platform/testing/fault_injecting_file_services.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace datafile::testing {
namespace {

namespace fs = std::filesystem;
using platform::ScopedFileServices;
using platform::testing::FaultInjectingFileServices;
using platform::testing::ListTree;
using platform::testing::PrintTally;
using platform::testing::ReadFileBytes;
using platform::testing::ScopedTempDir;
using platform::testing::WalkTally;
using platform::testing::WriteFileBytes;

// Drives a table of scenarios, covering opens, write-backs, archive lookups and packing, through
// two walks: one fails file calls, the other refuses allocations. In a scenario, setup prepares
// files, run does the work and checks what a failure left, and an optional verify looks again once
// the faults are gone. The Outcome text that run returns is tallied and printed, but it also
// steers the tests: verify and the clean-run check compare it or search it for "found", so
// rewording one can change what is checked. Mounted archives are shared state and must be
// unmounted before the next run.
const std::string kContent = "first line\r\n\tPROP\r\n" + std::string(300, 'x') + "\r\nlast";
const std::string kOld = "an old file that is longer than nothing\r\n";
const std::string kNew = std::string(70000, 'n');  // grows the image past one step

// What a run showed, as a short text tallied per scenario.
using Outcome = std::string;
// Of these fixed texts only kOpened and kWritten stand for success; a clean run must return one of
// them or a text containing "found".
const Outcome kOpened = "opened with the right content";
const Outcome kOpenFailed = "open failed, object closed and empty";
const Outcome kWritten = "closed with the file written right";
const Outcome kCloseFailed = "close reported the failed write-back";
const Outcome kMountRefused = "mount refused";

// An open object shows itself in these four fields, so all of them must be back at zero or null.
bool ClosedAndEmpty(const DataFile& f) {
    return f.openFlags == 0 && f.data == nullptr && f.fileHandle == nullptr &&
           f.mappingHandle == nullptr;
}

// Opens `name` and checks what the open left: the whole expected image, or a
// closed object holding nothing.
Outcome OpenAndCheck(const char* name, std::uint32_t flags, const std::string& expected) {
    DataFile f;
    if (!f.Open(name, flags)) {
        EXPECT_TRUE(ClosedAndEmpty(f));
        return kOpenFailed;
    }
    EXPECT_EQ(Image(f), expected);
    // The opens made through this helper only read, so Close has no write-back that could fail and
    // must return true even while a lasting fault is in force.
    EXPECT_TRUE(f.Close());
    return kOpened;
}

// The members are plain function pointers, so the lambdas in the table cannot capture anything and
// share their data through the constants above.
struct Scenario {
    const char* name;
    void (*setup)();  // runs in a fresh working directory, without faults
    // The injector is passed in for scenarios that need its log; only the packing one reads it.
    Outcome (*run)(FaultInjectingFileServices& files);
    // Runs after the faults are gone, for what only a later open can show.
    void (*verify)(const Outcome& outcome) = nullptr;
};

const Scenario kScenarios[] = {
    {"plain read", [] { WriteFileBytes("in", kContent); },
     [](FaultInjectingFileServices&) {
         Outcome outcome = OpenAndCheck("in", DF_READ, kContent);
         EXPECT_EQ(ReadFileBytes("in"), kContent);
         return outcome;
     }},
    {"mapped read", [] { WriteFileBytes("in", kContent); },
     [](FaultInjectingFileServices&) {
         Outcome outcome = OpenAndCheck("in", DF_MAPPED, kContent);
         EXPECT_EQ(ReadFileBytes("in"), kContent);
         return outcome;
     }},
    {"scrambled compressed read",
     [] {
         DataFile f;
         ASSERT_TRUE(f.Open("in", DF_WRITE | DF_SCRAMBLED | DF_COMPRESSED));
         f.Write(kContent.data(), static_cast<std::uint32_t>(kContent.size()));
         ASSERT_TRUE(f.Close());
         // The stored bytes differ from kContent, so a raw copy is kept to compare the input with
         // after the run.
         WriteFileBytes("stored", ReadFileBytes("in"));
     },
     [](FaultInjectingFileServices&) {
         Outcome outcome = OpenAndCheck("in", DF_READ | DF_SCRAMBLED | DF_COMPRESSED, kContent);
         EXPECT_EQ(ReadFileBytes("in"), ReadFileBytes("stored"));
         return outcome;
     }},
    {"retired copy restored",
     [] {
         // Only the retired copy exists and no "maps" directory, so moving the copy back means
         // making that directory too.
         fs::create_directories("OLDCRAP/maps");
         WriteFileBytes("OLDCRAP/maps/in", kContent);
     },
     [](FaultInjectingFileServices&) {
         Outcome outcome = OpenAndCheck("maps/in", DF_READ, kContent);
         // The copy is at exactly one of its two places, unchanged.
         bool restored = fs::exists("maps/in");
         // The two flags must differ: both true would be a duplicate, both false a lost file.
         EXPECT_NE(restored, fs::exists("OLDCRAP/maps/in"));
         EXPECT_EQ(ReadFileBytes(restored ? "maps/in" : "OLDCRAP/maps/in"), kContent);
         // The file had already been moved back when the open failed, which the tally shows as an
         // outcome of its own.
         if (outcome == kOpenFailed && restored) return Outcome("open failed after the restore");
         return outcome;
     }},
    {"write-back over an old file", [] { WriteFileBytes("out", kOld); },
     [](FaultInjectingFileServices&) {
         DataFile f;
         if (!f.Open("out", DF_WRITE)) {
             EXPECT_TRUE(ClosedAndEmpty(f));
             // A failed open for writing must not have touched the old file.
             EXPECT_EQ(ReadFileBytes("out"), kOld);
             return kOpenFailed;
         }
         f.Write(kNew.data(), static_cast<std::uint32_t>(kNew.size()));
         if (!f.Close()) {
             // Close releases everything even when it returns false, so the caller has nothing
             // left to clean up.
             EXPECT_TRUE(ClosedAndEmpty(f));
             return kCloseFailed;
         }
         EXPECT_EQ(ReadFileBytes("out"), kNew);
         return kWritten;
     }},
    {"scrambled compressed write-back", [] {},
     [](FaultInjectingFileServices&) {
         DataFile f;
         const std::uint32_t flags = DF_WRITE | DF_SCRAMBLED | DF_COMPRESSED;
         if (!f.Open("z", flags)) {
             EXPECT_TRUE(ClosedAndEmpty(f));
             return kOpenFailed;
         }
         f.Write(kNew.data(), static_cast<std::uint32_t>(kNew.size()));
         // The result is not read back here, because a fault still in force could fail that read;
         // verify does it later.
         return f.Close() ? kWritten : kCloseFailed;
     },
     [](const Outcome& outcome) {
         // After a failure there is no promise of readable content, so only a reported success is
         // checked.
         if (outcome != kWritten) return;
         EXPECT_EQ(OpenAndCheck("z", DF_READ | DF_SCRAMBLED | DF_COMPRESSED, kNew), kOpened);
     }},
    {"archived file, plain open",
     [] {
         WriteTree("tree", {{"data/maps/a.bin", kContent}, {"b.txt", "bee"}});
         Pack("game.arc", "tree", DF_SCRAMBLED | DF_COMPRESSED);
         // With the source tree gone, the content can come only from the archive.
         fs::remove_all("tree");
         WriteFileBytes("stored", ReadFileBytes("game.arc"));
     },
     [](FaultInjectingFileServices&) {
         if (!MountArchive("game.arc")) return kMountRefused;
         // The name mixes cases and both kinds of separator, yet must find the entry packed as
         // "data/maps/a.bin".
         Outcome outcome = OpenAndCheck("Data\\Maps/a.bin", DF_READ, kContent);
         UnmountAllArchives();
         EXPECT_EQ(ReadFileBytes("game.arc"), ReadFileBytes("stored"));
         return outcome;
     }},
    {"archived file, mapped open",
     [] {
         WriteTree("tree", {{"data/maps/a.bin", kContent}, {"b.txt", "bee"}});
         // Packed with no flags, since this scenario opens the entry through a mapped view, which
         // is not unscrambled.
         Pack("game.arc", "tree", 0);
         fs::remove_all("tree");
     },
     [](FaultInjectingFileServices&) {
         if (!MountArchive("game.arc")) return kMountRefused;
         Outcome outcome = OpenAndCheck("data/maps/A.BIN", DF_MAPPED, kContent);
         UnmountAllArchives();
         return outcome;
     }},
    {"archive lookup loading the file",
     [] {
         WriteTree("tree", {{"data/maps/a.bin", kContent}, {"b.txt", "bee"}});
         Pack("game.arc", "tree", DF_SCRAMBLED | DF_COMPRESSED);
         fs::remove_all("tree");
     },
     [](FaultInjectingFileServices&) {
         ArchiveNode* node = MountArchive("game.arc");
         if (!node) return kMountRefused;
         // Starts as null so that a miss can be checked for having left nothing behind.
         std::uint8_t* bytes = nullptr;
         const ArchiveEntryInfo* hit = node->archive->Lookup("DATA/MAPS/A.BIN", &bytes);
         Outcome outcome = "lookup missed, holding nothing";
         if (hit) {
             EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), hit->size), kContent);
             outcome = "lookup found the right content";
         } else {
             EXPECT_EQ(bytes, nullptr);
         }
         // The caller owns the loaded bytes; after a miss this is reached with a null pointer.
         datafile::FreeBytes(bytes);
         UnmountAllArchives();
         return outcome;
     }},
    {"archive packed over an old one",
     [] {
         WriteTree("tree", {{"data/maps/a.bin", kContent}, {"b.txt", "bee"}});
         // The old file is ordinary text rather than an archive, and only its bytes matter: a
         // failed pack must leave them as they were.
         WriteFileBytes("game.arc", kOld);
     },
     [](FaultInjectingFileServices& files) {
         PackFailure failure;
         bool packed = PackDirectory("game.arc", "tree", DF_SCRAMBLED | DF_COMPRESSED, &failure);
         EXPECT_EQ(ReadFileBytes("tree/data/maps/a.bin"), kContent);
         if (packed) return Outcome("packed, its file found");
         // The new archive has the name; only its directory's flush failed,
         // so the run says it failed, as a power cut may still undo it.
         const auto& last = files.Log().back();
         if (last.op == platform::testing::Op::FlushEntry && !last.ok) {
             return Outcome("pack failed, new archive not flushed, its file found");
         }
         EXPECT_EQ(ReadFileBytes("game.arc"), kOld);
         // The complete listing would reveal a temporary file left behind by the failed pack.
         EXPECT_EQ(ListTree("."),
                   (std::vector<std::string>{"game.arc", "tree", "tree/b.txt", "tree/data",
                                             "tree/data/maps", "tree/data/maps/a.bin"}));
         return Outcome("pack failed, old archive kept: ") + DescribePackProblem(failure.problem);
     },
     [](const Outcome& outcome) {
         // The texts that say "found" make a promise which is kept here, by mounting the archive
         // and opening the file from it.
         if (outcome.find("found") == outcome.npos) return;
         ASSERT_NE(MountArchive("game.arc"), nullptr);
         EXPECT_EQ(OpenAndCheck("data/maps/a.bin", DF_READ, kContent), kOpened);
         UnmountAllArchives();
     }},
};

// Meant for the moment after run has returned, when its DataFile objects are destroyed and its
// archives unmounted.
void ExpectNothingLive(const FaultInjectingFileServices& files) {
    EXPECT_EQ(files.LiveHandles(), 0);
    EXPECT_EQ(files.LiveMappings(), 0);
    EXPECT_EQ(files.LiveViews(), 0);
}

TEST(FaultWalk, EveryFileOperationFailedInTurn) {
    for (const Scenario& scenario : kScenarios) {
        SCOPED_TRACE(scenario.name);
        WalkTally tally;
        const auto counts = platform::testing::WalkFileFaults(
            scenario.setup,
            [&](FaultInjectingFileServices& files, const platform::testing::PlannedFault* fault) {
                // The run without a fault comes with a null pointer and must succeed; otherwise
                // the failures seen in the other runs would say nothing about the faults.
                if (!fault) {
                    Outcome clean = scenario.run(files);
                    EXPECT_TRUE(clean == kOpened || clean == kWritten ||
                                clean.find("found") != clean.npos)
                        << clean;
                    return;
                }
                SCOPED_TRACE(Describe(*fault));
                Outcome outcome = scenario.run(files);
                ++tally[outcome];
                // A planned fault that was not reached would let the run pass without testing
                // anything.
                EXPECT_GE(files.FaultsInjected(), 1);
                // Lasting faults would also fail the opens made by verify, so they are lifted
                // first.
                files.ClearFaults();
                if (scenario.verify) scenario.verify(outcome);
                // Checked before the unmount below, so that an archive which run forgot to unmount
                // still shows up as live; the unmount then keeps it out of the next run.
                ExpectNothingLive(files);
                UnmountAllArchives();
            });
        std::printf("calls walked: %s\n", platform::testing::Describe(counts).c_str());
        PrintTally("file faults", scenario.name, tally);
    }
}

TEST(FaultWalk, EveryAllocationRefusedInTurn) {
    for (const Scenario& scenario : kScenarios) {
        SCOPED_TRACE(scenario.name);
        // The same table is used again, with the order kept: verify first, then the check for live
        // handles, then the unmount.
        const auto tally = WalkAllocationFailures(
            scenario.setup, [&](FaultInjectingFileServices& files) { return scenario.run(files); },
            [&](FaultInjectingFileServices& files, const Outcome& outcome) {
                if (scenario.verify) scenario.verify(outcome);
                ExpectNothingLive(files);
                UnmountAllArchives();
            });
        PrintTally("allocation failures", scenario.name, tally);
    }
}

}  // namespace
}  // namespace datafile::testing
