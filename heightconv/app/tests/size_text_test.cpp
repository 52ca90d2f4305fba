/*
 * Checks how text becomes a size: ParseLeadingNumber reads a number from the front,
 * TruncateToInt32 brings a double into the 32-bit range, and SizeFromText goes from text to
 * integer. The plain tests compare fixed inputs with their results. The fixture then switches
 * LC_NUMERIC to a decimal-comma locale for the whole process and puts the old one back afterwards,
 * to show that parsing ignores the locale.
 */
#include "heightconv/app/size_text.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

namespace heightconv::testing {
namespace {

TEST(SizeText, ReadsTheLeadingNumberAsTheCLibraryDoes) {
    struct Case {
        const char* text;
        double value;
    };
    // An exponent without digits is left unread, so 1e gives 1; text with no number gives 0, and
    // overflow gives a signed HUGE_VAL.
    const Case cases[] = {
        {"512", 512},
        {"  \t42", 42},
        {"+7", 7},
        {"-12", -12},
        {"3.75", 3.75},
        {".5", 0.5},
        {"5.", 5},
        {"1e3", 1000},
        {"2E+2", 200},
        {"25e-1", 2.5},
        {"12abc", 12},
        {"1e", 1},
        {"1e+", 1},
        {"7.5.3", 7.5},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {".", 0},
        {"1,5", 1},
        {"1e999", HUGE_VAL},
        {"-1e999", -HUGE_VAL},
        {"1e-999", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseLeadingNumber(c.text), c.value) << c.text;
}

TEST(SizeText, TruncatesTowardZeroAndStopsAtTheEndsOfTheRange) {
    EXPECT_EQ(TruncateToInt32(2.9), 2);
    EXPECT_EQ(TruncateToInt32(-2.9), -2);
    EXPECT_EQ(TruncateToInt32(2147483647.5), 2147483647);
    EXPECT_EQ(TruncateToInt32(1e20), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(TruncateToInt32(-1e20), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(TruncateToInt32(std::nan("")), 0);
    EXPECT_EQ(SizeFromText("99999999999"), std::numeric_limits<std::int32_t>::max());
}

// A decimal-comma locale built into a temporary folder, since a fresh machine
// has none installed.
class CommaLocale : public ::testing::Test {
  protected:
#ifdef _WIN32
    // Windows has its locales built in.
    void SetUp() override {
        m_previous = std::setlocale(LC_NUMERIC, nullptr);
        if (std::setlocale(LC_NUMERIC, "German_Germany.1252") == nullptr)
            GTEST_SKIP() << "no German";
    }
    void TearDown() override {
        if (!m_previous.empty()) std::setlocale(LC_NUMERIC, m_previous.c_str());
    }
#else
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "locale-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + m_dir + "/de_DE.UTF-8' 2>/dev/null";
        if (std::system(command.c_str()) != 0) GTEST_SKIP() << "localedef could not build de_DE";
        // Set before the setlocale call that switches, which looks in LOCPATH for the new locale.
        setenv("LOCPATH", m_dir.c_str(), 1);
        // Kept as a copy, since a later setlocale call may overwrite the returned string.
        m_previous = std::setlocale(LC_NUMERIC, nullptr);
        if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE";
    }
    void TearDown() override {
        // Runs after a skipped SetUp too; m_previous is still empty if the skip came before the
        // locale was read.
        if (!m_previous.empty()) std::setlocale(LC_NUMERIC, m_previous.c_str());
        unsetenv("LOCPATH");
        std::filesystem::remove_all(m_dir);
    }
#endif

  private:
    std::string m_dir;
    std::string m_previous;
};

TEST_F(CommaLocale, NumbersKeepTheirDecimalPoint) {
    ASSERT_EQ(std::localeconv()->decimal_point, std::string(","));
    EXPECT_EQ(ParseLeadingNumber("2.5"), 2.5);
    // The comma ends the number even though this locale uses it as its decimal point.
    EXPECT_EQ(ParseLeadingNumber("2,5"), 2.0);
    EXPECT_EQ(SizeFromText("512.9"), 512);
}

}  // namespace
}  // namespace heightconv::testing
