#include "cli/JsonText.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace kw {
namespace {

std::string Name(const std::string& name) {
    std::ostringstream out;
    WriteJsonName(out, name);
    return out.str();
}

// Mended: an encoded surrogate, overlong forms and code points past U+10FFFF were written as they came,
// which is no UTF-8, and every other byte that is none became U+FFFD with nothing to map it back by.
TEST(JsonText, NamesAreValidUtf8AndOthersComeWithTheirBytes) {
    const struct {
        std::string Name;
        std::string Json;
    } cases[] = {
        {"abc", R"("abc")"},
        {"q\"b\\s\n\t\x01\x1f\x7f", "\"q\\\"b\\\\s\\u000a\\u0009\\u0001\\u001f\x7f\""},
        {"\xd0\x98\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf\xed\x9f\xbf\xee\x80\x80",
         "\"\xd0\x98\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf\xed\x9f\xbf\xee\x80\x80\""},
        {"", R"("")"},
        // An encoded surrogate, overlong forms of "/" and of U+07FF and U+FFFF, past U+10FFFF.
        {"\xed\xa0\x80", R"({"text":"���","bytes":"7aCA"})"},
        {"\xc0\xaf", R"({"text":"��","bytes":"wK8="})"},
        {"\xe0\x9f\xbf", R"({"text":"���","bytes":"4J+/"})"},
        {"\xf0\x8f\xbf\xbf", R"({"text":"����","bytes":"8I+/vw=="})"},
        {"\xf4\x90\x80\x80", R"({"text":"����","bytes":"9JCAgA=="})"},
        {"\xf5\x80\x80\x80", R"({"text":"����","bytes":"9YCAgA=="})"},
        // A lone continuation byte, a sequence cut short, Latin-1, a valid character after an invalid one.
        {"a\x80z", R"({"text":"a�z","bytes":"YYB6"})"},
        {"\xe2\x82", R"({"text":"�","bytes":"4oI="})"},
        {"\xf0\x9f\x98 ", R"({"text":"� ","bytes":"8J+YIA=="})"},
        {"caf\xe9\"", R"({"text":"caf�\"","bytes":"Y2Fm6SI="})"},
        {"\xff\xd0\x98", R"({"text":"�И","bytes":"/9CY"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Name(c.Name), c.Json) << c.Name;
        EXPECT_EQ(IsValidUtf8(c.Name), c.Json.front() == '"') << c.Name;
    }
}

} // namespace
} // namespace kw
