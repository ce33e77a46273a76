/*
 * Reads and edits INI-style settings text without building a table of it. The whole text stays in
 * Text_, and each lookup scans it afresh, FindSection first and then the key lines of that
 * section. Writes and deletions change only the bytes concerned, so comments, order and line
 * endings elsewhere survive. Classify alone decides what a line is, for lookups, listings and
 * edits alike. Line and section places are offsets into Text_ and hold only until the next edit.
 * Loading also sets ReadFailed_, which makes a later SaveToFile throw.
 */
#include "platform/Profile.h"

#include "platform/Errors.h"
#include "platform/Stream.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace kw {

namespace {

// The blanks that the profile rules trim; Ctrl-Z is the end-of-file mark of old DOS editors.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1a';
}

// The result is a view into the caller's text, so it must not outlive that text. Text of blanks
// alone comes back empty.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

// A line break inside a name or value would end its line, and the rest would be read as a line of
// its own, even as a header. Each CR or LF becomes one space, and a NUL is dropped because
// ReadValue would stop at it.
std::string SingleLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\r' || c == '\n')
            out += ' ';
        else if (c != '\0')
            out += c;
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// Only ASCII letters are folded; the bytes of other UTF-8 letters pass unchanged. The listings use
// the result to spot repeated names, so it has to agree with SameName, or listings and lookups
// would differ on what counts as the same name.
std::string FoldName(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

namespace {

// ASCII names equal in either case.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

enum class TLineKind { Other, Section, Key };

// What the profile rules read a line as: a section header with its name, a key line with its name and
// where its value starts, or neither.
struct TClassified {
    TLineKind Kind = TLineKind::Other;
    std::string_view Name;
    size_t ValueStart = 0;
};

// The order of the tests matters. "[a=b]" is a header although it holds "=", while "[a=1", with no
// closing bracket, falls through and is a key named "[a". A line starting with ";" is ruled out
// before "=" is looked for. Name is a view into raw.
TClassified Classify(std::string_view raw) {
    TClassified line;
    const std::string_view body = Trim(raw);
    if (body.starts_with('[')) {
        const size_t close = body.find(']');
        if (close != std::string_view::npos) {
            line.Kind = TLineKind::Section;
            // The bracket's index less one is the number of characters between the brackets: in
            // "[ab]" it is at 3, so two are taken. "[]" is a section with an empty name.
            line.Name = Trim(body.substr(1, close - 1));
            return line;
        }
    }
    if (body.starts_with(';'))
        return line;
    // The search runs on raw, not on the trimmed body, so that ValueStart can be added to the
    // line's start in Text_. In "  Key = 5" the "=" is at 6, the name is "Key" and ValueStart is
    // 7. Later "=" signs belong to the value.
    const size_t eq = raw.find('=');
    if (eq == std::string_view::npos)
        return line;
    const std::string_view name = Trim(raw.substr(0, eq));
    if (name.empty())
        return line;
    line.Kind = TLineKind::Key;
    line.Name = name;
    line.ValueStart = eq + 1;
    return line;
}

} // namespace

TProfile TProfile::FromText(std::string_view text) {
    TProfile profile;
    profile.Parse(std::string(text));
    return profile;
}

void TProfile::Parse(std::string bytes) {
    // With the mark left in, a header on the first line would not start with "[" and would be
    // missed. Text() puts the mark back.
    Utf8Bom_ = bytes.starts_with("\xEF\xBB\xBF");
    if (Utf8Bom_)
        bytes.erase(0, 3);
    Text_ = std::move(bytes);
}

// Start is simply pos, so a caller that enters in mid-line must set it right itself. End stops
// before the line ending and Next lies after it, with CR LF taken as one ending: "a=1\r\n" gives
// End 3 and Next 5. End equals Next only on a last line without an ending, which WriteString
// relies on.
TProfile::TLine TProfile::LineAt(size_t pos) const {
    TLine line;
    line.Start = pos;
    const size_t end = Text_.find_first_of("\r\n", pos);
    line.End = end == std::string::npos ? Text_.size() : end;
    line.Next = line.End;
    if (line.End < Text_.size()) {
        const bool crlf =
            Text_[line.End] == '\r' && line.End + 1 < Text_.size() && Text_[line.End + 1] == '\n';
        line.Next += crlf ? 2u : 1u;
    }
    return line;
}

size_t TProfile::LineStartOf(size_t pos) const {
    while (pos > 0 && Text_[pos - 1] != '\n' && Text_[pos - 1] != '\r')
        --pos;
    return pos;
}

// Lookups jump from one "[" or "=" to the next rather than walk every line, so that a flood of blank or
// other lines costs a memchr; each line is looked at once at most.
std::optional<TProfile::TSectionPlace> TProfile::FindSection(std::string_view section) const {
    const std::string_view wanted = Trim(section);
    std::optional<TSectionPlace> found;
    for (size_t pos = 0; pos < Text_.size();) {
        const size_t bracket = Text_.find('[', pos);
        if (bracket == std::string::npos)
            break;
        // A header's "[" has only blanks before it on its line.
        size_t start = bracket;
        // pos is at the start of a line on every round, so stepping back to it never leaves the
        // bracket's line.
        while (start > pos && Text_[start - 1] != '\n' && Text_[start - 1] != '\r' &&
               IsBlank(Text_[start - 1]))
            --start;
        const bool first = start == 0 || Text_[start - 1] == '\n' || Text_[start - 1] == '\r';
        TLine line = LineAt(bracket);
        line.Start = start;
        // The rest of the line is skipped, so a second "[" on it is not looked at.
        pos = line.Next;
        if (!first)
            continue;
        const TClassified kind = Classify(std::string_view(Text_).substr(line.Start, line.End - line.Start));
        if (kind.Kind != TLineKind::Section)
            continue;
        // A repeated section stays in the file, but lookups see the first one, as Windows does.
        if (found) {
            // The next header of whatever name ends the body. In "[A]\nx=1\n[B]\n" the body of A
            // runs from 4 to 8.
            found->BodyEnd = line.Start;
            return found;
        }
        // Until another header turns up, the section reaches to the end of the text.
        if (SameName(kind.Name, wanted))
            found = TSectionPlace{line, Text_.size()};
    }
    return found;
}

// Calls step for each key line of the section until it returns false. step must not change Text_,
// since the loop goes on by offsets and the name is a view into it.
template <typename F> void TProfile::ForEachKeyLine(const TSectionPlace& section, F&& step) const {
    for (size_t pos = section.Header.Next; pos < section.BodyEnd;) {
        const size_t eq = Text_.find('=', pos);
        if (eq == std::string::npos || eq >= section.BodyEnd)
            return;
        // eq is in the middle of its line, so LineAt finds only the end and the start is searched
        // backwards. A comment such as ";x=1" gets this far too, and Classify turns it down.
        TLine line = LineAt(eq);
        line.Start = LineStartOf(eq);
        pos = line.Next;
        const TClassified kind = Classify(std::string_view(Text_).substr(line.Start, line.End - line.Start));
        if (kind.Kind == TLineKind::Key && !step(line, kind.Name))
            return;
    }
}

std::optional<TProfile::TLine> TProfile::FindKey(const TSectionPlace& section, std::string_view key) const {
    const std::string_view wanted = Trim(key);
    std::optional<TLine> found;
    ForEachKeyLine(section, [&](const TLine& line, std::string_view name) {
        if (SameName(name, wanted))
            found = line;
        // Stopping at the first match makes the first of several equal keys the one that counts.
        return !found;
    });
    return found;
}

bool TProfile::SectionExists(std::string_view section) const {
    return FindSection(section).has_value();
}

// A key with nothing after its "=" exists: ReadValue gives an empty string for it, not nullopt.
bool TProfile::ValueExists(std::string_view section, std::string_view key) const {
    return ReadValue(section, key).has_value();
}

std::optional<std::string> TProfile::ReadValue(std::string_view section, std::string_view key) const {
    const auto found = FindSection(section);
    const auto line = found ? FindKey(*found, key) : std::nullopt;
    if (!line)
        return std::nullopt;
    const std::string_view raw = std::string_view(Text_).substr(line->Start, line->End - line->Start);
    // FindKey gives only the line's place, so the line is classified once more to learn where the
    // value starts.
    std::string_view value = raw.substr(Classify(raw).ValueStart);
    // The profile functions hand back C strings: a NUL ends the value.
    value = value.substr(0, value.find('\0'));
    value = Trim(value);
    // One pair of equal quotes comes off after trimming, so blanks inside them survive: "  a " in
    // quotes gives the two leading blanks, the a and the trailing one. The size test keeps a lone
    // quote from being taken as its own partner.
    if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value.substr(0, MaxValueLength));
}

std::string TProfile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
    auto value = ReadValue(section, key);
    return value ? std::move(*value) : std::string(def);
}

// Takes an optional sign, then decimal digits or hexadecimal after "$" or "0x"; anything else,
// blanks included, gives nullopt.
std::optional<int32_t> TProfile::ParseInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    uint64_t magnitude = 0;
    if (text.starts_with('$') || text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(text.front() == '$' ? 1 : 2);
        if (text.empty())
            return std::nullopt;
        for (char c : text) {
            const int digit = HexDigit(c);
            if (digit < 0)
                return std::nullopt;
            // The limit is tested after each digit, so magnitude is at most 32 bits wide before
            // the next step and cannot overflow however long the text is.
            magnitude = magnitude * 16 + static_cast<uint64_t>(digit);
            if (magnitude > 0xFFFFFFFFu)
                return std::nullopt;
        }
        // Hexadecimal spells the 32 bits: $FFFFFFFF is -1.
        uint32_t bits = static_cast<uint32_t>(magnitude);
        // The negation wraps at 32 bits: "-$1" gives 0xFFFFFFFF, which is -1.
        if (negative)
            bits = 0u - bits;
        return static_cast<int32_t>(bits);
    }
    if (text.empty())
        return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
        // 0x80000000 is let through here because it is the magnitude of -2147483648; the test
        // after the loop refuses it without a minus sign.
        if (magnitude > 0x80000000u)
            return std::nullopt;
    }
    if (!negative && magnitude > 0x7FFFFFFFu)
        return std::nullopt;
    // Negated in 64 bits, since 2147483648 does not fit in an int32_t.
    const int64_t signedValue = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return static_cast<int32_t>(signedValue);
}

// def stands in both for a missing key and for a value that is no number.
int32_t TProfile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
    const auto value = ReadValue(section, key);
    if (!value)
        return def;
    return ParseInteger(*value).value_or(def);
}

// Only numbers count, and each but 0 is true; a word such as "yes" gives def.
bool TProfile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

// Names come in file order, each once and in its first spelling, because insert reports true only
// for a folded name not yet seen.
std::vector<std::string> TProfile::Sections() const {
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    for (size_t pos = 0; pos < Text_.size();) {
        const TLine line = LineAt(pos);
        pos = line.Next;
        const TClassified kind = Classify(std::string_view(Text_).substr(line.Start, line.End - line.Start));
        if (kind.Kind == TLineKind::Section && seen.insert(FoldName(kind.Name)).second)
            names.emplace_back(kind.Name);
    }
    return names;
}

// For a repeated section only the keys of the first are listed, the same ones that ReadValue can
// reach.
std::vector<std::string> TProfile::Keys(std::string_view section) const {
    std::vector<std::string> names;
    const auto found = FindSection(section);
    if (!found)
        return names;
    std::unordered_set<std::string> seen;
    ForEachKeyLine(*found, [&](const TLine&, std::string_view name) {
        if (seen.insert(FoldName(name)).second)
            names.emplace_back(name);
        return true;
    });
    return names;
}

// New lines follow the file's own style. Text without a line ending, empty text included, gets
// "\n".
std::string TProfile::NewLineEnding() const {
    // The first line's ending, which is the first ending of the file.
    const size_t end = Text_.find_first_of("\r\n");
    if (end == std::string::npos)
        return "\n";
    const TLine first = LineAt(0);
    return Text_.substr(first.End, first.Next - first.End);
}

// Replaces the value of an existing key, else adds the key to its section, else appends a new
// section. The names are trimmed because lookups compare trimmed names.
void TProfile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    const std::string sectionName(Trim(SingleLine(section)));
    const std::string keyName(Trim(SingleLine(key)));
    std::string text = SingleLine(value);
    // ReadValue trims blanks and takes off one pair of quotes, so a value that would lose
    // something that way gets an extra pair: 'a' in single quotes is stored with double quotes
    // around them.
    const bool needsQuotes =
        !text.empty() && (IsBlank(text.front()) || IsBlank(text.back()) ||
                          (text.size() >= 2 && IsQuote(text.front()) && text.back() == text.front()));
    if (needsQuotes)
        text = '"' + text + '"';

    const std::string ending = NewLineEnding();
    if (const auto found = FindSection(sectionName)) {
        if (const auto line = FindKey(*found, keyName)) {
            // Everything up to and including the "=" stays as the user typed it, and so does the
            // line ending.
            const size_t valueStart =
                line->Start +
                Classify(std::string_view(Text_).substr(line->Start, line->End - line->Start)).ValueStart;
            Text_.replace(valueStart, line->End - valueStart, text);
            return;
        }
        // After the section's last key line, or its header when it has none.
        TLine after = found->Header;
        ForEachKeyLine(*found, [&](const TLine& line, std::string_view) {
            after = line;
            return true;
        });
        // When the last line has no ending, the new key must supply one first or it would run on
        // from that line: "[A]\nx=1" becomes "[A]\nx=1\ny=2\n". Blank lines and comments after the
        // last key stay below the new one.
        const std::string added = (after.Next == after.End ? ending : "") + keyName + "=" + text + ending;
        Text_.insert(after.Next, added);
        return;
    }
    // Puts one blank line before the new section unless there is one: "x=1" gets two endings,
    // "x=1\n" gets one and "x=1\n\n" gets none.
    if (!Text_.empty()) {
        // The last line: the one that holds the last byte.
        size_t end = Text_.size();
        // CR LF must be taken off whole. With only the LF removed, the search for the line's start
        // would stop at the CR and the line would seem blank.
        if (Text_.ends_with("\r\n"))
            end -= 2;
        else if (Text_.back() == '\n' || Text_.back() == '\r')
            end -= 1;
        const bool hasEnding = end < Text_.size();
        const size_t start = LineStartOf(end);
        const bool blank = Trim(std::string_view(Text_).substr(start, end - start)).empty();
        if (!hasEnding)
            Text_ += ending;
        if (!blank)
            Text_ += ending;
    }
    Text_ += "[" + sectionName + "]" + ending + keyName + "=" + text + ending;
}

void TProfile::WriteInteger(std::string_view section, std::string_view key, int64_t value) {
    WriteString(section, key, std::to_string(value));
}

void TProfile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

// The line goes together with its ending, so no blank line is left. A missing section or key
// changes nothing.
void TProfile::DeleteKey(std::string_view section, std::string_view key) {
    const auto found = FindSection(section);
    if (const auto line = found ? FindKey(*found, key) : std::nullopt)
        Text_.erase(line->Start, line->Next - line->Start);
}

std::string TProfile::Text() const {
    return (Utf8Bom_ ? "\xEF\xBB\xBF" : "") + Text_;
}

bool TProfile::LoadFromFile(const std::string& path) {
    return LoadBytes(path, MaxFileSize, false);
}

bool TProfile::LoadHeadFromFile(const std::string& path, size_t maxBytes) {
    return LoadBytes(path, maxBytes, true);
}

// The result and ReadFailed_ say different things. A missing file returns false but may still be
// saved to, while a head that was cut returns true and may not. The old content is dropped first,
// so a failed load leaves an empty profile.
bool TProfile::LoadBytes(const std::string& path, uint64_t limit, bool head) {
    *this = TProfile();
    // Non-blocking, so that a FIFO named like a settings file never hangs the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // Where no file exists, a later save loses nothing. After other errors, such as a denied
        // permission, there may be content that was not seen.
        ReadFailed_ = errno != ENOENT && errno != ENOTDIR;
        return false;
    }
    // A folder or a FIFO is no settings file, and no save replaces it either.
    struct stat info {};
    const bool known = ::fstat(fd, &info) == 0;
    if (!known || !S_ISREG(info.st_mode) || (!head && static_cast<uint64_t>(info.st_size) > limit)) {
        // A regular file gets here only for being over the limit, and its content must be kept
        // from a save, as must a file that fstat could not describe.
        ReadFailed_ = !known || S_ISREG(info.st_mode);
        ::close(fd);
        return false;
    }
    std::string bytes;
    bytes.reserve(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(info.st_size), limit)));
    char buffer[65536];
    bool ok = true;
    bool cut = false;
    for (;;) {
        // Asking for up to one byte beyond the limit tells a full file from one that is too long.
        // With a limit of 100 and 100 bytes read, room is 1: a read of 0 is the end, a read of 1
        // is over. room is never 0, so a read of 0 always means the end.
        const size_t room = static_cast<size_t>(std::min<uint64_t>(sizeof buffer, limit + 1 - bytes.size()));
        const ssize_t got = ::read(fd, buffer, room);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (got == 0)
            break;
        // The file may grow while it is read: the cap holds for what is read, not for what fstat said.
        if (bytes.size() + static_cast<size_t>(got) > limit) {
            if (head) {
                bytes.append(buffer, static_cast<size_t>(limit - bytes.size()));
                cut = true;
            } else {
                ok = false;
            }
            break;
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    if (!ok) {
        ReadFailed_ = true;
        return false;
    }
    if (cut) {
        // Only whole lines: a line cut short could read as another.
        const size_t end = bytes.find_last_of("\r\n");
        // "a=1\nb=2" cut at 5 bytes is "a=1\nb", of which "a=1\n" is kept. A first line longer
        // than the limit leaves nothing.
        bytes.resize(end == std::string::npos ? 0 : end + 1);
        ReadFailed_ = true;
    }
    Parse(std::move(bytes));
    return true;
}

void TProfile::SaveToFile(const std::string& path) const {
    // A file that could not be read whole holds more than this profile: writing would lose it.
    if (ReadFailed_)
        throw EFileError(path, "the settings file could not be read whole and is left as it is");
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(path).parent_path();
    // A bare file name has no parent folder, so there is nothing to create. A folder that already
    // exists is no error.
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec)
            throw EFileError(folder.string(), ec.value());
    }
    // A settings file that is a link to one kept elsewhere stays a link: the file it leads to is replaced.
    TFileStream file(path, TFileStream::TMode::Create);
    const std::string text = Text();
    file.Write(text.data(), text.size());
    file.Close();
}

} // namespace kw
