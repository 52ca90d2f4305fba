// A directory of DIR swapped for a symbolic link between extract's check of
// it and the creation of a file in it, made deterministic as the move-race
// tests make theirs: this executable's own linkat, renameat, renameat2 and
// mkdirat run the other program's step just before extract's own. Whatever
// the link leads to stays untouched; the file lands in the directory
// extract checked.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "datafile/tool/verb.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace {

namespace fs = std::filesystem;

// The other program's step, run once before the next call named by `at`.
struct Intrusion {
    std::string at;  // "linkat", "renameat", "mkdirat"
    std::function<void()> step;
};
Intrusion g_intrusion;

void Intrude(const char* call) {
    if (g_intrusion.step && g_intrusion.at == call) std::exchange(g_intrusion.step, nullptr)();
}

template <class Function>
Function Real(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int linkat(int fromDir, const char* from, int toDir, const char* to,
                      int flags) noexcept {
    static const auto real = Real<int (*)(int, const char*, int, const char*, int)>("linkat");
    Intrude("linkat");
    return real(fromDir, from, toDir, to, flags);
}

extern "C" int renameat(int fromDir, const char* from, int toDir, const char* to) noexcept {
    static const auto real = Real<int (*)(int, const char*, int, const char*)>("renameat");
    Intrude("renameat");
    return real(fromDir, from, toDir, to);
}

// The rename over an existing file is an exchange of the two names where
// the file system has one (see platform/replacement_file.h).
extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to,
                         unsigned int flags) noexcept {
    static const auto real =
        Real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    Intrude("renameat");
    return real(fromDir, from, toDir, to, flags);
}

extern "C" int mkdirat(int dir, const char* name, mode_t mode) noexcept {
    static const auto real = Real<int (*)(int, const char*, mode_t)>("mkdirat");
    Intrude("mkdirat");
    return real(dir, name, mode);
}

namespace {

using platform::testing::ReadFileBytes;
using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;

int RunVerb(int (*verb)(std::span<char* const>), std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    return verb(std::span<char* const>(argv.data(), argv.size()));
}

// out/SUB is moved aside and a link to `outside` put in its place.
void SwapForLink() {
    fs::rename("out/SUB", "out/moved");
    fs::create_directory_symlink(fs::absolute("outside"), "out/SUB");
}

TEST(ExtractLinkSwap, AFileGoesWhereItsDirectoryWasCheckedNeverThroughTheLink) {
    struct Case {
        const char* what;
        const char* at;  // the call the swap comes before
        bool existing;   // out/SUB/F is there already (--force replaces it)
    } cases[] = {
        {"a new file, before its name is linked", "linkat", false},
        {"a replaced file, before the rename over it", "renameat", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTempDir dir;
        fs::create_directories("tree/sub");
        WriteFileBytes("tree/sub/f", "from the archive");
        ASSERT_EQ(RunVerb(datafile::tool::RunPack, {"t.arc", "tree"}), 0);
        fs::create_directories("out/SUB");
        fs::create_directories("outside");
        if (c.existing) WriteFileBytes("out/SUB/F", "old");
        g_intrusion = {c.at, SwapForLink};
        std::vector<std::string> args = {"t.arc", "out"};
        if (c.existing) args.insert(args.begin(), "--force");
        EXPECT_EQ(RunVerb(datafile::tool::RunExtract, args), 0);
        EXPECT_EQ(g_intrusion.step, nullptr) << "the swap never came";
        EXPECT_TRUE(fs::is_empty("outside"));
        EXPECT_EQ(ReadFileBytes("out/moved/F"), "from the archive");
    }
}

TEST(ExtractLinkSwap, ADirectoryMadeIsMadeInTheOneChecked) {
    ScopedTempDir dir;
    fs::create_directories("tree/sub/inner");
    WriteFileBytes("tree/sub/inner/f", "deep");
    ASSERT_EQ(RunVerb(datafile::tool::RunPack, {"t.arc", "tree"}), 0);
    fs::create_directories("out/SUB");
    fs::create_directories("outside");
    g_intrusion = {"mkdirat", SwapForLink};
    EXPECT_EQ(RunVerb(datafile::tool::RunExtract, {"t.arc", "out"}), 0);
    EXPECT_EQ(g_intrusion.step, nullptr) << "the swap never came";
    EXPECT_TRUE(fs::is_empty("outside"));
    EXPECT_EQ(ReadFileBytes("out/moved/INNER/F"), "deep");
}

}  // namespace
