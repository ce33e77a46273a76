// Language files hold single-byte text in the Windows code page that their "Charset" names; the program
// works in UTF-8. glibc's iconv does the conversion.
#pragma once

#include <string>
#include <string_view>

namespace kw {

// The default charset of a language file that names none or names no number.
inline constexpr int DefaultCharset = 1;

// The iconv name of the Windows code page of a font charset number: 0 and 1 give CP1252, 204 CP1251,
// and so on; a number without a code page of its own gives CP1252.
std::string CodePageForCharset(int charset);

// Turns text of one code page into UTF-8. A byte that the code page does not define, and a sequence
// cut off at the end, become U+FFFD; nothing is ever dropped silently. Not shared between threads.
class TTextDecoder {
public:
    explicit TTextDecoder(const std::string& codePage);
    ~TTextDecoder();
    TTextDecoder(const TTextDecoder&) = delete;
    TTextDecoder& operator=(const TTextDecoder&) = delete;

    const std::string& CodePage() const { return CodePage_; }
    std::string ToUtf8(std::string_view bytes) const;

private:
    std::string CodePage_;
    void* Handle_ = nullptr; // iconv_t; none when glibc lacks the code page
};

} // namespace kw
