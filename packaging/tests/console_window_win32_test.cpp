// The console programs as a Windows user starts them. Double-clicked in
// Explorer, a program gets a console of its own: it keeps the window open
// until Enter is pressed. Started from a command prompt (a shared console) or
// with its output redirected, it ends at once. "/?" prints what --help prints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

// The programs sit beside this test in the build's bin folder.
std::string ProgramPath(const char* name) {
    char self[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string path = self;
    // Keeps the folder with its last backslash and appends the name: "C:\bin\test.exe" gives
    // "C:\bin\" plus `name`. Without a backslash, npos + 1 wraps to 0 and the bare name is
    // returned.
    return path.substr(0, path.find_last_of('\\') + 1) + name;
}

// Owns one child process. A failed ASSERT returns from the test early, so the destructor is what
// ends a program still waiting for Enter. The handles mean something only when `ok` is true.
struct Started {
    PROCESS_INFORMATION process{};
    bool ok = false;
    ~Started() {
        if (!ok) return;
        // A wait of zero milliseconds only asks for the state: WAIT_TIMEOUT means the program is
        // still running.
        if (::WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
            ::TerminateProcess(process.hProcess, 99);
        }
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    // Returns the exit status, or 9999 when the program has not ended in time. The tests rely on
    // 9999 differing from every status in kPrograms.
    DWORD WaitForExit(DWORD milliseconds) const {
        if (::WaitForSingleObject(process.hProcess, milliseconds) != WAIT_OBJECT_0) return 9999;
        DWORD code = 0;
        ::GetExitCodeProcess(process.hProcess, &code);
        return code;
    }
};

// Fills the caller's object in place, so that one destructor answers for the process. A null
// `startup` means no redirection; standard handles named in `startup` reach the child only with
// `inherit` true.
void Start(Started& started, const std::string& program, DWORD flags, STARTUPINFOA* startup,
           bool inherit) {
    // The quotes keep a path with spaces in one piece, since CreateProcessA gets no separate
    // program name and takes it from here. No argument follows, which is what makes the programs
    // print their usage.
    std::string commandLine = "\"" + ProgramPath(program.c_str()) + "\"";
    STARTUPINFOA plain{};
    plain.cb = sizeof plain;
    started.ok =
        ::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, inherit, flags, nullptr,
                         nullptr, startup ? startup : &plain, &started.process) != FALSE;
}

// What the console of process `pid` shows, and Enter typed into it.
class ForeignConsole {
  public:
    // A process can be attached to one console at most, so it must leave its own before it can
    // join that of `pid`.
    explicit ForeignConsole(DWORD pid) {
        ::FreeConsole();
        attached_ = ::AttachConsole(pid) != FALSE;
    }
    ~ForeignConsole() {
        if (attached_) ::FreeConsole();
    }
    bool Attached() const { return attached_; }

    // Opens CONOUT$ because it names the attached console's screen even when this process's
    // standard output is redirected. The rows come back joined, padded with blanks and without
    // line breaks, so a phrase wrapped at the right edge is still found.
    std::string Screen() const {
        HANDLE out =
            ::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (out == INVALID_HANDLE_VALUE) return {};
        CONSOLE_SCREEN_BUFFER_INFO info{};
        std::string text;
        if (::GetConsoleScreenBufferInfo(out, &info)) {
            // Every cell from the top left to the end of the cursor's row: a buffer 120 wide with
            // the cursor in row 5 gives 120 * 6 = 720.
            const DWORD cells = static_cast<DWORD>(info.dwSize.X) * (info.dwCursorPosition.Y + 1);
            text.resize(cells);
            DWORD read = 0;
            ::ReadConsoleOutputCharacterA(out, text.data(), cells, COORD{0, 0}, &read);
            text.resize(read);
        }
        ::CloseHandle(out);
        return text;
    }

    bool TypeEnter() const {
        HANDLE in =
            ::CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (in == INVALID_HANDLE_VALUE) return false;
        INPUT_RECORD keys[2]{};
        for (int i = 0; i < 2; ++i) {
            keys[i].EventType = KEY_EVENT;
            // The first record is the key going down, the second the same key coming up.
            keys[i].Event.KeyEvent.bKeyDown = i == 0;
            keys[i].Event.KeyEvent.wRepeatCount = 1;
            keys[i].Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
            keys[i].Event.KeyEvent.uChar.AsciiChar = '\r';
        }
        DWORD written = 0;
        const bool typed = ::WriteConsoleInputA(in, keys, 2, &written) && written == 2;
        ::CloseHandle(in);
        return typed;
    }

  private:
    bool attached_ = false;
};

struct Case {
    const char* program;
    DWORD usageExit;  // the exit status of a call without arguments
};

// An exit status is read back as an unsigned DWORD, so -1 is compared as 4294967295.
const Case kPrograms[] = {
    {"KESTRAM.EXE", static_cast<DWORD>(-1)},
    {"datafile.exe", 2},
    {"raw2tga.exe", 2},
    {"img2raw.exe", 2},
};

TEST(ConsoleWindow, DoubleClickedProgramWaitsForEnterBeforeItsWindowCloses) {
    for (const Case& c : kPrograms) {
        SCOPED_TRACE(c.program);
        Started started;
        // A new console with no other process on it is what Explorer gives a double-clicked
        // program.
        Start(started, c.program, CREATE_NEW_CONSOLE, nullptr, false);
        ASSERT_TRUE(started.ok);
        // Its usage is printed, and it waits.
        EXPECT_EQ(started.WaitForExit(3000), 9999u);
        // Attaching makes the console a shared one, so it comes only after the wait above has
        // shown the program waiting. Declared after `started`, it is destroyed first: the test
        // leaves the console before the process is cleaned up.
        ForeignConsole console(started.process.dwProcessId);
        ASSERT_TRUE(console.Attached());
        const std::string screen = console.Screen();
        EXPECT_NE(screen.find("Usage:"), std::string::npos) << screen;
        EXPECT_NE(screen.find("Press Enter to close this window."), std::string::npos) << screen;
        ASSERT_TRUE(console.TypeEnter());
        // Enter must end the program, and with the same status as a call that never waited.
        EXPECT_EQ(started.WaitForExit(20000), c.usageExit);
    }
}

TEST(ConsoleWindow, ProgramWithRedirectedOutputEndsAtOnce) {
    for (const Case& c : kPrograms) {
        SCOPED_TRACE(c.program);
        // The handle itself must be inheritable, besides the `inherit` argument of Start, or the
        // child could not use it.
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        HANDLE null = ::CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, 0, &inheritable,
                                    OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(null, INVALID_HANDLE_VALUE);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = startup.hStdOutput = startup.hStdError = null;
        Started started;
        // The program still gets a console of its own here, so only the redirection can be what
        // makes it end at once. The child has its own copy of the handle, and this one can be
        // closed right after.
        Start(started, c.program, CREATE_NEW_CONSOLE, &startup, true);
        ::CloseHandle(null);
        ASSERT_TRUE(started.ok);
        EXPECT_EQ(started.WaitForExit(20000), c.usageExit);
    }
}

TEST(ConsoleWindow, ProgramOnASharedConsoleEndsAtOnce) {
    // This process and the program on one console, as cmd and a program are.
    // A console of its own: whatever it has under the test runner may be none.
    ::FreeConsole();
    const bool allocated = ::AllocConsole() != FALSE;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    // Opened by name, because the standard handles of this process may still lead to the test
    // runner's files or pipes.
    HANDLE in =
        ::CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      &inheritable, OPEN_EXISTING, 0, nullptr);
    HANDLE out =
        ::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      &inheritable, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) {
        GTEST_SKIP() << "no console to be had here";
    }
    for (const Case& c : kPrograms) {
        SCOPED_TRACE(c.program);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in;
        startup.hStdOutput = startup.hStdError = out;
        Started started;
        // Without CREATE_NEW_CONSOLE the child joins this process's console, which makes it a
        // shared one.
        Start(started, c.program, 0, &startup, true);
        ASSERT_TRUE(started.ok);
        EXPECT_EQ(started.WaitForExit(20000), c.usageExit);
    }
    ::CloseHandle(in);
    ::CloseHandle(out);
    if (allocated) ::FreeConsole();
}

struct CapturedRun {
    // Stays 9999 when the pipe or the process could not be created.
    DWORD exitCode = 9999;
    std::string output;  // standard output and standard error
};

CapturedRun RunCaptured(const std::string& program, const std::string& argument) {
    CapturedRun run;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    // Both ends are created inheritable; the read end is then taken back, so that only the write
    // end goes to the child.
    if (!::CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return run;
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    // One pipe for both streams, so the caller need not know which of them a program prints its
    // usage to.
    startup.hStdOutput = startup.hStdError = writeEnd;
    std::string commandLine = "\"" + ProgramPath(program.c_str()) + "\" " + argument;
    PROCESS_INFORMATION process{};
    const bool started = ::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                          CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    ::CloseHandle(writeEnd);
    if (started) {
        char buffer[4096];
        DWORD read = 0;
        // Reads until the last write end is closed, which is why this process closes its own
        // first; otherwise the loop would never end. Reading comes before waiting, since a child
        // that fills the pipe would block and not exit.
        while (::ReadFile(readEnd, buffer, sizeof buffer, &read, nullptr) && read > 0) {
            run.output.append(buffer, read);
        }
        ::WaitForSingleObject(process.hProcess, 20000);
        ::GetExitCodeProcess(process.hProcess, &run.exitCode);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    ::CloseHandle(readEnd);
    return run;
}

TEST(ConsoleWindow, SlashQuestionMarkPrintsWhatHelpPrints) {
    for (const char* program : {"datafile.exe", "raw2tga.exe", "img2raw.exe"}) {
        SCOPED_TRACE(program);
        const CapturedRun help = RunCaptured(program, "--help");
        const CapturedRun slash = RunCaptured(program, "/?");
        // Two runs that both failed to start would compare equal below, so that case is ruled out
        // first.
        ASSERT_NE(help.exitCode, 9999u);
        EXPECT_NE(help.output.find("Usage:"), std::string::npos) << help.output;
        EXPECT_EQ(slash.exitCode, help.exitCode);
        EXPECT_EQ(slash.output, help.output);
    }
    // KESTRAM has no --help: "/?" is a wrong call like any other, with its usage.
    const CapturedRun kestram = RunCaptured("KESTRAM.EXE", "/?");
    EXPECT_EQ(kestram.exitCode, static_cast<DWORD>(-1));
    // rfind from position 0 can match only at the very start, so this checks that the output
    // begins with the usage line.
    EXPECT_EQ(kestram.output.rfind("Usage: KESTRAM file.prp x z", 0), 0u) << kestram.output;
}

}  // namespace
