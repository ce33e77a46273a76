/*
 * Escapes arbitrary bytes so that they fit into JSON strings and tab-separated fields.
 * Utf8SequenceLength and WriteJsonString share two helpers, which decide where a valid sequence
 * ends and how many bytes one replacement character covers. WriteJsonName adds the raw bytes in
 * base64 when the string alone would lose them, while WriteListField passes bytes from 0x80 up
 * unchanged.
 */
#include "cli/JsonText.h"

#include "imaging/IconImaging.h"

#include <cstdint>
#include <cstdio>

namespace kw {

namespace {

// The bytes a UTF-8 sequence beginning with lead has, and the range its second byte must fall in
// (narrower than 80..BF after the leads whose wider range would give an overlong form, a surrogate or a
// code point past U+10FFFF); 0 for a byte no sequence begins with.
size_t SequenceOfLead(uint8_t lead, uint8_t& low, uint8_t& high) {
    low = 0x80;
    high = 0xBF;
    // C0 and C1 are left out because they could begin nothing but overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // E0 80 80 would be an overlong U+0000, and ED A0 80 the surrogate U+D800; the narrowed
        // second byte stops both.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
        return 4;
    }
    return 0;
}

// The bytes of text that begin like a valid sequence: its longest start that is one, at least one byte.
// Each such run stands for one U+FFFD, as Unicode recommends and Python's decoder does.
size_t ValidPrefixLength(std::string_view text, size_t length, uint8_t low, uint8_t high) {
    // The narrowed range applies to the second byte alone. With length 3, E2 82 41 gives 2, since
    // 41 continues nothing, and E0 80 gives 1.
    if (text.size() < 2 || static_cast<uint8_t>(text[1]) < low || static_cast<uint8_t>(text[1]) > high)
        return 1;
    size_t i = 2;
    while (i < length && i < text.size() && (static_cast<uint8_t>(text[i]) & 0xC0) == 0x80)
        ++i;
    return i;
}

} // namespace

size_t Utf8SequenceLength(std::string_view text) {
    if (text.empty())
        return 0;
    const auto lead = static_cast<uint8_t>(text[0]);
    if (lead < 0x80)
        return 1;
    uint8_t low = 0;
    uint8_t high = 0;
    const size_t length = SequenceOfLead(lead, low, high);
    // The prefix also stops at the end of text, so E2 82 with nothing after it has 2 of its 3
    // bytes and gives 0.
    return length > 0 && ValidPrefixLength(text, length, low, high) == length ? length : 0;
}

bool IsValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t length = Utf8SequenceLength(text.substr(i));
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

void WriteJsonString(std::ostream& out, std::string_view text) {
    out << '"';
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out << '\\' << static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            char buffer[8];
            // Six characters and the terminator fit the buffer; byte 0x1F comes out as 001f after
            // the backslash and u.
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out << buffer;
            ++i;
        } else if (const size_t length = Utf8SequenceLength(text.substr(i)); length > 0) {
            out.write(text.data() + i, static_cast<std::streamsize>(length));
            i += length;
        } else {
            uint8_t low = 0;
            uint8_t high = 0;
            const size_t sequence = SequenceOfLead(c, low, high);
            out << "\xEF\xBF\xBD";
            // E2 82 41 thus becomes one replacement character and then A. The step is at least 1,
            // so the loop always ends.
            i += sequence == 0 ? 1 : ValidPrefixLength(text.substr(i), sequence, low, high);
        }
    }
    out << '"';
}

void WriteJsonName(std::ostream& out, std::string_view name) {
    if (IsValidUtf8(name)) {
        WriteJsonString(out, name);
        return;
    }
    static constexpr char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    // Each started group of three bytes takes four digits: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
    bytes.reserve((name.size() + 2) / 3 * 4);
    for (size_t i = 0; i < name.size(); i += 3) {
        const size_t left = name.size() - i;
        uint32_t group = static_cast<uint32_t>(static_cast<uint8_t>(name[i])) << 16;
        if (left > 1)
            group |= static_cast<uint32_t>(static_cast<uint8_t>(name[i + 1])) << 8;
        if (left > 2)
            group |= static_cast<uint8_t>(name[i + 2]);
        // Missing bytes count as zero bits and their digits become padding: a lone 0xFF makes the
        // group 0xFF0000, digits 63 and 48, then two equals signs.
        bytes += Digits[(group >> 18) & 63];
        bytes += Digits[(group >> 12) & 63];
        bytes += left > 1 ? Digits[(group >> 6) & 63] : '=';
        bytes += left > 2 ? Digits[group & 63] : '=';
    }
    out << "{\"text\":";
    WriteJsonString(out, name);
    out << ",\"bytes\":\"" << bytes << "\"}";
}

void WriteListField(std::ostream& out, const std::string& text) {
    for (const char ch : text) {
        // Plain char may be signed, and a UTF-8 byte would then compare as below 0x20 and be
        // escaped.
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

void WriteJsonIconFields(std::ostream& out, std::string_view caption, std::string_view owner,
                         uint32_t fingerprint, const TIcon& icon) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", fingerprint);
    out << "\"caption\":";
    WriteJsonName(out, caption);
    // Either name may come out as an object instead of a string, so a reader of these lines has to
    // accept both.
    out << ",\"owner\":";
    WriteJsonName(out, owner);
    out << ",\"fingerprint\":\"" << hex << "\",\"size\":\"" << icon.Width() << 'x' << icon.Height()
        << "\",\"depth\":" << WrittenDepth(icon);
}

} // namespace kw
