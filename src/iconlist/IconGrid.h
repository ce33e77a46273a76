// What the list needs of the grid that shows it: the cells its operations read a selection in, and
// their colour. The Qt grid implements it; a list that no grid shows has a shape of its own
// (TIconList::SetShapeWithoutView).
#pragma once

#include "imaging/Bitmap.h"

namespace kw {

class TIconGrid {
public:
    virtual ~TIconGrid() = default;
    virtual int ColCount() const = 0;
    virtual int RowCount() const = 0;
    // The background colour of the cells, and of saved .bmp files.
    virtual TColor Color() const = 0;
};

} // namespace kw
