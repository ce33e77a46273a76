#include "thumbnailer/Thumbnailer.h"

#include <iostream>
#include <sys/resource.h>
#include <unistd.h>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool Sanitized = true; // the sanitizers reserve terabytes of address space up front
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif
#else
constexpr bool Sanitized = false;
#endif

// A file manager runs us on whatever it finds: a hostile file must not take the machine's memory or
// hang the thumbnail queue. Far above what an honest file needs (one image of at most 1024 × 1024).
constexpr rlim_t MaxAddressSpace = rlim_t{512} << 20;
constexpr rlim_t MaxCpuSeconds = 5;
constexpr unsigned MaxWallSeconds = 10; // also a file on a stalled network mount

void Limit(int resource, rlim_t value) {
    const rlimit limit{value, value};
    setrlimit(resource, &limit);
}

} // namespace

int main(int argc, char** argv) {
    if (!Sanitized)
        Limit(RLIMIT_AS, MaxAddressSpace);
    Limit(RLIMIT_CPU, MaxCpuSeconds);
    alarm(MaxWallSeconds);
    return kw::RunThumbnailer(std::vector<std::string>(argv + 1, argv + argc), std::cerr);
}
