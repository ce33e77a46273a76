#include "scanning/Mask.h"

#include <cstring>

namespace kw {

namespace {

uint8_t Byte(std::string_view text, size_t pos) {
    return static_cast<uint8_t>(text[pos]);
}

uint8_t UpperAscii(uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - ('a' - 'A')) : c;
}

bool IsContinuation(uint8_t c) {
    return (c & 0xC0) == 0x80;
}

std::string InvalidMaskText(const std::string& mask, int position) {
    return "'" + mask + "' is an invalid mask at (" + std::to_string(position) + ")";
}

int Position(size_t index) {
    return static_cast<int>(index) + 1;
}

// Reads the set that follows a "[" at open; returns the index of its "]".
size_t ReadSet(std::string_view text, size_t open, MaskStep& step) {
    const size_t n = text.size();
    size_t pos = open + 1;
    step.Kind = TMaskStepKind::SetStep;
    if (pos < n && text[pos] == '!') {
        step.Negate = true;
        ++pos;
    }
    bool hasPrevious = false;
    uint8_t previous = 0;
    while (pos < n && text[pos] != ']') {
        const size_t length = CharLength(text, pos);
        if (length > 1) {
            // A multi-byte character cannot be a member.
            pos += length;
            continue;
        }
        const uint8_t c = Byte(text, pos);
        if (c != '-') {
            previous = UpperAscii(c);
            hasPrevious = true;
            step.Set.set(previous);
            ++pos;
            continue;
        }
        if (!hasPrevious)
            throw EInvalidMask(std::string(text), Position(pos));
        if (pos + 1 >= n)
            throw EInvalidMask(std::string(text), Position(n));
        // The range's end is the next character, whatever it is; a multi-byte end lies above every
        // single-byte character.
        const size_t endLength = CharLength(text, pos + 1);
        const unsigned last = endLength > 1 ? 0x7Fu : UpperAscii(Byte(text, pos + 1));
        for (unsigned ch = previous; ch <= last; ++ch)
            step.Set.set(ch);
        pos += 1 + endLength;
    }
    if (pos >= n)
        throw EInvalidMask(std::string(text), Position(n));
    if (step.Set.none())
        throw EInvalidMask(std::string(text), Position(pos));
    return pos;
}

// Tests one step at pos; on a pass, length is the number of bytes the step took.
bool TestStep(const MaskStep& step, std::string_view name, size_t pos, size_t& length) {
    const size_t n = name.size();
    switch (step.Kind) {
    case TMaskStepKind::LiteralStep:
        if (step.Literal == 0)
            return pos == n;
        // A literal byte never matches a piece of a multi-byte character.
        if (pos >= n || UpperAscii(Byte(name, pos)) != step.Literal || CharLength(name, pos) != 1)
            return false;
        length = 1;
        return true;
    case TMaskStepKind::AnyCharStep:
        if (pos >= n)
            return false;
        length = CharLength(name, pos);
        return true;
    case TMaskStepKind::SetStep: {
        if (pos >= n)
            return false;
        length = CharLength(name, pos);
        const bool member = length == 1 && step.Set.test(UpperAscii(Byte(name, pos)));
        return member != step.Negate;
    }
    case TMaskStepKind::DoubleByteStep:
        if (pos >= n || CharLength(name, pos) != step.Length)
            return false;
        for (size_t k = 0; k < step.Length; ++k) {
            if (Byte(name, pos + k) != step.Bytes[k])
                return false;
        }
        length = step.Length;
        return true;
    }
    return false;
}

// The first position from pos on that holds the ASCII character upper in either case, or the length.
size_t FindAscii(std::string_view name, size_t pos, uint8_t upper) {
    const size_t n = name.size();
    if (pos >= n)
        return n;
    if (upper < 'A' || upper > 'Z') {
        const void* hit = std::memchr(name.data() + pos, upper, n - pos);
        return hit == nullptr ? n : static_cast<size_t>(static_cast<const char*>(hit) - name.data());
    }
    const auto lower = static_cast<uint8_t>(upper + ('a' - 'A'));
    for (; pos < n; ++pos) {
        const uint8_t b = Byte(name, pos);
        if (b == upper || b == lower)
            return pos;
    }
    return n;
}

} // namespace

EInvalidMask::EInvalidMask(const std::string& mask, int position)
    : EKwError(InvalidMaskText(mask, position)), Mask_(mask), Position_(position) {}

size_t CharLength(std::string_view text, size_t pos) {
    const uint8_t lead = Byte(text, pos);
    size_t length = 1;
    if (lead >= 0xC0 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF7)
        length = 4;
    if (length == 1 || length > text.size() - pos)
        return 1;
    for (size_t k = 1; k < length; ++k) {
        if (!IsContinuation(Byte(text, pos + k)))
            return 1;
    }
    return length;
}

TMask::TMask(std::string_view text) {
    const size_t n = text.size();
    bool skip = false;
    int skipSteps = 0;
    auto write = [&](MaskStep step, size_t index) {
        step.SkipBefore = skip;
        if (skip && ++skipSteps > MaxSkipSteps)
            throw EInvalidMask(std::string(text), Position(index));
        skip = false;
        Steps_.push_back(step);
    };
    size_t pos = 0;
    while (pos < n) {
        const uint8_t c = Byte(text, pos);
        if (c == '*') {
            skip = true;
            ++pos;
        } else if (c == '?') {
            // A "?" after a "*" adds nothing: "*?" means "*".
            if (!skip) {
                MaskStep step;
                step.Kind = TMaskStepKind::AnyCharStep;
                write(step, pos);
            }
            ++pos;
        } else if (c == '[') {
            MaskStep step;
            const size_t close = ReadSet(text, pos, step);
            write(step, close);
            pos = close + 1;
        } else if (const size_t length = CharLength(text, pos); length > 1) {
            MaskStep step;
            step.Kind = TMaskStepKind::DoubleByteStep;
            step.Length = static_cast<uint8_t>(length);
            for (size_t k = 0; k < length; ++k)
                step.Bytes[k] = Byte(text, pos + k);
            write(step, pos);
            pos += length;
        } else {
            MaskStep step;
            step.Literal = UpperAscii(c);
            write(step, pos);
            ++pos;
        }
    }
    write(MaskStep{}, n);

    // "*" and then ASCII literals only, the form of nearly every mask: the name must end with them.
    const size_t count = Steps_.size();
    bool suffixOnly = count >= 2 && Steps_[0].SkipBefore;
    for (size_t i = 0; suffixOnly && i + 1 < count; ++i) {
        const MaskStep& step = Steps_[i];
        suffixOnly = step.Kind == TMaskStepKind::LiteralStep && step.Literal != 0 && step.Literal < 0x80 &&
                     (i == 0 || !step.SkipBefore);
    }
    if (suffixOnly && !Steps_.back().SkipBefore) {
        for (size_t i = 0; i + 1 < count; ++i)
            Suffix_ += static_cast<char>(Steps_[i].Literal);
        SuffixOnly_ = true;
    }
}

bool TMask::IsMatch(std::string_view name) const {
    const size_t n = name.size();
    if (SuffixOnly_) {
        // ASCII bytes are whole characters, so comparing the tail byte by byte is the full match.
        if (n < Suffix_.size())
            return false;
        const size_t from = n - Suffix_.size();
        for (size_t i = 0; i < Suffix_.size(); ++i) {
            if (UpperAscii(Byte(name, from + i)) != static_cast<uint8_t>(Suffix_[i]))
                return false;
        }
        return true;
    }
    const size_t count = Steps_.size();
    size_t pos = 0;
    size_t index = 0;
    // Only the latest resume point is kept: every step takes exactly one character, so once a later
    // "*" has found its place, trying an earlier "*" further on cannot succeed where this one fails.
    // The answer is that of trying every resume point; the cost stays linear in the steps per start.
    bool resumable = false;
    size_t resumePos = 0;
    size_t resumeIndex = 0;
    for (;;) {
        bool failed = false;
        while (index < count) {
            const MaskStep& step = Steps_[index];
            size_t length = 0;
            if (step.SkipBefore) {
                if (step.Kind == TMaskStepKind::LiteralStep && step.Literal == 0)
                    return true;
                bool passed = false;
                if (step.Kind == TMaskStepKind::LiteralStep && step.Literal < 0x80) {
                    // An ASCII byte is always a whole character, so a byte search finds the same place.
                    pos = FindAscii(name, pos, step.Literal);
                    passed = pos < n;
                    length = 1;
                } else {
                    while (pos < n && !(passed = TestStep(step, name, pos, length)))
                        pos += CharLength(name, pos);
                }
                if (!passed) {
                    failed = true;
                    break;
                }
                resumable = true;
                resumePos = pos + CharLength(name, pos);
                resumeIndex = index;
            } else if (!TestStep(step, name, pos, length)) {
                failed = true;
                break;
            }
            pos += length;
            ++index;
        }
        if (!failed)
            return true;
        if (!resumable)
            return false;
        pos = resumePos;
        index = resumeIndex;
        resumable = false;
    }
}

void ParseMaskList(TMaskList& list, std::string_view text) {
    std::string item;
    auto finish = [&] {
        while (!item.empty() && item.back() == ' ')
            item.pop_back();
        if (!item.empty())
            list.emplace_back(TMask(item));
        item.clear();
    };
    for (const char c : text) {
        if (c == ' ') {
            if (!item.empty())
                item += c;
        } else if (c == ';') {
            finish();
        } else {
            item += c;
        }
    }
    finish();
}

bool MatchesAny(const TMaskList& list, std::string_view name) {
    for (const TMultiMask& item : list) {
        if (item.FMask.IsMatch(name))
            return true;
    }
    return false;
}

} // namespace kw
