#include "cli/JsonText.h"

#include <cstdio>

namespace kw {

void WriteJsonString(std::ostream& out, const std::string& text) {
    out << '"';
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out << '\\' << static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out << buffer;
            ++i;
        } else if (c < 0x80) {
            out << static_cast<char>(c);
            ++i;
        } else {
            const size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
            bool valid = length > 0 && i + length <= text.size() && c < 0xF5;
            for (size_t k = 1; valid && k < length; ++k)
                valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
            if (valid) {
                out.write(text.data() + i, static_cast<std::streamsize>(length));
                i += length;
            } else {
                out << "\xEF\xBF\xBD";
                ++i;
            }
        }
    }
    out << '"';
}

void WriteListField(std::ostream& out, const std::string& text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out << "\\\\";
        } else if (c == '\t') {
            out << "\\t";
        } else if (c == '\n') {
            out << "\\n";
        } else if (c == '\r') {
            out << "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out << buffer;
        } else {
            out << ch;
        }
    }
}

} // namespace kw
