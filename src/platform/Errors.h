// Errors of the system. Failures that the system reports to the user are exceptions carrying a text;
// where a text is required it is exactly that one.
#pragma once

#include <stdexcept>
#include <string>

namespace kw {

class EKwError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "Graphic error": the planes of an icon cannot be obtained.
class EGraphicError : public EKwError {
public:
    EGraphicError() : EKwError("Graphic error") {}
};

// A bitmap, buffer or icon cannot be made. The text is the system's for the error code, or
// "Out of resources" when there is none.
class EOutOfResources : public EKwError {
public:
    explicit EOutOfResources(int errorCode = 0);
    // ENOMEM when memory ran out, 0 for a size that cannot be made at all.
    int ErrorCode() const { return ErrorCode_; }

private:
    int ErrorCode_ = 0;
};

// "Invalid image": bytes that should hold an icon image do not.
class EInvalidImage : public EKwError {
public:
    EInvalidImage() : EKwError("Invalid image") {}
};

// A file could not be created, opened, read or written. The text names the file and the reason.
class EFileError : public EKwError {
public:
    EFileError(const std::string& path, int errorCode);
    EFileError(const std::string& path, const std::string& reason);
    const std::string& Path() const { return Path_; }
    int ErrorCode() const { return ErrorCode_; }
    // The reason without the file: the system's text for the code, or the reason given.
    const std::string& Reason() const { return Reason_; }

private:
    std::string Path_;
    int ErrorCode_ = 0;
    std::string Reason_;
};

// The system's text for an error code, "Out of resources" for 0.
std::string SystemErrorText(int errorCode);

} // namespace kw
