// The profile reader over any bytes: reading, writing a key and reading the written file back must
// never crash, and what was written must read back as written.
#include "platform/Profile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    kw::TProfile profile = kw::TProfile::FromText(bytes);
    for (const std::string& section : profile.Sections()) {
        for (const std::string& key : profile.Keys(section)) {
            const auto value = profile.ReadValue(section, key);
            if (!value || value->size() > kw::TProfile::MaxValueLength)
                std::abort();
            (void)profile.ReadInteger(section, key, 0);
        }
    }
    // The first bytes double as a value to write: it must come back unchanged apart from line breaks.
    std::string value(bytes.substr(0, 64));
    for (char& c : value)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    profile.WriteString("Main Options", "Language", value);
    profile.WriteInteger("TMainForm", "Left", static_cast<int64_t>(size));
    const kw::TProfile reread = kw::TProfile::FromText(profile.Text());
    if (reread.ReadValue("main options", "language") != value)
        std::abort();
    if (reread.ReadInteger("TMainForm", "Left", -1) != static_cast<int32_t>(size))
        std::abort();
    return 0;
}

// The sections, the keys over all of them, and the longest value read back.
std::string FuzzOutcome(const uint8_t* data, size_t size) {
    const kw::TProfile profile =
        kw::TProfile::FromText(std::string_view(reinterpret_cast<const char*>(data), size));
    size_t keys = 0;
    size_t longest = 0;
    for (const std::string& section : profile.Sections()) {
        for (const std::string& key : profile.Keys(section)) {
            ++keys;
            longest = std::max(longest, profile.ReadValue(section, key).value_or("").size());
        }
    }
    return "sections " + std::to_string(profile.Sections().size()) + ", keys " + std::to_string(keys) +
           ", longest value " + std::to_string(longest);
}
