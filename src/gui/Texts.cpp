/*
 * Fetches translated texts from the language layer and converts them between its std::string and
 * the windows' QString.
 */
#include "gui/Texts.h"

#include "lang/Multilingual.h"

namespace kw {

QString TranslatedText(const char* key, const char* builtIn) {
    return QString::fromStdString(TranslateString(key, builtIn));
}

QString TranslatedText(const char* key, const char* builtIn, const QString& argument) {
    return QString::fromStdString(FormatTranslated(TranslateString(key, builtIn), argument.toStdString()));
}

} // namespace kw
