// What the verbs say when they fail: every allocation of the data file layer
// is refused in turn during a run of each verb, and each run either succeeds
// or says, naming the file, that memory ran out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "datafile/data_file.h"
#include "datafile/testing/layer_allocation_failure.h"
#include "datafile/tool/verb.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace datafile::testing {
namespace {

namespace fs = std::filesystem;
using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;

// Runs the tool's verbs in-process with their output captured, while one allocation of the data
// file layer is refused at a time. SetUp builds the stored inputs by relative name, so the
// fixture's directory has to exist first. Each test takes its cases from a table, makes one
// counting run that must succeed, and uses that count as the limit of a loop that repeats the verb
// with allocation 1, 2 and so on refused. RunVerb is the shared route: it hands back the exit
// status and the error text on which the checks rest.
struct VerbRun {
    int status;
    std::string errors;
};

// The arguments are taken by value because argv holds mutable pointers into these strings, which
// must stay alive until the verb returns.
VerbRun RunVerb(int (*verb)(std::span<char* const>), std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    // Standard input is reopened for each run, since an earlier run may have read it to its end.
    // This comes before the captures start, so the early return leaves no capture open.
    if (!std::freopen("input.bin", "rb", stdin)) return {-1, "no standard input"};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    int status = verb(std::span<char* const>(argv.data(), argv.size()));
    ::testing::internal::GetCapturedStdout();
    // Both captures must be ended before the next run can start its own; the standard output is
    // dropped and only the errors are kept.
    return {status, ::testing::internal::GetCapturedStderr()};
}

class VerbMessagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string content = "content\r\n" + std::string(5000, 'c');
        WriteFileBytes("input.bin", content);
        // One object serves both envelopes in turn, so the first must be closed before the second
        // Open.
        DataFile envelope;
        ASSERT_TRUE(envelope.Open("stored.env", DF_WRITE | DF_COMPRESSED | DF_SCRAMBLED));
        envelope.Write(content.data(), static_cast<std::uint32_t>(content.size()));
        ASSERT_TRUE(envelope.Close());
        // A mapped view is never unscrambled.
        ASSERT_TRUE(envelope.Open("mapped.env", DF_WRITE | DF_COMPRESSED));
        envelope.Write(content.data(), static_cast<std::uint32_t>(content.size()));
        ASSERT_TRUE(envelope.Close());
        fs::create_directories("tree/sub");
        WriteFileBytes("tree/sub/inside.prp", content);
        WriteFileBytes("tree/other.prp", content);
        // The arguments leave out the verb's own name, and the archive is made here because the
        // later runs read it.
        ASSERT_EQ(RunVerb(tool::RunPack, {"--compressed", "stored.arc", "tree"}).status, 0);
    }
    ScopedTempDir dir;
};

TEST_F(VerbMessagesTest, EveryRefusedAllocationIsReportedAsOutOfMemoryNamingTheFile) {
    struct Case {
        int (*verb)(std::span<char* const>);
        std::vector<std::string> args;
        std::vector<std::string> named;  // one of these is named
    } cases[] = {
        {tool::RunCat, {"cat", "--compressed", "--scrambled", "stored.env"}, {"'stored.env'"}},
        {tool::RunCat, {"cat", "--mapped", "--compressed", "mapped.env"}, {"'mapped.env'"}},
        {tool::RunCat,
         {"cat", "--mount", "stored.arc", "sub/inside.prp"},
         {"'sub/inside.prp'", "'stored.arc'"}},
        {tool::RunPut, {"put", "put.prp"}, {"'put.prp'"}},
        {tool::RunPut, {"put", "--compressed", "--scrambled", "put.prp"}, {"'put.prp'"}},
        {tool::RunPack,
         {"pack", "--compressed", "--scrambled", "new.arc", "tree"},
         {"'tree/sub/inside.prp'", "'tree/other.prp'", "'new.arc'"}},
    };
    for (Case& c : cases) {
        // The first entry is the verb's name and serves the trace only; the verb itself gets the
        // rest, so "cat --mapped ..." passes "--mapped" first.
        std::vector<std::string> args(c.args.begin() + 1, c.args.end());
        SCOPED_TRACE(c.args[0] + " " + args[0]);
        int allocations = 0;
        {
            // The inner scope ends the counting object before the loop creates a refusing one.
            LayerAllocationFailure counting;
            ASSERT_EQ(RunVerb(c.verb, args).status, tool::kExitOk);
            allocations = counting.Allocations();
        }
        ASSERT_GT(allocations, 0);
        int failed = 0;
        for (int nth = 1; nth <= allocations; ++nth) {
            SCOPED_TRACE("allocation " + std::to_string(nth) + " of " +
                         std::to_string(allocations));
            LayerAllocationFailure refusing;
            // Only the nth request is refused and later ones go through, so each failure path is
            // reached with memory available again afterwards.
            refusing.Refuse(nth, /*persistent=*/false);
            VerbRun run = RunVerb(c.verb, args);
            // A run may get by without the refused allocation; only runs that end with another
            // status have to explain themselves.
            if (run.status == tool::kExitOk) continue;
            ++failed;
            EXPECT_EQ(run.status, tool::kExitFailed);
            EXPECT_NE(run.errors.find(": out of memory\n"), std::string::npos) << run.errors;
            bool named = false;
            for (const std::string& name : c.named)
                named = named || run.errors.find(name) != std::string::npos;
            EXPECT_TRUE(named) << run.errors;
            // Exactly one newline means one line of error text, so a second message about the same
            // failure would be caught.
            EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        }
        // Without at least one failing run the checks in the loop would have proved nothing.
        EXPECT_GT(failed, 0);
    }
}

// Memory that runs out is no damage: test, list and extract of a whole
// archive say so with a status of their own, never "is damaged", which a
// script would act on by deleting the archive.
TEST_F(VerbMessagesTest, MemoryRunningOutIsNoDamageToTestListOrExtract) {
    struct Case {
        int (*verb)(std::span<char* const>);
        std::vector<std::string> args;
    } cases[] = {
        {tool::RunTest, {"stored.arc"}},
        {tool::RunList, {"--long", "stored.arc"}},
        {tool::RunList, {"stored.arc"}},
        {tool::RunExtract, {"--force", "stored.arc", "out"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        int allocations = 0;
        {
            LayerAllocationFailure counting;
            // For extract this run already fills "out", so the later runs meet existing files,
            // which is why its case passes --force.
            ASSERT_EQ(RunVerb(c.verb, c.args).status, tool::kExitOk);
            allocations = counting.Allocations();
        }
        ASSERT_GT(allocations, 0);
        int unchecked = 0;
        for (int nth = 1; nth <= allocations; ++nth) {
            SCOPED_TRACE("allocation " + std::to_string(nth));
            LayerAllocationFailure refusing;
            refusing.Refuse(nth, /*persistent=*/false);
            VerbRun run = RunVerb(c.verb, c.args);
            if (run.status == tool::kExitOk) continue;
            ++unchecked;
            // This status differs from the kExitFailed that the test above expects of cat, put and
            // pack.
            EXPECT_EQ(run.status, tool::kExitUnchecked) << run.errors;
            EXPECT_NE(run.errors.find("out of memory"), std::string::npos) << run.errors;
            EXPECT_EQ(run.errors.find("damaged"), std::string::npos) << run.errors;
        }
        EXPECT_GT(unchecked, 0);
    }
}

}  // namespace
}  // namespace datafile::testing
