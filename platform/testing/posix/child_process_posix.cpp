// Child processes by fork: the child is a copy of the test with its working
// directory and its state, and hands its result back through a pipe.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/testing/child_process.h"

namespace platform::testing {

bool ChildProcessesAvailable() { return true; }

bool ReplayingCall() { return false; }

ChildOutcome RunInChild(const std::function<int()>& body) {
    ChildOutcome outcome;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return outcome;
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        return outcome;
    }
    if (child == 0) {
        ::close(pipeEnds[0]);
        int value = body();
        bool sent = ::write(pipeEnds[1], &value, sizeof value) == sizeof value;
        std::_Exit(sent ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    int value = 0;
    outcome.finished = ::read(pipeEnds[0], &value, sizeof value) == sizeof value;
    outcome.value = value;
    ::close(pipeEnds[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        outcome.exitStatus = WEXITSTATUS(status);
    }
    return outcome;
}

}  // namespace platform::testing
