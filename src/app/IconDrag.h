// What a drag carries between the grid and other programs: the selected icons dragged out as PNG
// files and PNG data, and the files and folders dropped on the grid.
#pragma once

#include "iconlist/IconObject.h"

#include <QMimeData>
#include <QStringList>
#include <memory>
#include <vector>

namespace kw {

// The icons as a drag carries them out: each written at its size with its alpha as "<caption>.png"
// into folder (made when missing; a caption that names no file, or one met before, gets a name of its
// own), listed as text/uri-list for file managers, and the first one's PNG as image/png for image
// editors. Throws EFileError when a file cannot be written.
std::unique_ptr<QMimeData> IconsMimeData(const std::vector<const TIconObject*>& icons, const QString& folder);

// The local files and folders a drop names, in its order; none when it names no local file.
QStringList DroppedPaths(const QMimeData& data);

} // namespace kw
