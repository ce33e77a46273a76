// The find bar, a tool bar at the window's foot: a text, the next and previous match among the icons whose
// caption or source file's name holds it (in any case), the number of matches, and a switch that shows
// only the matching icons. Escape in it closes it.
#pragma once

#include <QToolBar>

class QLabel;
class QLineEdit;
class QToolButton;

namespace kw {

class TIconList;
class TIconObject;
class TIconView;

class TFindBar final : public QToolBar {
    Q_OBJECT

public:
    TFindBar(TIconView& view, QWidget* parent = nullptr);

    QLineEdit* edtFind;
    QToolButton* btnFindPrevious;
    QToolButton* btnFindNext;
    QToolButton* btnOnlyMatching;
    QLabel* lblFindCount;
    QToolButton* btnFindClose;

    // Shows the bar with its text selected for typing over.
    void Open();
    // Hides it and gives the grid the focus.
    void Close();
    // Selects the next match after the current cell (direction 1) or the one before it (-1), going
    // round the list's end; with no text or no match the selection stays. Opens the bar without text.
    void FindNext(int direction);
    // The count shown anew: the list has changed or the language.
    void UpdateCount();

    // Whether the icon's caption or the name of its source file holds the text, in any case.
    static bool Matches(const TIconObject& icon, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Selects the first match from index on in the direction, the index itself included.
    void SelectFrom(int index, int direction);

    TIconView& View_;
    // The list index of the match last selected, -1 for none.
    int Current_ = -1;
};

} // namespace kw
