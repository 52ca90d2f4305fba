// The SIGBUS guard of the mapped copy: several threads copy at once from
// views of files cut short, and a program's own SIGBUS handler still gets
// every SIGBUS that is not a copy's fault, during copies as well. A handler
// the program installs after the guard keeps its place: copies go on
// without the guard, or fail cleanly where the kernel will not copy for them.
// Each case runs in a child, which starts without the guard.
#include "platform/mapped_view_copy.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_services.h"
#include "platform/testing/child_process.h"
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

// A handler that a program installs after the guard and that passes every
// signal on to the one it found, as well-behaved chaining handlers do.
std::atomic<int> g_chainingCalls{0};
struct sigaction g_chained {};
void ChainingHandler(int signal, siginfo_t* info, void* context) {
    ++g_chainingCalls;
    if (g_chained.sa_flags & SA_SIGINFO) {
        g_chained.sa_sigaction(signal, info, context);
    } else if (g_chained.sa_handler != SIG_DFL && g_chained.sa_handler != SIG_IGN) {
        g_chained.sa_handler(signal);
    }
}

void InstallChainingHandler() {
    struct sigaction action {};
    action.sa_sigaction = ChainingHandler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &g_chained);
}

bool ChainingHandlerInPlace() {
    struct sigaction current {};
    return ::sigaction(SIGBUS, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) &&
           current.sa_sigaction == ChainingHandler;
}

// Refuses process_vm_readv from here on, as a kernel without it or a sandbox
// that forbids it would (ENOSYS).
bool RefuseKernelCopies() {
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_process_vm_readv, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program {};
    program.len = static_cast<unsigned short>(sizeof filter / sizeof filter[0]);
    program.filter = filter;
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Runs `body` in a child and expects it to give 0 (each nonzero bit a check
// that did not hold).
void ExpectChildHolds(const std::function<int()>& body) {
    ChildOutcome outcome = RunInChild([&body] {
        // A signal that goes round between two handlers never ends.
        ::alarm(30);
        return body();
    });
    ASSERT_TRUE(outcome.finished) << "the child died (exit status " << outcome.exitStatus << ")";
    EXPECT_EQ(outcome.value, 0);
}

// Copies from cut-short views on four threads at once while a fifth raises
// SIGBUS on itself: each copy fails alone, and every raised SIGBUS reaches the
// program's own handler.
TEST(MappedViewCopy, ThreadsCopyAtOnceAndTheProgramsOwnHandlerKeepsItsSignals) {
    ScopedTempDir dir;
    ExpectChildHolds([] {
        OwnBusHandler own;
        g_ownHandlerCalls = 0;
        constexpr int kThreads = 4;
        constexpr int kCopies = 300;
        constexpr int kRaises = 300;
        std::vector<std::unique_ptr<CutShortView>> views;
        for (int t = 0; t < kThreads; ++t) {
            views.push_back(std::make_unique<CutShortView>(("v" + std::to_string(t)).c_str()));
            if (!views.back()->view()) return 1;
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
        return (failedAsExpected == kThreads * kCopies ? 0 : 2) |
               (g_ownHandlerCalls == kRaises ? 0 : 4);
    });
}

// A chaining handler installed after the first copy keeps the slot: the
// copies go on without the guard, each as right as before, and a foreign
// SIGBUS goes once through the program's handler, the guard and the handler
// before the guard, and ends (it never goes round between the two).
TEST(MappedViewCopy, AChainingHandlerInstalledAfterTheGuardKeepsItsPlace) {
    ScopedTempDir dir;
    ExpectChildHolds([] {
        CutShortView cut("v");
        if (!cut.view()) return 1;
        OwnBusHandler before;
        std::vector<std::uint8_t> copy(kViewLength);
        int wrong = CopyFromView(copy.data(), cut.view(), kViewLength) ? 2 : 0;
        InstallChainingHandler();
        for (int i = 0; i < 3; ++i) {
            if (CopyFromView(copy.data(), cut.view(), kViewLength)) wrong |= 4;
            copy[99] = 0;
            if (!CopyFromView(copy.data(), cut.view(), 100) || copy[99] != 'v') wrong |= 8;
        }
        if (!ChainingHandlerInPlace()) wrong |= 16;
        g_ownHandlerCalls = 0;
        g_chainingCalls = 0;
        std::raise(SIGBUS);
        if (g_chainingCalls != 1 || g_ownHandlerCalls != 1) wrong |= 32;
        return wrong;
    });
}

// A handler that does not chain, installed after the guard: it too keeps the
// slot, and the copies still fail cleanly where the file was cut.
TEST(MappedViewCopy, AHandlerInstalledAfterTheGuardKeepsItsPlace) {
    ScopedTempDir dir;
    ExpectChildHolds([] {
        CutShortView cut("v");
        if (!cut.view()) return 1;
        std::vector<std::uint8_t> copy(kViewLength);
        int wrong = CopyFromView(copy.data(), cut.view(), kViewLength) ? 2 : 0;
        OwnBusHandler own;
        g_ownHandlerCalls = 0;
        if (CopyFromView(copy.data(), cut.view(), kViewLength)) wrong |= 4;
        if (!CopyFromView(copy.data(), cut.view(), 100) || copy[99] != 'v') wrong |= 8;
        if (g_ownHandlerCalls != 0) wrong |= 16;
        struct sigaction current {};
        if (::sigaction(SIGBUS, nullptr, &current) != 0 || current.sa_handler != OwnHandler)
            wrong |= 32;
        std::raise(SIGBUS);
        if (g_ownHandlerCalls != 1) wrong |= 64;
        return wrong;
    });
}

// Without the guard and without the kernel's copy, a copy fails (a cut view
// and a whole one alike) and raises nothing; the guard's own copies, while it
// is in place, need no kernel copy.
TEST(MappedViewCopy, WithoutTheGuardAndTheKernelsCopyACopyFailsCleanly) {
    ScopedTempDir dir;
    ExpectChildHolds([] {
        CutShortView cut("v");
        if (!cut.view() || !RefuseKernelCopies()) return 1;
        std::vector<std::uint8_t> copy(kViewLength);
        int wrong = 0;
        if (CopyFromView(copy.data(), cut.view(), kViewLength)) wrong |= 2;
        if (!CopyFromView(copy.data(), cut.view(), 100) || copy[99] != 'v') wrong |= 4;
        OwnBusHandler own;
        g_ownHandlerCalls = 0;
        if (CopyFromView(copy.data(), cut.view(), kViewLength)) wrong |= 8;
        if (CopyFromView(copy.data(), cut.view(), 100)) wrong |= 16;
        if (g_ownHandlerCalls != 0) wrong |= 32;
        return wrong;
    });
}

}  // namespace
}  // namespace platform::testing
