// File-name masks: "*", "?", sets "[a-z]" / "[!a-z]" and plain characters, compiled once into steps and
// matched against every name of a scan. Names are UTF-8: "?" and a set stand for one whole character,
// and ASCII letters match in either case.
#pragma once

#include "platform/Errors.h"

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kw {

// "'%s' is an invalid mask at (%d)" with the whole mask text and the 1-based byte position of the fault.
class EInvalidMask : public EKwError {
public:
    EInvalidMask(const std::string& mask, int position);
    const std::string& Mask() const { return Mask_; }
    int Position() const { return Position_; }

private:
    std::string Mask_;
    int Position_ = 0;
};

// The most steps of one mask that may follow a "*"; it also bounds the resume points of a match.
constexpr int MaxSkipSteps = 30;

enum class TMaskStepKind : uint8_t { LiteralStep, AnyCharStep, SetStep, DoubleByteStep };

// One compiled step of a mask.
struct MaskStep {
    // The step was preceded by "*" in the text.
    bool SkipBefore = false;
    TMaskStepKind Kind = TMaskStepKind::LiteralStep;
    // LiteralStep: the byte, upper-cased for ASCII a–z. NUL is the end step: the end of the name.
    uint8_t Literal = 0;
    // SetStep: the members (single-byte characters, upper-cased) and whether the set is negated.
    bool Negate = false;
    std::bitset<256> Set;
    // DoubleByteStep: one whole multi-byte character as written, 2 to 4 bytes.
    uint8_t Length = 0;
    uint8_t Bytes[4] = {0, 0, 0, 0};
};

// A compiled mask. Immutable once made.
class TMask {
public:
    // Compiles the text; throws EInvalidMask.
    explicit TMask(std::string_view text);

    // Whether the whole name matches.
    bool IsMatch(std::string_view name) const;

    const std::vector<MaskStep>& Steps() const { return Steps_; }
    int StepCount() const { return static_cast<int>(Steps_.size()); }

private:
    std::vector<MaskStep> Steps_;
    // Set when the mask is "*" followed by ASCII literals only: the upper-cased literals.
    bool SuffixOnly_ = false;
    std::string Suffix_;
};

// One item of a mask list.
struct TMultiMask {
    explicit TMultiMask(TMask mask) : FMask(std::move(mask)) {}
    TMask FMask;
};

using TMaskList = std::vector<TMultiMask>;

// Appends one item per mask of the ";"-separated text (leading and trailing spaces of an item
// dropped, empty items ignored). Throws EInvalidMask for the first invalid item, after the items
// before it have been appended.
void ParseMaskList(TMaskList& list, std::string_view text);

// Whether some mask of the list matches the name, tried in list order.
bool MatchesAny(const TMaskList& list, std::string_view name);

// The length in bytes of the UTF-8 character that starts at text[pos]: 2 to 4 for a lead byte followed
// by its continuation bytes, else 1 (ASCII, or a byte that begins no whole character). pos < size.
size_t CharLength(std::string_view text, size_t pos);

} // namespace kw
