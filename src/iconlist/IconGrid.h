// What the list needs of the grid that shows it. The Qt grid implements it; tests and kwscan give
// their own.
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
    // The size the grid draws icons at; a loaded collection sets it to its icons' size.
    virtual void SetIconSize(int width, int height) {
        (void)width;
        (void)height;
    }
};

// A grid that is only a shape: a fixed column count, and as many rows as the list needs.
class TFixedGrid final : public TIconGrid {
public:
    TFixedGrid(int columns, TColor color) : Columns_(columns < 1 ? 1 : columns), Color_(color) {}
    int ColCount() const override { return Columns_; }
    int RowCount() const override;
    TColor Color() const override { return Color_; }
    // The list whose count decides the rows; none gives one row.
    const class TBaseList* List = nullptr;

private:
    int Columns_;
    TColor Color_;
};

} // namespace kw
