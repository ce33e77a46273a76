/*
 * Parses the command line, asks MakeThumbnail for the picture of the input, encodes it as PNG and
 * writes it to the output path. Each step runs only when the one before succeeded; a failure
 * prints a message and returns its exit status at once.
 */
#include "thumbnailer/Thumbnailer.h"

#include "files/PngFile.h"
#include "platform/Stream.h"
#include "thumbnailer/Thumbnail.h"

#include <charconv>

namespace kw {

namespace {

constexpr const char* Usage = "Usage: kestrow-thumbnailer [-s SIZE] INPUT OUTPUT.png\n";

} // namespace

int RunThumbnailer(const std::vector<std::string>& args, std::ostream& err) {
    int size = DefaultThumbnailSize;
    std::vector<std::string> paths;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-h" || args[i] == "--help") {
            err << Usage;
            return 0;
        }
        if (args[i] == "-s" && i + 1 < args.size()) {
            const std::string& text = args[++i];
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
            // The whole text must be a number, so 128x is refused just like 0 or 1025.
            if (ec != std::errc() || end != text.data() + text.size() || size < 1 ||
                size > MaxThumbnailSide) {
                err << "kestrow-thumbnailer: the size must be 1.." << MaxThumbnailSide << ": " << text
                    << "\n";
                return 2;
            }
            continue;
        }
        paths.push_back(args[i]);
    }
    if (paths.size() != 2) {
        err << Usage;
        return 2;
    }
    const auto thumbnail = MakeThumbnail(paths[0], size);
    if (!thumbnail) {
        err << "kestrow-thumbnailer: " << paths[0] << ": no icon\n";
        return 1;
    }
    try {
        // Encoding finishes in memory before the output is created, so a failure there leaves the
        // output path untouched. Close stays inside the try so that an EKwError from it also gives
        // status 1.
        const std::vector<uint8_t> png = EncodePng(*thumbnail, TPngEncoding::Fast);
        TFileStream out(paths[1], TFileStream::TMode::Create);
        out.Write(png.data(), png.size());
        out.Close();
    } catch (const EKwError& e) {
        err << "kestrow-thumbnailer: " << paths[1] << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}

} // namespace kw
