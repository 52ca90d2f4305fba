// The names extract may write: one plain entry of its directory, on each
// platform's reading of a path.
#include "datafile/extract_name_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace datafile {
namespace {

// Checks lists of names against the Portable and the Windows rules of IsExtractableName, through
// two wrappers that pass pointer and length, so a name may contain a null byte. Names in the first
// test fail under both rules, while the second separates the two.
bool Portable(const std::string& name) {
    return IsExtractableName(name.data(), name.size(), NameRules::Portable);
}
bool Windows(const std::string& name) {
    return IsExtractableName(name.data(), name.size(), NameRules::Windows);
}

TEST(ExtractNameRules, NamesThatCouldLeaveTheDirectoryAreRefusedEverywhere) {
    for (const std::string& name : std::initializer_list<std::string>{
             "", ".", "..", "../x", "/etc", "a/b", "a\\b", "..\\x", "C:x", "C:", "x:stream",
             "\\\\server", std::string("a\0b", 3)}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Portable(name));
        EXPECT_FALSE(Windows(name));
    }
}

TEST(ExtractNameRules, WindowsRefusesWhatItWouldShortenOrTakeForADevice) {
    // Device names are refused in any letter case and with an extension, as "nul.txt" and "Com1"
    // show.
    for (const char* name : {"...", ".. ", "x.", "x ", "CON", "nul.txt", "Com1", "lpt9.log", "a*b",
                             "a?b", "a|b", "a<b", "a\"b", "tab\there"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Portable(name));
        EXPECT_FALSE(Windows(name));
    }
    // Near misses that must pass: leading dots, a longer word, "COM0", and "LPT" without a digit.
    for (const char* name :
         {"A.TXT", ".HIDDEN", "..A", "CONSOLE", "COM0", "LPT", "Z\xE9T", "NORTH.RAW"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Portable(name));
        EXPECT_TRUE(Windows(name));
    }
}

}  // namespace
}  // namespace datafile
