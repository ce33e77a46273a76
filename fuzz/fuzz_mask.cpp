// Masks come from the settings file. The input is a mask list text, a NUL, and a name. Compiling and
// matching must neither crash nor read out of bounds, and every mask must give the answer of the
// plain search over every resume point (bounded here by a step budget).
#include "scanning/Mask.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using kw::MaskStep;
using kw::TMaskStepKind;

uint8_t Upper(uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c;
}

// The step tests, written out again from their definition.
bool Test(const MaskStep& step, std::string_view name, size_t pos, size_t& length) {
    const size_t n = name.size();
    if (step.Kind == TMaskStepKind::LiteralStep && step.Literal == 0)
        return pos == n;
    if (pos >= n)
        return false;
    const size_t charLength = kw::CharLength(name, pos);
    const auto byte = static_cast<uint8_t>(name[pos]);
    length = charLength;
    switch (step.Kind) {
    case TMaskStepKind::LiteralStep:
        return charLength == 1 && Upper(byte) == step.Literal;
    case TMaskStepKind::AnyCharStep:
        return true;
    case TMaskStepKind::SetStep:
        return (charLength == 1 && step.Set.test(Upper(byte))) != step.Negate;
    case TMaskStepKind::DoubleByteStep:
        return charLength == step.Length &&
               name.substr(pos, charLength) ==
                   std::string_view(reinterpret_cast<const char*>(step.Bytes), step.Length);
    }
    return false;
}

// 1 or 0, or −1 when the budget ran out. Keeps every resume point, at most one per skip step.
int Reference(const kw::TMask& mask, std::string_view name, long budget) {
    const auto& steps = mask.Steps();
    const size_t n = name.size();
    struct Point {
        size_t Pos, Index;
    } points[kw::MaxSkipSteps + 1];
    int count = 0;
    size_t pos = 0;
    size_t index = 0;
    for (;;) {
        bool failed = false;
        while (index < steps.size()) {
            const MaskStep& step = steps[index];
            size_t length = 0;
            if (step.SkipBefore) {
                while (pos < n && !Test(step, name, pos, length)) {
                    pos += kw::CharLength(name, pos);
                    if (--budget < 0)
                        return -1;
                }
                if (pos < n) {
                    if (count >= kw::MaxSkipSteps)
                        std::abort(); // more resume points than skip steps
                    points[count++] = {pos + kw::CharLength(name, pos), index};
                }
            }
            if (--budget < 0)
                return -1;
            if (!Test(step, name, pos, length)) {
                failed = true;
                break;
            }
            pos += length;
            ++index;
        }
        if (!failed)
            return 1;
        if (count == 0)
            return 0;
        --count;
        pos = points[count].Pos;
        index = points[count].Index;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string_view text = input.substr(0, split);
    const std::string_view name = split == std::string_view::npos ? text : input.substr(split + 1);

    kw::TMaskList list;
    try {
        kw::ParseMaskList(list, text);
    } catch (const kw::EInvalidMask& e) {
        if (e.Position() < 1 || static_cast<size_t>(e.Position()) > e.Mask().size() + 1)
            std::abort();
    }
    for (const kw::TMultiMask& item : list) {
        const bool matched = item.FMask.IsMatch(name);
        const int expected = Reference(item.FMask, name, 200000);
        if (expected >= 0 && matched != (expected == 1))
            std::abort();
    }
    // The text as one mask, spaces and semicolons included.
    try {
        const kw::TMask whole(text);
        const int expected = Reference(whole, name, 200000);
        if (expected >= 0 && whole.IsMatch(name) != (expected == 1))
            std::abort();
    } catch (const kw::EInvalidMask&) {
    }
    return 0;
}

// The masks of the list (or where it is invalid), and how many of them match the name.
std::string FuzzOutcome(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string_view text = input.substr(0, split);
    const std::string_view name = split == std::string_view::npos ? text : input.substr(split + 1);
    kw::TMaskList list;
    try {
        kw::ParseMaskList(list, text);
    } catch (const kw::EInvalidMask& e) {
        return "invalid at " + std::to_string(e.Position());
    }
    size_t matched = 0;
    for (const kw::TMultiMask& item : list)
        if (item.FMask.IsMatch(name))
            ++matched;
    return "masks " + std::to_string(list.size()) + ", matched " + std::to_string(matched);
}
