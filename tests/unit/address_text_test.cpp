// Device address texts: "byte.bit" in the bit areas, one decimal number everywhere else.
#include "vars/address_text.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

struct AddressCase {
    int areaType;
    const char* text;
    int expected;
    const char* why;
};

TEST(AddressText, ReadsByTheRuleOfItsArea) {
    const AddressCase cases[] = {
        {0, "10.3", 83, "byte 10, bit 3"},
        {1, "0.0", 0, "first bit"},
        {2, "3.7", 31, "last bit of byte 3, coils from 128 alike"},
        {0, "10", -1, "a bit address needs a dot"},
        {1, "", -1, "empty text has no dot"},
        {0, ".5", 5, "empty byte part reads 0"},
        {0, "7.", 56, "empty bit part reads 0"},
        {0, ".", 0, "both parts empty"},
        {0, "1.2.3", 10, "parts after the second are ignored"},
        {0, "1.9", 17, "bit part of 8 or more runs into the next byte"},
        {0, "2.1", 17, "same bit as 1.9"},
        {0, "a.b", 0, "non-numeric parts read 0, the result is still usable"},
        {0, "-1.2", -6, "a sign is accepted: negative, so unusable for the callers"},
        {0, "+1.+2", 10, "a plus sign is accepted too"},
        {0, "1,2", -1, "a comma is no dot"},
        {0, "0x1.0", 0, "base 10 only: 0x1 reads 0"},
        {1, "268435455.7", INT_MAX, "the largest bit number that fits"},
        {0, "0.2147483647", INT_MAX, "a bit part alone may reach the int range"},
        {0, "2147483648.0", 0, "a part outside the int range reads 0"},
        {3, "200", 200, "word area: decimal byte offset"},
        {4, "0", 0, "first register"},
        {5, "1.5", 0, "a word area does not read dots"},
        {3, "0x10", 0, "base 10 only"},
        {3, "abc", 0, "not a number reads 0"},
        {3, "", 0, "empty text reads 0"},
        {3, "-4", -4, "a negative offset passes through for the callers to refuse"},
        {3, "2147483647", INT_MAX, "largest int"},
        {3, "2147483648", 0, "outside the int range reads 0"},
        {3, "-2147483648", INT_MIN, "smallest int"},
        {7, "12", 12, "unknown area type takes the decimal rule"},
        {-1, "12", 12, "negative area type is a large unsigned value: decimal rule"},
        {-1, "1.2", 0, "so a dotted text reads 0 there"},
        {INT_MIN, "12", 12, "most negative area type: decimal rule"},
        {INT_MAX, "12", 12, "largest area type: decimal rule"},
    };
    for (const AddressCase& c : cases) {
        EXPECT_EQ(k7::parseAddressText(c.areaType, QString::fromLatin1(c.text)), c.expected)
            << "area " << c.areaType << " text \"" << c.text << "\": " << c.why;
    }
}

// byte x 8 + bit beyond the int range would wrap into some unrelated address.
TEST(AddressText, BitNumberBeyondTheIntRangeIsUnusable) {
    const char* texts[] = {"268435456.0", "268435455.8", "1.2147483647", "-268435457.0",
                           "-268435456.-1"};
    for (const char* text : texts) {
        EXPECT_LT(k7::parseAddressText(0, QString::fromLatin1(text)), 0) << text;
    }
}

TEST(AddressText, TextIsNotChanged) {
    const QString text = QStringLiteral("10.3");
    const QString before = text;
    k7::parseAddressText(0, text);
    EXPECT_EQ(text, before);
}

}  // namespace
