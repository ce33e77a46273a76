#include "platform/Errors.h"

#include <cstring>

namespace kw {

std::string SystemErrorText(int errorCode) {
    if (errorCode == 0)
        return "Out of resources";
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not be in the buffer.
    const char* text = strerror_r(errorCode, buffer, sizeof buffer);
    if (text == nullptr || *text == '\0')
        return "Out of resources";
    return text;
}

EOutOfResources::EOutOfResources(int errorCode)
    : EKwError(SystemErrorText(errorCode)), ErrorCode_(errorCode) {}

EFileError::EFileError(const std::string& path, int errorCode)
    : EKwError(path + ": " + SystemErrorText(errorCode)), Path_(path), ErrorCode_(errorCode),
      Reason_(SystemErrorText(errorCode)) {}

EFileError::EFileError(const std::string& path, const std::string& reason)
    : EKwError(path + ": " + reason), Path_(path), Reason_(reason) {}

} // namespace kw
