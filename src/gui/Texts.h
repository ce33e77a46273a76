// Texts the windows build at run time, fetched by key at the moment they are shown, so that a text
// fetched after a language switch is already in the new language.
#pragma once

#include "platform/Problem.h"

#include <QString>

namespace kw {

// The loaded language's text for key in "RESOURCE STRINGS", else builtIn.
QString TranslatedText(const char* key, const char* builtIn);
// The same with argument in place of the text's first "%s".
QString TranslatedText(const char* key, const char* builtIn, const QString& argument);

// Why, in the loaded language, without the file: the text of the problem's kind with its icon numbers,
// record and the system's error.
QString ProblemReasonText(const TProblem& problem);
// The file and the reason, "FILE: REASON".
QString ProblemMessageText(const TProblem& problem);

} // namespace kw
