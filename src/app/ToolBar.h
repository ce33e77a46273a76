// A toolbar as the main window uses it: captions shown or hidden, a button size (0 = as the image and
// caption need), an edge line on the side facing the grid, and a double-click event.
#pragma once

#include "core/Settings.h"

#include <QToolBar>
#include <functional>
#include <vector>

class QToolButton;

namespace kw {

// The edge lines (ebTop, ebBottom) and the alignment (TAlign) are those the settings store keeps.

class TToolBar final : public QToolBar {
    Q_OBJECT

public:
    // captionStyle: how the buttons show their captions when captions are on.
    TToolBar(const QString& name, Qt::ToolButtonStyle captionStyle, QWidget* parent = nullptr);

    // Adds a button for the action, named for the language files.
    QToolButton* AddButton(const QString& name, QAction* action);
    const std::vector<QToolButton*>& Buttons() const { return Buttons_; }
    // Toolbars here keep their buttons on one row.
    int RowCount() const { return 1; }

    bool ShowCaptions() const { return ShowCaptions_; }
    void SetShowCaptions(bool show);
    int ButtonWidth() const { return ButtonWidth_; }
    int ButtonHeight() const { return ButtonHeight_; }
    void SetButtonSize(int width, int height);
    unsigned EdgeBorders() const { return EdgeBorders_; }
    void SetEdgeBorders(unsigned borders);
    TAlign Align = TAlign::alTop;

    std::function<void()> OnDblClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void ApplyButtonSize(QToolButton* button) const;

    Qt::ToolButtonStyle CaptionStyle_;
    std::vector<QToolButton*> Buttons_;
    bool ShowCaptions_ = true;
    int ButtonWidth_ = 0;
    int ButtonHeight_ = 0;
    unsigned EdgeBorders_ = 0;
};

} // namespace kw
