// Profile (ini) files read and written with the Windows profile rules: section and key names match in
// either case, spaces around keys and values are ignored, one pair of matching quotes is stripped, at
// most 2047 characters of a value come back, integers are decimal or "$"/"0x" hexadecimal. Writing keeps
// every other line of the file byte for byte, and a file is replaced atomically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kw {

class TProfile {
public:
    // The longest value that comes back: the 2048-byte buffer of the profile functions less its NUL.
    static constexpr size_t MaxValueLength = 2047;
    // Larger files are not read at all; hand-edited settings and language files are far smaller.
    static constexpr uint64_t MaxFileSize = 64u * 1024u * 1024u;

    // Parses the bytes of a profile file. Any bytes are accepted; what is no section or key is kept as
    // an inert line. Nothing in them is an offset or a size: the text is split into lines and nothing more.
    // A profile holds its text and nothing per line, so that it costs about the file's size whatever the
    // lines are; a lookup reads the lines it passes.
    static TProfile FromText(std::string_view bytes);

    // Reads the file at path. False (and an empty profile) when it is missing, no regular file,
    // unreadable or larger than MaxFileSize; a file that is there but unreadable or too large also sets
    // ReadFailed.
    bool LoadFromFile(const std::string& path);
    // Reads at most the first maxBytes of the file, up to the end of the last whole line in them (all of
    // a file no larger): a look at a file's header at a bounded cost. False as LoadFromFile, without
    // the size limit. Such a profile is never saved (ReadFailed when the file is larger).
    bool LoadHeadFromFile(const std::string& path, size_t maxBytes);
    // Whether the last LoadFromFile found a file that it could not read whole. Such a profile is never
    // saved: what it could not read would be lost.
    bool ReadFailed() const { return ReadFailed_; }
    // Writes the profile to path through a temporary file in the same folder and a rename, creating the
    // folder when needed. Throws EFileError, also when ReadFailed; the file at path is then left as it was.
    void SaveToFile(const std::string& path) const;

    // The value of key in section, trimmed, unquoted and cut to MaxValueLength; none when absent.
    std::optional<std::string> ReadValue(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
    // A 32-bit integer in decimal, or hexadecimal after "$" or "0x"; def when absent or no number.
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
    // True for a non-zero integer; def when absent or no number.
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    // Section names in file order, first spelling of each.
    std::vector<std::string> Sections() const;
    // Key names of a section in file order, first occurrence of each.
    std::vector<std::string> Keys(std::string_view section) const;

    // Sets key in section: the key's line is rewritten in place, or a line is added at the end of the
    // section, or the section is added at the end of the file. A value that would not read back as
    // written (blanks at its ends, enclosing quotes) is written in double quotes; line breaks in a
    // value or key become blanks, so a value never spills onto a line of its own.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int64_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);
    void DeleteKey(std::string_view section, std::string_view key);

    // The file's bytes as they would be saved.
    std::string Text() const;
    // Whether the bytes began with a UTF-8 byte-order mark (kept on saving).
    bool HasUtf8Bom() const { return Utf8Bom_; }

    // Parses a profile integer: optional sign, then decimal digits, or "$"/"0x" and hexadecimal digits
    // (which may reach 0xFFFFFFFF and wrap to a negative number). None for anything else.
    static std::optional<int32_t> ParseInteger(std::string_view text);

private:
    // A line of Text_: its text is [Start, End), its ending runs to Next.
    struct TLine {
        size_t Start = 0;
        size_t End = 0;
        size_t Next = 0;
    };
    // Where the first section of a name is: its header line, and its body up to the next section.
    struct TSectionPlace {
        TLine Header;
        size_t BodyEnd = 0;
    };

    void Parse(std::string bytes);
    // The line that starts at pos (pos below the text's size).
    TLine LineAt(size_t pos) const;
    std::optional<TSectionPlace> FindSection(std::string_view section) const;
    // The start of the line that holds pos.
    size_t LineStartOf(size_t pos) const;
    // Calls step(line, name) for the key lines of the section's body in order, while it gives true.
    template <typename F> void ForEachKeyLine(const TSectionPlace& section, F&& step) const;
    // The first key line of the folded name in the body of the section.
    std::optional<TLine> FindKey(const TSectionPlace& section, std::string_view key) const;
    std::string NewLineEnding() const;
    bool LoadBytes(const std::string& path, uint64_t limit, bool head);

    // The file's bytes without the byte-order mark.
    std::string Text_;
    bool Utf8Bom_ = false;
    bool ReadFailed_ = false;
};

// ASCII case folding of a profile name, for comparisons in either case.
std::string FoldName(std::string_view name);

} // namespace kw
