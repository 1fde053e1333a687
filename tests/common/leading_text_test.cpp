// The one rule for "the first bytes" of a text: code-page-932 bytes, never
// half a character.
#include <gtest/gtest.h>

#include "common/leading_text.h"

namespace mosswick {
namespace {

TEST(LeadingBytes932, KeepsWholeCharactersOnly) {
    struct Case {
        const char* text;
        std::size_t bytes;
        const char* expected;
    };
    const Case cases[] = {
        {"D: NTFS", 2, "D:"},
        {" NTFS", 2, " N"},
        {"D: NTFS", 1, "D"},
        {"メディア未挿入!!", 2, "メ"},  // one double-byte character
        {"メディア未挿入!!", 1, ""},    // never half of one
        {"未割り当て", 3, "未"},
        {"ｱｲ", 2, "ｱｲ"},  // half-width katakana take one byte each
        {"D", 2, "D"},
        {"", 2, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LeadingBytes932(c.text, c.bytes), c.expected) << c.text << " / " << c.bytes;
}

}  // namespace
}  // namespace mosswick
