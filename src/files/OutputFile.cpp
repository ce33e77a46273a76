#include "files/OutputFile.h"

#include "files/PngFile.h"
#include "platform/Errors.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace kw {

namespace {

// Low byte first, the order of an .ico file's fields on any machine: 0x0102 is stored as 02 01.
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

void WriteGroupIconFile(TStream& stream, const std::vector<TGroupImage>& images) {
    // MaxImagesPerGroup and MaxGroupImageBytes keep the count and the offsets within their fields.
    if (images.empty() || images.size() > UINT16_MAX)
        throw EInvalidImage();
    // With two images the head is 6 + 32 = 38 bytes, so the first image starts at offset 38.
    const size_t headSize = 6 + 16 * images.size();
    std::vector<uint8_t> head(headSize, 0);
    Put16(&head[2], 1);
    Put16(&head[4], static_cast<uint16_t>(images.size()));
    uint64_t offset = headSize;
    for (size_t i = 0; i < images.size(); ++i) {
        uint8_t* entry = &head[6 + 16 * i];
        // The copy must come before the size and offset, which replace whatever it leaves in bytes
        // 8 to 15.
        std::copy(images[i].Entry.begin(), images[i].Entry.end(), entry);
        // Testing the image's end in 64 bits covers both 32-bit fields, and a throw here comes
        // before anything is written.
        if (offset + images[i].Bytes.size() > UINT32_MAX)
            throw EInvalidImage();
        Put32(entry + 8, static_cast<uint32_t>(images[i].Bytes.size()));
        Put32(entry + 12, static_cast<uint32_t>(offset));
        offset += images[i].Bytes.size();
    }
    stream.Write(head.data(), head.size());
    for (const TGroupImage& image : images)
        stream.Write(image.Bytes.data(), image.Bytes.size());
}

namespace {

// Why the file at path cannot be read at all, with that file, or nothing when it can be opened.
std::optional<TProblem> SourceProblem(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return FileProblem(path, errno);
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular)
        return FileProblem(path, 0, "not a regular file");
    return std::nullopt;
}

} // namespace

TSaveOutcome SaveOutputFile(const TIcon& icon, const TIconOrigin& origin, const std::string& caption,
                            int width, int height, const std::string& folder, int format, TColor background,
                            const TCreateFile& create) {
    if (format != sfPng && format != sfGroup)
        return SaveIconFile(icon, caption, width, height, folder, format, background, create);
    TSaveOutcome outcome;
    const std::string path = JoinFileName(folder, caption) + (format == sfPng ? ".png" : ".ico");
    outcome.Path = path;
    if (!IsPlainFileName(caption))
        throw EFileError(path, EINVAL);
    // The group is read before the file is made, so that a source that cannot be read leaves no file behind.
    std::vector<TGroupImage> group;
    if (format == sfGroup && origin.Index >= 0) {
        try {
            group = ReadGroupImages(origin.Path, origin.Index);
        } catch (const std::bad_alloc&) {
            outcome.Problem = ProblemFromException(std::current_exception(), path);
            return outcome;
        }
        // A source that is gone (moved since the scan, or scanned into a shard on another machine)
        // gives no group: the one image in its place would pass for the whole group.
        if (group.empty())
            if ((outcome.Problem = SourceProblem(origin.Path)))
                return outcome;
    }
    return WriteSavedFile(path, create, [&](TStream& file) {
        if (format == sfPng)
            WritePngFile(file, icon);
        else if (!group.empty())
            WriteGroupIconFile(file, group);
        else
            WriteIconImage(file, icon);
    });
}

} // namespace kw
