#include "propsmover/short_decimal_move.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "propsmover/decimal_number.h"
#include "propsmover/props_mover.h"

namespace propsmover::testing {
namespace {

// What the general way writes for `text` moved by `amount`.
std::string GeneralWay(const std::string& text, float amount) {
    char moved[kMovedValueBufferSize];
    FormatMovedValue(ParseDecimalPrefix(text.c_str()) + double{amount}, moved, sizeof moved);
    return moved;
}

// The short way on `text` read in place, with digits after it that are no
// part of it, and read from a copy; "" when it declines. Both must agree.
std::string ShortWay(const std::string& text, float amount) {
    char moved[kMovedValueBufferSize];
    const ShortMoveAmount exact = MakeShortMoveAmount(amount);
    const std::string image = text + "99999999";
    std::size_t inPlace = MoveShortDecimal(image.data(), text.size(), image.size(), exact, moved);
    std::string first(moved, inPlace);
    std::size_t copied = MoveShortDecimal(text.data(), text.size(), text.size(), exact, moved);
    EXPECT_EQ(first, std::string(moved, copied)) << "for " << text;
    return first;
}

TEST(MoveShortDecimal, WritesWhatTheGeneralWayWritesOrDeclines) {
    struct Case {
        const char* text;
        float amount;
        bool shortWay;
    };
    const Case cases[] = {
        {"\t\t-6260.020", 100.0f, true},
        {"\t\t389.613", -50.0f, true},
        {"0", 0.5f, true},
        {"-0.000001", 0.25f, true},
        {"99999999.999999", 1073741824.0f, true},
        {"-99999999.999999", -1073741824.0f, true},
        {" \v+5", 12.125f, true},
        {".5", -3.0f, true},
        {"5.", 1.0f, true},
        {"12.5abc", 1.0f, true},
        {"7.25.3", 1.0f, true},
        {"1.2345675", 0.0f, false},  // a seventh decimal
        {"123456789", 1.0f, false},  // a ninth digit
        {"000000001", 1.0f, false},
        {"12e3", 1.0f, false},  // an exponent
        {"1.5E", 1.0f, false},
        {"-0", -0.0f, false},  // a zero sum keeps the signs' rule
        {"-2.5", 2.5f, false},
        {"10", 0.1f, false},           // the amount is no whole millionth
        {"10", 2147483648.0f, false},  // nor small enough
        {"10", 1e-6f, false},
        {"-", 1.0f, false},
        {"\t\t.", 1.0f, false},
        {"", 1.0f, false},
        {"\t\t12345678.5       x", 1.0f, false},  // longer than the short way reads
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "' + " + std::to_string(c.amount));
        std::string shortWay = ShortWay(c.text, c.amount);
        EXPECT_EQ(!shortWay.empty(), c.shortWay);
        if (!shortWay.empty()) {
            EXPECT_EQ(shortWay, GeneralWay(c.text, c.amount));
        }
    }
}

// Random decimals of up to 8 + 6 digits near the bounds of the reasoning
// (sums near 2^31, halves of the last written decimal) against the general
// way, for amounts the short way takes.
TEST(MoveShortDecimal, AgreesWithTheGeneralWayOnRandomDecimals) {
    std::mt19937 random(20261218);
    const float amounts[] = {0.0f, 100.0f, -50.0f, 0.5f, -0.015625f, 1073741824.0f, -1073741000.0f};
    int compared = 0;
    for (int i = 0; i < 200000; ++i) {
        int wholeDigits = std::uniform_int_distribution<int>(0, 8)(random);
        int decimals = std::uniform_int_distribution<int>(wholeDigits == 0 ? 1 : 0, 6)(random);
        std::string text = random() % 2 ? "-" : "";
        for (int d = 0; d < wholeDigits; ++d) text += static_cast<char>('0' + random() % 10);
        if (decimals != 0 || random() % 2) text += '.';
        for (int d = 0; d < decimals; ++d) text += static_cast<char>('0' + random() % 10);
        float amount = amounts[random() % std::size(amounts)];
        std::string shortWay = ShortWay(text, amount);
        if (shortWay.empty()) continue;
        ASSERT_EQ(shortWay, GeneralWay(text, amount)) << text << " + " << amount;
        ++compared;
    }
    EXPECT_GT(compared, 190000);
}

}  // namespace
}  // namespace propsmover::testing
