#include "imaging/AreaFilter.h"

namespace kw {

std::vector<std::vector<TCoverageTap>> CoverageTaps(int source, int destination) {
    std::vector<std::vector<TCoverageTap>> taps(static_cast<size_t>(destination));
    const int64_t s = source;
    const int64_t d = destination;
    if (d >= s && s > 0) {
        // Pixel i's centre, (i + 1/2) × s / d source pixels in, lies in source pixel
        // floor((2i + 1) × s / 2d); a centre on the edge between two source pixels takes the first (as
        // ImageMagick's -sample does). Every source pixel is repeated d / s times, rounded down or up.
        for (int64_t i = 0; i < d; ++i)
            taps[static_cast<size_t>(i)].push_back({GrowthSource(i, s, d), static_cast<uint32_t>(s)});
        return taps;
    }
    for (int64_t i = 0; i < d; ++i) {
        const int64_t from = i * s; // in units of 1/d source pixels
        const int64_t to = (i + 1) * s;
        for (int64_t p = from / d; p * d < to; ++p) {
            const int64_t overlap = std::min(to, (p + 1) * d) - std::max(from, p * d);
            if (overlap > 0)
                taps[static_cast<size_t>(i)].push_back({static_cast<int>(p), static_cast<uint32_t>(overlap)});
        }
    }
    return taps;
}

} // namespace kw
