// Child processes on Windows, which cannot copy a running process: the test
// executable is started again, running only the current test, and told by
// its environment which call of RunInChild it is to carry out. The child
// replays the test up to that call, each earlier call giving the outcome
// the parent saw, so that it reaches the call in the same state of the
// test's own loops; it then runs `body` in the parent's working directory
// and hands the result back through a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/testing/child_process.h"
#include "platform/win32/windows_api.h"

namespace platform::testing {
namespace {

constexpr const char* kCallVariable = "LEVELTOOLS_CHILD_CALL";
constexpr const char* kOutcomesVariable = "LEVELTOOLS_CHILD_OUTCOMES";
constexpr const char* kDirectoryVariable = "LEVELTOOLS_CHILD_DIRECTORY";
constexpr const char* kResultVariable = "LEVELTOOLS_CHILD_RESULT";

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string CurrentTest() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info ? std::string(info->test_suite_name()) + "." + info->name() : std::string();
}

// The calls of the current test so far, and what each gave the parent.
struct Calls {
    std::string test;
    std::vector<ChildOutcome> outcomes;
};

Calls& ThisTestsCalls() {
    static Calls calls;
    std::string test = CurrentTest();
    if (calls.test != test) {
        calls.test = test;
        calls.outcomes.clear();
    }
    return calls;
}

std::string Encode(const std::vector<ChildOutcome>& outcomes) {
    std::string text;
    for (const ChildOutcome& outcome : outcomes) {
        text += std::to_string(outcome.finished ? 1 : 0) + "," + std::to_string(outcome.value) +
                "," + std::to_string(outcome.exitStatus) + ";";
    }
    return text;
}

ChildOutcome Recorded(const std::string& outcomes, std::size_t index) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < index && at != std::string::npos; ++i) {
        at = outcomes.find(';', at);
        if (at != std::string::npos) ++at;
    }
    ChildOutcome outcome;
    int finished = 0;
    if (at != std::string::npos && std::sscanf(outcomes.c_str() + at, "%d,%d,%d", &finished,
                                               &outcome.value, &outcome.exitStatus) == 3) {
        outcome.finished = finished != 0;
    }
    return outcome;
}

// In the child: carries out the call it was started for, or replays one.
ChildOutcome RunAsChild(const std::function<int()>& body, std::size_t index) {
    std::size_t target = std::strtoul(Variable(kCallVariable).c_str(), nullptr, 10);
    if (index < target) return Recorded(Variable(kOutcomesVariable), index);
    if (index > target) std::_Exit(1);
    // The replay made a working directory of its own; the run belongs in
    // the parent's.
    std::error_code error;
    std::filesystem::path own = std::filesystem::current_path(error);
    std::filesystem::current_path(Variable(kDirectoryVariable), error);
    if (error) std::_Exit(1);
    std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (own.filename().string().rfind("leveltools-", 0) == 0 &&
        std::filesystem::equivalent(own.parent_path(), temp, error)) {
        std::filesystem::remove_all(own, error);
    }
    int value = body();
    std::FILE* result = std::fopen(Variable(kResultVariable).c_str(), "wb");
    if (!result) std::_Exit(1);
    bool written = std::fprintf(result, "%d", value) > 0;
    std::fclose(result);
    std::_Exit(written ? 0 : 1);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

bool ChildProcessesAvailable() { return true; }

bool ReplayingCall() {
    std::string target = Variable(kCallVariable);
    return !target.empty() &&
           ThisTestsCalls().outcomes.size() < std::strtoul(target.c_str(), nullptr, 10);
}

ChildOutcome RunInChild(const std::function<int()>& body) {
    Calls& calls = ThisTestsCalls();
    std::size_t index = calls.outcomes.size();
    if (!Variable(kCallVariable).empty()) {
        ChildOutcome replayed = RunAsChild(body, index);
        calls.outcomes.push_back(replayed);
        return replayed;
    }

    ChildOutcome outcome;
    char program[MAX_PATH];
    if (::GetModuleFileNameA(nullptr, program, MAX_PATH) == 0) return outcome;
    std::error_code error;
    std::filesystem::path here = std::filesystem::current_path(error);
    std::filesystem::path resultFile =
        std::filesystem::temp_directory_path(error) /
        ("leveltools-child-" + std::to_string(::GetCurrentProcessId()) + "-" +
         std::to_string(index) + ".result");
    std::filesystem::remove(resultFile, error);
    ::SetEnvironmentVariableA(kCallVariable, std::to_string(index).c_str());
    ::SetEnvironmentVariableA(kOutcomesVariable, Encode(calls.outcomes).c_str());
    ::SetEnvironmentVariableA(kDirectoryVariable, here.string().c_str());
    ::SetEnvironmentVariableA(kResultVariable, resultFile.string().c_str());
    std::string commandLine =
        Quoted(program) + " --gtest_filter=" + Quoted(calls.test) + " --gtest_brief=1";
    std::fflush(nullptr);

    // The replay's own test output is of no interest.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE nul = ::CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = nul;
    startup.hStdError = nul;
    PROCESS_INFORMATION process{};
    std::vector<char> mutableLine(commandLine.begin(), commandLine.end());
    mutableLine.push_back('\0');
    bool started = ::CreateProcessA(program, mutableLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                    nullptr, &startup, &process) != 0;
    for (const char* name :
         {kCallVariable, kOutcomesVariable, kDirectoryVariable, kResultVariable}) {
        ::SetEnvironmentVariableA(name, nullptr);
    }
    if (nul != INVALID_HANDLE_VALUE) ::CloseHandle(nul);
    if (started) {
        ::WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        if (::GetExitCodeProcess(process.hProcess, &code)) {
            outcome.exitStatus = static_cast<int>(code);
        }
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        if (std::FILE* result = std::fopen(resultFile.string().c_str(), "rb")) {
            outcome.finished = std::fscanf(result, "%d", &outcome.value) == 1;
            std::fclose(result);
        }
        // A run that finished handed its value back; its exit status is ours.
        if (outcome.finished) outcome.exitStatus = 0;
        std::filesystem::remove(resultFile, error);
    }
    calls.outcomes.push_back(outcome);
    return outcome;
}

}  // namespace platform::testing
