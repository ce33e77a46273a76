#include "platform/Collation.h"

#include <cstring>
#include <vector>

namespace kw {

int CollateCompare(const std::string& a, const std::string& b) {
    return std::strcoll(a.c_str(), b.c_str());
}

std::string CollationKey(const std::string& text) {
    std::string key(text.size() * 4 + 16, '\0');
    size_t n = std::strxfrm(key.data(), text.c_str(), key.size());
    if (n >= key.size()) {
        key.assign(n + 1, '\0');
        n = std::strxfrm(key.data(), text.c_str(), key.size());
    }
    key.resize(n);
    key.shrink_to_fit();
    return key;
}

int CompareCollationKeys(const std::string& a, const std::string& b) {
    // strxfrm keys hold no NUL bytes before their end, so plain byte order is strcmp order.
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace kw
