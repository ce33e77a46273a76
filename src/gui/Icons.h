// The pictures of the commands: the desktop's icon theme first, else a built-in drawing of the same
// freedesktop name, drawn anew at every size and device pixel ratio it is asked for, so that it stays
// sharp on a scaled screen.
#pragma once

#include <QIcon>

namespace kw {

// The theme's icon of the freedesktop name; where the theme has none, the built-in drawing of it, and
// fallback for a name without a drawing.
QIcon ThemeIcon(const char* name, const QIcon& fallback);

// The built-in drawing of the name; a null icon for a name without one.
QIcon BuiltInIcon(const QString& name);

} // namespace kw
