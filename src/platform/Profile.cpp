/*
 * Holds an INI-style settings text as a list of raw lines with their endings, so comments, blank
 * lines and unreadable lines survive a load and save. Parse splits and classifies the lines, then
 * Reindex builds a section index and per-section key maps whose iterators point into that list.
 * Lookups go through those maps with folded names, and the writers edit the list and must bring
 * the maps back in step before they return. LoadFromFile records whether a file was there but not
 * wholly readable, and SaveToFile refuses to write in that state.
 */
#include "platform/Profile.h"

#include "platform/Errors.h"
#include "platform/Stream.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace kw {

namespace {

// The blanks that the profile rules trim; Ctrl-Z is the end-of-file mark of old DOS editors.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1a';
}

// Returns a view into the caller's text, so it is valid only as long as that text. CR and LF are
// not blanks here; Parse has already cut them off.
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

// Keeps a written name or value on one line: CR and LF each become a space, so CRLF gives two, and
// NUL is dropped because ReadValue would end the value there.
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

// Folds ASCII letters only, whatever the locale, so UTF-8 bytes pass unchanged and names differing
// in the case of a non-ASCII letter stay distinct. Index keys and lookups must both go through
// here.
std::string FoldName(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

TProfile TProfile::FromText(std::string_view text) {
    TProfile profile;
    profile.Parse(text);
    return profile;
}

// Sets the kind, name and value position from Raw alone. A line that is no section and no key
// keeps the kind it came with, so callers pass a fresh line.
void TProfile::Classify(TLine& line) {
    const std::string_view raw = line.Raw;
    const std::string_view body = Trim(raw);
    if (body.starts_with('[')) {
        // Text after the first closing bracket is ignored. Without a closing bracket the line may
        // still be a key: "[a=b" gives the key "[a".
        const size_t close = body.find(']');
        if (close != std::string_view::npos) {
            line.Kind = TLineKind::lkSection;
            line.Name = std::string(Trim(body.substr(1, close - 1)));
            return;
        }
    }
    if (body.starts_with(';'))
        return;
    // Searched in the raw line, not the trimmed one, because ValueStart must index into Raw. For "
    // a = 5" the sign is at 3, so ValueStart is 4 and the name is "a".
    const size_t eq = raw.find('=');
    if (eq == std::string_view::npos)
        return;
    const std::string_view name = Trim(raw.substr(0, eq));
    if (name.empty())
        return;
    line.Kind = TLineKind::lkKey;
    line.Name = std::string(name);
    line.ValueStart = eq + 1;
}

// The maps hold iterators into the other profile's list, so only the lines and flags are copied
// and the index is built afresh over the new list.
TProfile::TProfile(const TProfile& other)
    : Lines_(other.Lines_), Utf8Bom_(other.Utf8Bom_), ReadFailed_(other.ReadFailed_) {
    Reindex();
}

TProfile::TProfile(TProfile&& other) noexcept {
    Swap(other);
}

// The parameter is taken by value, so this one operator serves copy and move, and the old contents
// go away with it.
TProfile& TProfile::operator=(TProfile other) noexcept {
    Swap(other);
    return *this;
}

void TProfile::Swap(TProfile& other) noexcept {
    // Swapping keeps every list iterator valid, in the list it now belongs to.
    Lines_.swap(other.Lines_);
    Sections_.swap(other.Sections_);
    SectionIndex_.swap(other.SectionIndex_);
    std::swap(Utf8Bom_, other.Utf8Bom_);
    std::swap(ReadFailed_, other.ReadFailed_);
}

// Replaces the lines and the index but leaves ReadFailed_ alone.
void TProfile::Parse(std::string_view text) {
    Lines_.clear();
    Utf8Bom_ = text.starts_with("\xEF\xBB\xBF");
    if (Utf8Bom_)
        text.remove_prefix(3);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = pos;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;
        TLine line;
        line.Raw = std::string(text.substr(pos, end - pos));
        if (end < text.size()) {
            // CRLF, a lone LF and a lone CR each end a line, and the ending is stored as found. A
            // last line without one keeps an empty ending, which lets Text give back the same
            // bytes.
            const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
            line.Ending = crlf ? "\r\n" : std::string(1, text[end]);
        }
        pos = end + line.Ending.size();
        Classify(line);
        Lines_.push_back(std::move(line));
    }
    Reindex();
}

// Must run after any change that may alter which lines are headers or move keys between sections.
// Keys ahead of the first header are not indexed: lookups miss them, but they stay in the text.
void TProfile::Reindex() {
    Sections_.clear();
    SectionIndex_.clear();
    size_t sections = 0;
    for (const TLine& line : Lines_)
        sections += line.Kind == TLineKind::lkSection ? 1 : 0;
    Sections_.reserve(sections);
    SectionIndex_.reserve(sections);
    for (auto it = Lines_.begin(); it != Lines_.end(); ++it) {
        const TLine& line = *it;
        if (line.Kind == TLineKind::lkSection) {
            // A repeated section stays in the file, but lookups see the first one, as Windows does.
            SectionIndex_.try_emplace(FoldName(line.Name), Sections_.size());
            // Until a key turns up, LastKeyLine is the header itself, so a first key is inserted
            // right below it. A repeated section gets its own entry, which keeps its keys out of
            // the first one.
            Sections_.push_back(TSection{it, it, {}});
        } else if (line.Kind == TLineKind::lkKey && !Sections_.empty()) {
            TSection& section = Sections_.back();
            // The first of several equal keys wins, while LastKeyLine moves on to the duplicates
            // too.
            section.KeyLines.try_emplace(FoldName(line.Name), it);
            section.LastKeyLine = it;
        }
    }
}

// Rebuilds one section after a key line is gone. The headers must be unchanged, since
// SectionIndex_ is not touched.
void TProfile::ReindexSection(TSection& section) {
    section.KeyLines.clear();
    section.LastKeyLine = section.HeaderLine;
    for (auto it = std::next(section.HeaderLine); it != Lines_.end() && it->Kind != TLineKind::lkSection;
         ++it) {
        if (it->Kind == TLineKind::lkKey) {
            section.KeyLines.try_emplace(FoldName(it->Name), it);
            section.LastKeyLine = it;
        }
    }
}

// The pointer leads into the Sections_ vector and dies with the next Reindex or added section.
TProfile::TSection* TProfile::FindSection(std::string_view section) {
    const auto it = SectionIndex_.find(FoldName(Trim(section)));
    return it == SectionIndex_.end() ? nullptr : &Sections_[it->second];
}

const TProfile::TSection* TProfile::FindSection(std::string_view section) const {
    const auto it = SectionIndex_.find(FoldName(Trim(section)));
    return it == SectionIndex_.end() ? nullptr : &Sections_[it->second];
}

bool TProfile::SectionExists(std::string_view section) const {
    return FindSection(section) != nullptr;
}

bool TProfile::ValueExists(std::string_view section, std::string_view key) const {
    return ReadValue(section, key).has_value();
}

// Tells a missing key (nullopt) from an empty value (an empty string).
std::optional<std::string> TProfile::ReadValue(std::string_view section, std::string_view key) const {
    const TSection* found = FindSection(section);
    if (found == nullptr)
        return std::nullopt;
    const auto it = found->KeyLines.find(FoldName(Trim(key)));
    if (it == found->KeyLines.end())
        return std::nullopt;
    const TLine& line = *it->second;
    std::string_view value = std::string_view(line.Raw).substr(line.ValueStart);
    // The profile functions hand back C strings: a NUL ends the value.
    value = value.substr(0, value.find('\0'));
    value = Trim(value);
    // Strips one matching pair of quotes and does not trim again, so blanks inside them survive.
    // The size check keeps a lone quote from counting as both ends.
    if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value.substr(0, MaxValueLength));
}

std::string TProfile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
    auto value = ReadValue(section, key);
    return value ? std::move(*value) : std::string(def);
}

// The whole text must be one number: blanks, trailing characters or a bare sign give nullopt.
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
            magnitude = magnitude * 16 + static_cast<uint64_t>(digit);
            // Checked at each digit, so the 64-bit value cannot wrap however long the text is.
            if (magnitude > 0xFFFFFFFFu)
                return std::nullopt;
        }
        // Hexadecimal spells the 32 bits: $FFFFFFFF is -1.
        uint32_t bits = static_cast<uint32_t>(magnitude);
        // Negation is modulo 2^32: -$1 gives the bits FFFFFFFF, which is -1, and -$FFFFFFFF gives
        // 1.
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
        // The bound is one above the largest positive value, so that -2147483648 passes; the same
        // number without a minus is turned down after the loop.
        if (magnitude > 0x80000000u)
            return std::nullopt;
    }
    if (!negative && magnitude > 0x7FFFFFFFu)
        return std::nullopt;
    const int64_t signedValue = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return static_cast<int32_t>(signedValue);
}

// The default stands in for a missing key and for a value that is no number.
int32_t TProfile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
    const auto value = ReadValue(section, key);
    if (!value)
        return def;
    return ParseInteger(*value).value_or(def);
}

// Any non-zero number is true. Words such as "yes" are not numbers and give the default.
bool TProfile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

std::vector<std::string> TProfile::Sections() const {
    std::vector<std::string> names;
    for (const TSection& section : Sections_) {
        const std::string& name = section.HeaderLine->Name;
        // Lists a repeated section once: only the entry that the index points to is the one
        // lookups use.
        if (&Sections_[SectionIndex_.at(FoldName(name))] == &section)
            names.push_back(name);
    }
    return names;
}

std::vector<std::string> TProfile::Keys(std::string_view section) const {
    std::vector<std::string> names;
    const TSection* found = FindSection(section);
    if (found == nullptr)
        return names;
    const auto end = std::next(found->LastKeyLine);
    for (auto it = std::next(found->HeaderLine); found->LastKeyLine != found->HeaderLine && it != end; ++it) {
        // Skips duplicates: only the line that ReadValue would use contributes its name, in file
        // order and original spelling.
        if (it->Kind == TLineKind::lkKey && found->KeyLines.at(FoldName(it->Name)) == it)
            names.push_back(it->Name);
    }
    return names;
}

// New lines follow the first ending found in the text, so a CRLF file stays CRLF.
std::string TProfile::NewLineEnding() const {
    for (const TLine& line : Lines_)
        if (!line.Ending.empty())
            return line.Ending;
    return "\n";
}

void TProfile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    // Line breaks are turned into blanks before trimming, so "\nname" ends up as "name". The outer
    // string copies the view while the temporary beneath it still lives.
    const std::string sectionName(Trim(SingleLine(section)));
    const std::string keyName(Trim(SingleLine(key)));
    std::string text = SingleLine(value);
    // Quotes are added where ReadValue would otherwise trim blanks or strip a pair: 'a' is stored
    // as "'a'" and reads back as 'a'.
    const bool needsQuotes =
        !text.empty() && (IsBlank(text.front()) || IsBlank(text.back()) ||
                          (text.size() >= 2 && IsQuote(text.front()) && text.back() == text.front()));
    if (needsQuotes)
        text = '"' + text + '"';

    const std::string ending = NewLineEnding();
    TSection* found = FindSection(sectionName);
    if (found != nullptr) {
        const auto it = found->KeyLines.find(FoldName(keyName));
        if (it != found->KeyLines.end()) {
            TLine& line = *it->second;
            // Everything up to the equals sign is kept, so "Key = 1" set to 2 becomes "Key =2".
            // The name is unchanged and the index stays valid.
            line.Raw = line.Raw.substr(0, line.ValueStart) + text;
            return;
        }
        // The new key goes right after the last one, ahead of blank lines or comments that close
        // the section. If that line ends the file without a line break, it needs one first, or the
        // two would run together.
        const auto after = found->LastKeyLine;
        if (after->Ending.empty())
            after->Ending = ending;
        const auto added =
            Lines_.insert(std::next(after), TLine{keyName + "=" + text, ending, TLineKind::lkOther, "", 0});
        // Classified from its own text, as a later load would see it: the key "a=b" comes out as
        // "a", and ";a" is no key at all.
        Classify(*added);
        // A key that reads back as another kind of line, or under another name, changes more than its
        // section: the whole index is built again.
        if (added->Kind != TLineKind::lkKey || FoldName(added->Name) != FoldName(keyName)) {
            Reindex();
            return;
        }
        found->KeyLines.emplace(FoldName(keyName), added);
        found->LastKeyLine = added;
        return;
    }
    if (!Lines_.empty()) {
        if (Lines_.back().Ending.empty())
            Lines_.back().Ending = ending;
        // One blank line sets the new section apart, unless the text already ends in a blank one.
        if (!Trim(Lines_.back().Raw).empty())
            Lines_.push_back(TLine{"", ending, TLineKind::lkOther, "", 0});
    }
    const auto header =
        Lines_.insert(Lines_.end(), TLine{"[" + sectionName + "]", ending, TLineKind::lkOther, "", 0});
    const auto added =
        Lines_.insert(Lines_.end(), TLine{keyName + "=" + text, ending, TLineKind::lkOther, "", 0});
    Classify(*header);
    Classify(*added);
    // The same check for both new lines: a section "a]b" is written as "[a]b]" and reads back as
    // "a".
    if (header->Kind != TLineKind::lkSection || FoldName(header->Name) != FoldName(sectionName) ||
        added->Kind != TLineKind::lkKey || FoldName(added->Name) != FoldName(keyName)) {
        Reindex();
        return;
    }
    // The index is the size before the push, so this line must come first.
    SectionIndex_.emplace(FoldName(sectionName), Sections_.size());
    Sections_.push_back(TSection{header, added, {{FoldName(keyName), added}}});
}

void TProfile::WriteInteger(std::string_view section, std::string_view key, int64_t value) {
    WriteString(section, key, std::to_string(value));
}

void TProfile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void TProfile::DeleteKey(std::string_view section, std::string_view key) {
    TSection* found = FindSection(section);
    if (found == nullptr)
        return;
    const auto it = found->KeyLines.find(FoldName(Trim(key)));
    if (it == found->KeyLines.end())
        return;
    Lines_.erase(it->second);
    // Erasing left a dead iterator in KeyLines and perhaps in LastKeyLine. After the rebuild a
    // later duplicate of the key, if there is one, becomes the visible one.
    ReindexSection(*found);
}

std::string TProfile::Text() const {
    std::string text = Utf8Bom_ ? "\xEF\xBB\xBF" : "";
    for (const TLine& line : Lines_) {
        text += line.Raw;
        text += line.Ending;
    }
    return text;
}

// On failure the profile is left empty, and ReadFailed_ tells whether a later save must be
// refused.
bool TProfile::LoadFromFile(const std::string& path) {
    *this = TProfile();
    // Non-blocking, so that a FIFO named like a settings file never hangs the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // A file that does not exist yet is no read failure, so SaveToFile may create it.
        ReadFailed_ = errno != ENOENT && errno != ENOTDIR;
        return false;
    }
    // A folder or a FIFO is no settings file, and no save replaces it either.
    struct stat info {};
    const bool known = ::fstat(fd, &info) == 0;
    if (!known || !S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > MaxFileSize) {
        // A regular file over the size limit blocks saving, as does a failed fstat; a folder or
        // FIFO does not set the flag.
        ReadFailed_ = !known || S_ISREG(info.st_mode);
        ::close(fd);
        return false;
    }
    std::string bytes;
    bytes.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            // A signal interrupted the read before any data came; it is tried again.
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (got == 0)
            break;
        // The file may grow while it is read: the cap holds for what is read, not for what fstat said.
        if (bytes.size() + static_cast<size_t>(got) > MaxFileSize) {
            ok = false;
            break;
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    if (!ok) {
        ReadFailed_ = true;
        return false;
    }
    Parse(bytes);
    return true;
}

void TProfile::SaveToFile(const std::string& path) const {
    // A file that could not be read whole holds more than this profile: writing would lose it.
    if (ReadFailed_)
        throw EFileError(path, "the settings file could not be read whole and is left as it is");
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(path).parent_path();
    if (!folder.empty()) {
        std::error_code ec;
        // An existing folder makes this return false without an error, so the error code is
        // checked and not the result.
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
