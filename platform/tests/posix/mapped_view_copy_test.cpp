// The SIGBUS guard of the mapped copy: several threads copy at once from
// views of files cut short, and a program's own SIGBUS handler still gets
// every SIGBUS that is not a copy's fault, during copies as well.
#include "platform/mapped_view_copy.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_services.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace platform::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kViewLength = 1 << 16;

// A read-only view of a file of kViewLength bytes that is then cut to 100, so
// that every page past the first has no file behind it.
class CutShortView {
  public:
    explicit CutShortView(const char* name) {
        WriteFileBytes(name, std::string(kViewLength, 'v'));
        Handle file;
        if (!Files().Open(name, Access::Read, Share::Read, Disposition::OpenExisting, &file))
            return;
        void* base = ::mmap(nullptr, kViewLength, PROT_READ, MAP_SHARED, static_cast<int>(file), 0);
        Files().Close(file);
        if (base == MAP_FAILED) return;
        view_ = static_cast<const std::uint8_t*>(base);
        fs::resize_file(name, 100);
    }
    ~CutShortView() {
        if (view_) ::munmap(const_cast<std::uint8_t*>(view_), kViewLength);
    }
    const std::uint8_t* view() const { return view_; }

  private:
    const std::uint8_t* view_ = nullptr;
};

std::atomic<int> g_ownHandlerCalls{0};
void OwnHandler(int) { ++g_ownHandlerCalls; }

// The program's own SIGBUS handler, for the test's lifetime.
class OwnBusHandler {
  public:
    OwnBusHandler() {
        struct sigaction action {};
        action.sa_handler = OwnHandler;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &previous_);
    }
    ~OwnBusHandler() { ::sigaction(SIGBUS, &previous_, nullptr); }

  private:
    struct sigaction previous_ {};
};

// Copies from cut-short views on four threads at once while a fifth raises
// SIGBUS on itself: each copy fails alone, and every raised SIGBUS reaches the
// program's own handler.
TEST(MappedViewCopy, ThreadsCopyAtOnceAndTheProgramsOwnHandlerKeepsItsSignals) {
    ScopedTempDir dir;
    OwnBusHandler own;
    g_ownHandlerCalls = 0;
    constexpr int kThreads = 4;
    constexpr int kCopies = 300;
    constexpr int kRaises = 300;
    std::vector<std::unique_ptr<CutShortView>> views;
    for (int t = 0; t < kThreads; ++t) {
        views.push_back(std::make_unique<CutShortView>(("v" + std::to_string(t)).c_str()));
        ASSERT_NE(views.back()->view(), nullptr);
    }
    std::atomic<int> failedAsExpected{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::uint8_t> copy(kViewLength);
            for (int i = 0; i < kCopies; ++i) {
                bool whole = CopyFromView(copy.data(), views[t]->view(), kViewLength);
                bool head = CopyFromView(copy.data(), views[t]->view(), 100);
                if (!whole && head && copy[99] == 'v') ++failedAsExpected;
            }
        });
    }
    threads.emplace_back([] {
        for (int i = 0; i < kRaises; ++i) std::raise(SIGBUS);
    });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failedAsExpected, kThreads * kCopies);
    EXPECT_EQ(g_ownHandlerCalls, kRaises);
}

// A handler a program installs after the first copy takes the guard's place;
// the next copy puts the guard back in front of it.
TEST(MappedViewCopy, AHandlerInstalledAfterTheFirstCopyIsKeptBehindTheGuard) {
    ScopedTempDir dir;
    CutShortView cut("v");
    ASSERT_NE(cut.view(), nullptr);
    std::vector<std::uint8_t> copy(kViewLength);
    EXPECT_FALSE(CopyFromView(copy.data(), cut.view(), kViewLength));
    OwnBusHandler own;
    g_ownHandlerCalls = 0;
    EXPECT_FALSE(CopyFromView(copy.data(), cut.view(), kViewLength));
    std::raise(SIGBUS);
    EXPECT_EQ(g_ownHandlerCalls, 1);
}

}  // namespace
}  // namespace platform::testing
