// Byte streams: what the icon and collection files are written to and read from. A file stream on a
// POSIX descriptor, a memory stream, and a device that fails after a number of bytes for the save paths.
#pragma once

#include "platform/Directory.h"
#include "platform/Errors.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kw {

// A read or a write that the stream could not complete: fewer bytes than asked for were there.
class EStreamError : public EKwError {
public:
    using EKwError::EKwError;
};

class TStream {
public:
    TStream() = default;
    virtual ~TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // Up to count bytes from the position; fewer at the end. A device error throws EFileError.
    virtual size_t Read(void* buffer, size_t count) = 0;
    // All count bytes at the position, or an error (EFileError for a device, EStreamError otherwise).
    virtual void Write(const void* buffer, size_t count) = 0;
    virtual uint64_t Position() const = 0;
    // Moves to an absolute position; a position past the end reads nothing.
    virtual void Seek(uint64_t position) = 0;
    virtual uint64_t Size() const = 0;
    // Finishes the stream; a device that can fail on closing reports it here.
    virtual void Close() {}

    // Exactly count bytes, or EStreamError("Stream read error").
    void ReadBuffer(void* buffer, size_t count);
    bool AtEnd() const { return Position() >= Size(); }
};

// Bytes held in memory, growing as they are written.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> bytes) : Bytes_(std::move(bytes)) {}

    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    uint64_t Position() const override { return Position_; }
    void Seek(uint64_t position) override { Position_ = position; }
    uint64_t Size() const override { return Bytes_.size(); }

    const std::vector<uint8_t>& Bytes() const { return Bytes_; }

private:
    std::vector<uint8_t> Bytes_;
    uint64_t Position_ = 0;
};

// A file opened for reading, or created for writing. Only regular files are opened: a FIFO or device
// is refused rather than waited on. Reads are buffered.
//
// A created file is written into a new temporary file in the same folder, at once, so that an error is
// never held back to the close. Close() puts it in place of any file of the name, after its bytes are on
// the disk; until then the old file stays as it was. A stream whose write failed, or that is destroyed
// without Close(), removes its temporary file. An existing file's permissions carry over to the new
// one; a new file gets the permissions that a plain create would (0666 less the umask). A read-only
// file is refused as a plain create refuses it.
//
// The temporary file has no name where the file system allows (O_TMPFILE, linked in place on Close),
// so that nothing is left whatever ends the process. A named one is removed when SIGTERM, SIGINT or
// SIGHUP ends the process (unless the program handles or ignores them), and one that a process killed
// outright left is removed by the next write of the same file.
class TFileStream : public TStream {
public:
    enum class TMode {
        OpenRead,
        // Create; a symbolic link of the name is followed and the file it leads to is replaced.
        Create,
        // Create, and refuse a symbolic link in the last component instead of writing where it points.
        CreateNoFollow,
    };

    // Throws EFileError with the platform's reason when the file cannot be opened or created.
    TFileStream(const std::string& path, TMode mode);
    // The file of a plain name (no "/") inside an open folder: it is made, and put in place, in that
    // folder whatever its path leads to by then.
    TFileStream(const TDirectory& folder, const std::string& name, TMode mode);
    ~TFileStream() override;

    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    uint64_t Position() const override { return Position_; }
    void Seek(uint64_t position) override;
    uint64_t Size() const override { return Size_; }

    // Closes the file and reports a failure to do so. A created file is synced and renamed over the
    // target here, or removed when that fails or an earlier write failed; the destructor only removes.
    void Close() override;
    const std::string& Path() const { return Path_; }

private:
    void OpenForReading(int folder, const std::string& name);
    // Makes the temporary file for name in Folder_, following or refusing a link of that name.
    void Create(const std::string& name, TMode mode);
    // Closes the descriptors and removes the temporary file, if any; never throws.
    void Discard() noexcept;

    std::string Path_;
    int Fd_ = -1;
    bool Writing_ = false;
    // A file of the name was there: it is replaced only once the new bytes are on the disk.
    bool Replacing_ = false;
    // Writing: the folder (its own descriptor), the target's name in it and the temporary file's.
    int Folder_ = -1;
    std::string Name_;
    std::string TempName_;
    // The temporary file has no name until Close links it.
    bool Unnamed_ = false;
    // The same open file as Fd_, holding the writer's lock until the file is in place.
    int LockFd_ = -1;
    // The slot that has the temporary file removed on a termination signal, or -1.
    int Tracked_ = -1;
    // The error of a write that failed: the file is then never put in place.
    int WriteError_ = 0;
    uint64_t Position_ = 0;
    uint64_t Size_ = 0;
    // Read buffer: the bytes of [BufferStart_, BufferStart_ + Buffer_.size()) of the file.
    std::vector<uint8_t> Buffer_;
    uint64_t BufferStart_ = 0;
    size_t BufferFill_ = 0;
};

// Whether created files begin as unnamed files where the file system has them (the default); off, for
// tests of the named ones.
void UseUnnamedTemporaryFiles(bool use);

// A stream that passes everything to another it owns: the base of a device that changes one thing of a
// stream (slows its writes, watches them).
class TForwardingStream : public TStream {
public:
    explicit TForwardingStream(std::unique_ptr<TStream> inner) : Inner_(std::move(inner)) {}
    size_t Read(void* buffer, size_t count) override { return Inner_->Read(buffer, count); }
    void Write(const void* buffer, size_t count) override { Inner_->Write(buffer, count); }
    uint64_t Position() const override { return Inner_->Position(); }
    void Seek(uint64_t position) override { Inner_->Seek(position); }
    uint64_t Size() const override { return Inner_->Size(); }
    void Close() override { Inner_->Close(); }

private:
    std::unique_ptr<TStream> Inner_;
};

// A test device: takes writes up to a limit of bytes and fails with "No space left on device" from
// there (keeping the part of the failing write that fitted); reads fail with an input/output error
// once readLimit bytes have been read.
class TFailingStream : public TStream {
public:
    explicit TFailingStream(uint64_t writeLimit, std::vector<uint8_t> contents = {},
                            uint64_t readLimit = UINT64_MAX);

    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    uint64_t Position() const override { return Inner_.Position(); }
    void Seek(uint64_t position) override { Inner_.Seek(position); }
    uint64_t Size() const override { return Inner_.Size(); }

    const std::vector<uint8_t>& Bytes() const { return Inner_.Bytes(); }

private:
    TMemoryStream Inner_;
    uint64_t WriteLimit_;
    uint64_t ReadLimit_;
    uint64_t Written_ = 0;
    uint64_t ReadCount_ = 0;
};

} // namespace kw
