// What every icon fuzz target does with a container it has read: rank each group's images, decode
// the first choice and scale it, at a size that both shrinks and grows.
#pragma once

#include "platform/IconExtract.h"
#include "platform/IconSource.h"

#include <optional>

inline void FuzzContainer(const std::optional<kw::TIconContainer>& container, kw::ByteView bytes) {
    if (container) {
        for (const kw::TIconGroup& group : container->Groups) {
            const auto order = kw::RankGroupImages(group.Images, 24, 24);
            if (order.empty())
                continue;
            if (auto image = kw::DecodeIconImage(group.Images[order.front()]))
                (void)kw::ScaleToIcon(*image, 0, 0, image->Width, image->Height, 24, 24);
        }
    }
    (void)kw::ExtractAllIcons(bytes, 48, 48);
}
