// Language-file text through iconv: any bytes under any charset give valid UTF-8, never a crash.
#include "lang/Charset.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Decodes every sequence and checks it by value: shortest form, no surrogate, at most U+10FFFF.
bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t length = c < 0x80           ? 1
                              : (c >> 5) == 0x6  ? 2
                              : (c >> 4) == 0xE  ? 3
                              : (c >> 3) == 0x1E ? 4
                                                 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        uint32_t code = length == 1 ? c : c & (0xFFu >> (length + 1));
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        static const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// The first byte chooses the code page (UTF-8 when its top bit is set); the rest is the text.
std::string Decode(const uint8_t* data, size_t size) {
    static const int charsets[] = {0, 128, 129, 134, 136, 161, 162, 163, 177, 178, 186, 204, 222, 238};
    const int charset = charsets[data[0] % std::size(charsets)];
    const std::string codePage =
        (data[0] & 0x80) != 0 ? std::string("UTF-8") : kw::CodePageForCharset(charset);
    const kw::TTextDecoder decoder(codePage);
    return decoder.ToUtf8(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    if (!IsValidUtf8(Decode(data, size)))
        std::abort();
    return 0;
}

// The bytes of UTF-8 the text becomes, and how many of its characters were replaced by U+FFFD.
std::string FuzzOutcome(const uint8_t* data, size_t size) {
    if (size == 0)
        return "empty";
    const std::string text = Decode(data, size);
    size_t replaced = 0;
    for (size_t at = text.find("\xEF\xBF\xBD"); at != std::string::npos;
         at = text.find("\xEF\xBF\xBD", at + 3))
        ++replaced;
    return "utf-8 " + std::to_string(text.size()) + " bytes, " + std::to_string(replaced) + " replaced";
}
