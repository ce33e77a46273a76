// Texts the windows build at run time, fetched by key at the moment they are shown. The language
// unit's TranslateString answers here once it is part of the program; until then the built-in text.
#pragma once

#include <QString>

namespace kw {

QString TranslatedText(const char* key, const char* builtIn);

} // namespace kw
