// The application's version information: a resource record compiled in from the build's version and
// product name, and the three answers read from it. A missing record, a missing translation table or a
// missing string give "Unknown", as a program without a version resource would.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kw {

// What a version resource holds that the program reads.
struct TVersionResource {
    // The fixed file information: the file version as two 32-bit words (major.minor, release.build).
    struct TFixedInfo {
        uint32_t FileVersionMS = 0;
        uint32_t FileVersionLS = 0;
    };
    std::optional<TFixedInfo> Fixed;
    // The translation table: language and code page pairs; empty when the resource has none.
    std::vector<std::pair<uint16_t, uint16_t>> Translations;
    // The string tables by translation ("040904e4"), each a map of names to texts.
    std::map<std::string, std::map<std::string, std::string>> StringTables;
};

// The record compiled into this program: product "Kestrow", the CMake project version as file version.
const TVersionResource& ApplicationVersionResource();

// The answers over one record, or over none.
class TVersionInfo {
public:
    explicit TVersionInfo(const TVersionResource* resource) : Resource_(resource) {}

    // The named string under the first translation, or "Unknown".
    std::string VersionString(const std::string& name) const;
    // "major.minor" when shortForm, else "major.minor.release.build"; "Unknown" without fixed information.
    std::string VersionNumber(bool shortForm) const;
    // "ProductName", a blank and the short version number.
    std::string ProductTitle() const;

private:
    const TVersionResource* Resource_;
};

// The answers for this program.
std::string VersionString(const std::string& name);
std::string VersionNumber(bool shortForm);
std::string ProductTitle();

} // namespace kw
