#include "lang/Charset.h"

#include <cerrno>
#include <iconv.h>

namespace kw {

namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD";

bool IsAscii(std::string_view bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The length of the well-formed UTF-8 sequence at the start of text (no overlong forms, no surrogates,
// nothing above U+10FFFF), or 0 when there is none.
size_t Utf8SequenceLength(std::string_view text) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = byte(0);
    if (c < 0x80)
        return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF)
        length = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        low = c == 0xE0 ? 0xA0 : 0x80;
        high = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;
    } else
        return 0;
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    return length;
}

// glibc's UTF-8 reader lets through forms that are no UTF-8 (five- and six-byte sequences), so UTF-8
// is checked here.
std::string CleanUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const size_t length = Utf8SequenceLength(text);
        if (length == 0) {
            out += Replacement;
            text.remove_prefix(1);
        } else {
            out += text.substr(0, length);
            text.remove_prefix(length);
        }
    }
    return out;
}

} // namespace

std::string CodePageForCharset(int charset) {
    switch (charset) {
    case 128:
        return "CP932"; // Shift-JIS
    case 129:
        return "CP949"; // Hangul
    case 134:
        return "CP936"; // GB2312
    case 136:
        return "CP950"; // Big5
    case 161:
        return "CP1253"; // Greek
    case 162:
        return "CP1254"; // Turkish
    case 163:
        return "CP1258"; // Vietnamese
    case 177:
        return "CP1255"; // Hebrew
    case 178:
        return "CP1256"; // Arabic
    case 186:
        return "CP1257"; // Baltic
    case 204:
        return "CP1251"; // Russian
    case 222:
        return "CP874"; // Thai
    case 238:
        return "CP1250"; // Eastern Europe
    default:
        return "CP1252"; // ANSI, default and every other charset
    }
}

TTextDecoder::TTextDecoder(const std::string& codePage) : CodePage_(codePage) {
    iconv_t handle = iconv_open("UTF-8", codePage.c_str());
    if (handle == reinterpret_cast<iconv_t>(-1))
        handle = iconv_open("UTF-8", "CP1252");
    if (handle != reinterpret_cast<iconv_t>(-1))
        Handle_ = handle;
}

TTextDecoder::~TTextDecoder() {
    if (Handle_ != nullptr)
        iconv_close(Handle_);
}

std::string TTextDecoder::ToUtf8(std::string_view bytes) const {
    if (IsAscii(bytes))
        return std::string(bytes);
    if (CodePage_ == "UTF-8")
        return CleanUtf8(bytes);
    std::string out;
    if (Handle_ == nullptr) {
        for (char c : bytes)
            if (static_cast<unsigned char>(c) < 0x80)
                out += c;
            else
                out += Replacement;
        return out;
    }
    iconv_t handle = Handle_;
    iconv(handle, nullptr, nullptr, nullptr, nullptr);
    // Every code page here takes at most 4 UTF-8 bytes per input byte.
    std::string buffer(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        size_t outLeft = buffer.size();
        const size_t result = iconv(handle, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), buffer.size() - outLeft);
        if (result != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG)
            continue;
        out += Replacement;
        // A converter may take in the bad sequence before it says so: skip a byte only if one is left.
        if (errno == EILSEQ && inLeft > 0) {
            ++in;
            --inLeft;
            iconv(handle, nullptr, nullptr, nullptr, nullptr);
            continue;
        }
        break; // EINVAL: a sequence cut off at the end
    }
    char* outPtr = buffer.data();
    size_t outLeft = buffer.size();
    iconv(handle, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer.data(), buffer.size() - outLeft);
    return out;
}

} // namespace kw
