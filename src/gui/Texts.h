// Texts the windows build at run time, fetched by key at the moment they are shown, so that a text
// fetched after a language switch is already in the new language.
#pragma once

#include "platform/Problem.h"

#include <QString>
#include <QStringList>
#include <cstdint>

namespace kw {

// The loaded language's text for key in "RESOURCE STRINGS", else builtIn.
QString TranslatedText(const char* key, const char* builtIn);
// The same with argument in place of the text's first "%s".
QString TranslatedText(const char* key, const char* builtIn, const QString& argument);

// The loaded language's form of a counted text for count (lang/Plural.h), with count in place of its
// first "%s" and each further argument in place of the next one.
QString CountedText(const char* key, int64_t count, const char* builtInOne, const char* builtInOther,
                    const QStringList& more = {});
// text with each argument in place of the next "%s", in order.
QString WithArguments(QString text, const QStringList& arguments);

// Why, in the loaded language, without the file: the text of the problem's kind with its icon numbers,
// record and the system's error.
QString ProblemReasonText(const TProblem& problem);
// The file and the reason, "FILE: REASON".
QString ProblemMessageText(const TProblem& problem);

} // namespace kw
