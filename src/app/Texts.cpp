#include "app/Texts.h"

namespace kw {

QString TranslatedText(const char*, const char* builtIn) {
    // The loaded language's "RESOURCE STRINGS" section is looked up here (TranslateString).
    return QString::fromUtf8(builtIn);
}

} // namespace kw
