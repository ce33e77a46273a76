/*
 * Searches the icon list for the typed text and moves the view's selection to a match. Typing, the
 * two buttons and Enter all end in SelectFrom, which walks the list in a circle, keeps the hit in
 * Current_ and has UpdateCount show its place among the matches. The text is also handed to the
 * view, whose options hold the state of the only-matching switch, so the bar and the view signal
 * each other when it changes. The list is asked from the view at each use and never kept here.
 */
#include "app/FindBar.h"

#include "app/IconView.h"
#include "gui/Texts.h"

#include <QAction>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <algorithm>

namespace kw {

namespace {

QToolButton* FindButton(const char* name, const char* hint, QStyle::StandardPixmap icon, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(hint);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setAutoRaise(true);
    return button;
}

} // namespace

TFindBar::TFindBar(TIconView& view, QWidget* parent) : QToolBar(parent), View_(view) {
    setObjectName("FindBar");
    setMovable(false);
    setFloatable(false);
    // Opened by its command and closed by its button, never from the window's tool bar menu.
    toggleViewAction()->setVisible(false);
    edtFind = new QLineEdit(this);
    edtFind->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    edtFind->setMaximumWidth(360);
    edtFind->setObjectName("edtFind");
    edtFind->setClearButtonEnabled(true);
    // The filter sees the field's keys before the field does, which eventFilter needs to take
    // Escape and Enter.
    edtFind->installEventFilter(this);
    btnFindPrevious = FindButton("btnFindPrevious", "Find previous (Shift+F3)", QStyle::SP_ArrowUp, this);
    btnFindNext = FindButton("btnFindNext", "Find next (F3)", QStyle::SP_ArrowDown, this);
    btnOnlyMatching =
        FindButton("btnOnlyMatching", "Show only the matching icons", QStyle::SP_FileDialogListView, this);
    btnOnlyMatching->setCheckable(true);
    // Set before toggled is connected below, so taking over the view's state does not write the
    // options back to it.
    btnOnlyMatching->setChecked(view.Options().OnlyMatching);
    lblFindCount = new QLabel(this);
    lblFindCount->setObjectName("lblFindCount");
    lblFindCount->setTextFormat(Qt::PlainText);
    btnFindClose =
        FindButton("btnFindClose", "Close the find bar (Escape)", QStyle::SP_DialogCloseButton, this);
    addWidget(edtFind);
    addWidget(btnFindPrevious);
    addWidget(btnFindNext);
    addWidget(btnOnlyMatching);
    addWidget(lblFindCount);
    // The empty widget takes up the spare width and so pushes the close button to the far end.
    auto* spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(spacer);
    addWidget(btnFindClose);

    connect(btnOnlyMatching, &QToolButton::toggled, this, [this](bool on) {
        TIconViewOptions options = View_.Options();
        options.OnlyMatching = on;
        View_.SetOptions(options);
    });
    // Options changed elsewhere reach the button here. A change that began at the button ends here
    // too: setChecked with the state it already has emits no toggled.
    connect(&View_, &TIconView::optionsChanged, this,
            [this] { btnOnlyMatching->setChecked(View_.Options().OnlyMatching); });
    connect(edtFind, &QLineEdit::textChanged, this, [this] {
        View_.SetMatchText(edtFind->text());
        // Typing finds from the icon found last, or the current icon, on.
        const int from = Current_ >= 0 ? Current_ : View_.CurrentIndex();
        // The starting icon is tested as well, so one that still matches the longer text stays
        // selected instead of being passed over. Without a current icon the -1 becomes 0, the
        // list's start.
        SelectFrom(std::max(from, 0), 1);
    });
    connect(btnFindPrevious, &QToolButton::clicked, this, [this] { FindNext(-1); });
    connect(btnFindNext, &QToolButton::clicked, this, [this] { FindNext(1); });
    connect(btnFindClose, &QToolButton::clicked, this, [this] { Close(); });
    hide();
}

// The test is the filter model's own, so the bar and the filter agree on what a match is.
bool TFindBar::Matches(const TIconObject& icon, const QString& text) {
    return TIconFilterModel::Matches(QString::fromStdString(icon.Caption()),
                                     TIconListModel::SourceNameOf(icon), text);
}

void TFindBar::Open() {
    show();
    edtFind->setFocus(Qt::ShortcutFocusReason);
    edtFind->selectAll();
    UpdateCount();
}

// The text stays in the field, so FindNext goes on stepping through its matches while the bar is
// hidden.
void TFindBar::Close() {
    hide();
    View_.setFocus(Qt::OtherFocusReason);
}

void TFindBar::FindNext(int direction) {
    if (edtFind->text().isEmpty()) {
        Open();
        return;
    }
    const int current = View_.CurrentIndex();
    // One step past the current icon, so that it is not found again at once. With none current,
    // forward starts at 0 and backward at -1, which SelectFrom wraps to the last icon.
    SelectFrom(current < 0 ? (direction > 0 ? 0 : -1) : current + direction, direction);
}

// Current_ is cleared first, so a search without a match leaves it at -1 while the view's
// selection stays untouched.
void TFindBar::SelectFrom(int index, int direction) {
    Current_ = -1;
    const TIconList* list = View_.List();
    const QString text = edtFind->text();
    // Without a list or a text the count is 0 and the loop does not run, which also keeps the
    // remainder below from dividing by zero.
    const int count = list && !text.isEmpty() ? list->Count() : 0;
    for (int n = 0; n < count; ++n) {
        // The remainder of a negative number is negative in C++, hence the added count: in a list
        // of 5, from index 0 backward, the second step gives -1, then 4. Over the whole loop each
        // index comes up once.
        const int at = ((index + direction * n) % count + count) % count;
        if (const TIconObject* icon = list->Items(at); icon && Matches(*icon, text)) {
            Current_ = at;
            View_.SelectIcon(at);
            break;
        }
    }
    UpdateCount();
}

// Goes through the whole list at each call, so the numbers fit the list as it is now.
void TFindBar::UpdateCount() {
    const TIconList* list = View_.List();
    const QString text = edtFind->text();
    if (text.isEmpty() || !list) {
        lblFindCount->clear();
        return;
    }
    int matches = 0;
    // The rank of Current_ among the matches, counted from 1: with matches at 2, 5 and 9 and
    // Current_ at 5 it is 2, shown as "2 of 3". It stays 0 when nothing was found or that icon no
    // longer matches, and then only the total is shown.
    int position = 0;
    for (int i = 0, count = list->Count(); i < count; ++i) {
        if (const TIconObject* icon = list->Items(i); icon && Matches(*icon, text)) {
            ++matches;
            if (i == Current_)
                position = matches;
        }
    }
    if (matches == 0)
        lblFindCount->setText(TranslatedText("sFindNone", "No matches"));
    else if (position == 0)
        lblFindCount->setText(CountedText("sFindMatches", matches, "%s match", "%s matches"));
    else {
        // "3 of 12": the position fills the first "%s", the count the second.
        QString shown = TranslatedText("sFindPosition", "%s of %s", QString::number(position));
        // A translation with no second placeholder is shown as it is, without the count.
        if (const qsizetype at = shown.indexOf("%s"); at >= 0)
            shown.replace(at, 2, QString::number(matches));
        lblFindCount->setText(shown);
    }
}

// Qt asks with ShortcutOverride before it runs a shortcut. Accepting that makes the key arrive as
// an ordinary KeyPress, so a window command bound to Escape or Enter does not take it.
bool TFindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edtFind &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool escape = key->key() == Qt::Key_Escape;
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (escape || enter) {
            // The keys are the bar's while it is typed in, whatever the window binds them to.
            event->accept();
            // Both events come for one stroke, so only the KeyPress acts; otherwise Enter would
            // step twice.
            if (event->type() == QEvent::KeyPress) {
                if (escape)
                    Close();
                else
                    FindNext((key->modifiers() & Qt::ShiftModifier) ? -1 : 1);
            }
            // Handled here, so the field itself gets neither key.
            return true;
        }
    }
    return QToolBar::eventFilter(watched, event);
}

} // namespace kw
