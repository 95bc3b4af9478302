/*
 * Checks the encoder against known input and output pairs, then against one longer input for the
 * two cases the pairs miss: the last two letters of the alphabet and long output.
 */
#include "addon/inputstream/Base64Encode.h"

#include <gtest/gtest.h>

namespace {

struct Vector {
    const char* input;
    const char* encoded;
};

// The test vectors of RFC 4648, section 10.
constexpr Vector kVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64EncodeTest, GivesTheStandardEncodingWithPadding)
{
    for (const Vector& vector : kVectors) {
        const std::string input = vector.input;
        EXPECT_EQ(Base64Encode(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()),
            vector.encoded)
            << input;
    }
}

TEST(Base64EncodeTest, UsesTheLastTwoLettersOfTheStandardAlphabetWithoutLineBreaks)
{
    std::vector<std::uint8_t> bytes(60, 0xff);
    // The bytes fb ef ff split into the 6-bit values 62, 62, 63, 63, which encode as ++//.
    bytes[0] = 0xfb;
    bytes[1] = 0xef;
    const std::string encoded = Base64Encode(bytes.data(), bytes.size());
    // 60 bytes are 20 whole groups of 3, each giving 4 characters, so no padding is added.
    EXPECT_EQ(encoded.size(), 80u);
    EXPECT_EQ(encoded.substr(0, 4), "++//");
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
}

}  // namespace
