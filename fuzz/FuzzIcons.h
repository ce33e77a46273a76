// What every icon fuzz target does with a container it has read: rank each group's images, decode
// the first choice and scale it, at a size that both shrinks and grows.
#pragma once

#include "extraction/IconExtract.h"
#include "extraction/IconSource.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

inline void FuzzContainer(const std::optional<kw::TIconContainer>& container, kw::ByteView bytes) {
    if (container) {
        for (const kw::TIconGroup& group : container->Groups) {
            std::vector<kw::ByteView> images;
            for (const kw::TImageRange& range : group.Images)
                images.push_back(bytes.Sub(range.Offset, range.Length).value_or(kw::ByteView{}));
            const auto order = kw::RankGroupImages(images, 24, 24);
            if (order.empty())
                continue;
            const auto image = kw::DecodeIconImage(images[order.front()]);
            std::optional<kw::TIcon> scaled;
            if (image)
                scaled = kw::ScaleToIcon(*image, 0, 0, image->Width, image->Height, 24, 24);
            // A PNG scaled row by row as it is decoded is the same icon, or none when the whole is none.
            const auto info = kw::ReadImageInfo(images[order.front()]);
            if (info && info->Png) {
                const auto streamed = kw::DecodePngScaled(images[order.front()], 24, 24);
                if (streamed.has_value() != scaled.has_value() ||
                    (streamed && !(streamed->Color == scaled->Color && streamed->Mask == scaled->Mask)))
                    std::abort();
            }
            // And straight into the planes at the image's own size.
            if (info)
                (void)kw::MakeImageIcon(images[order.front()], info->Width, info->Height);
        }
    }
    (void)kw::ExtractAllIcons(bytes, 48, 48);
}

// What extraction at the standard size makes of the file: "icons K of N" (K icons made of the N it
// holds), or "no icon source".
inline std::string IconsOutcome(kw::ByteView bytes) {
    const kw::TFileIcons icons = kw::ExtractAllIcons(bytes);
    if (!icons.IsIconSource)
        return "no icon source";
    int made = 0;
    for (const kw::TIcon& icon : icons.Icons)
        made += icon.Valid() ? 1 : 0;
    return "icons " + std::to_string(made) + " of " + std::to_string(icons.Count);
}
