/*
 * Presents a window and the named widgets, menus and actions in it as components whose texts and
 * hints a translation loader can read and replace. Translate wraps the window as the form and
 * hands it to the loader; Owned lists the components inside the form, and SubItems the entries of
 * a menu. What Text and SetText touch depends on the kinds given at construction and on the
 * widget's class, and both test in the same order, so that what is written is what was read.
 * Walkers handed out stay owned by the walker that made them.
 */
#include "app/LangWalker.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

namespace kw {

namespace {

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToUtf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// Lines of a text given line by line end in CR LF; a label shows them with plain line breaks.
QString DisplayedLines(const std::string& text) {
    // Only one closing break is cut: "One\r\nTwo\r\n" becomes "One\nTwo", while an empty line at
    // the end leaves one break.
    QString shown = FromUtf8(text);
    shown.replace("\r\n", "\n");
    if (shown.endsWith('\n'))
        shown.chop(1);
    return shown;
}

bool IsQtOwn(const QObject& object) {
    return object.objectName().startsWith("qt_");
}

// The tab widget whose page the widget is, with the page's index.
QTabWidget* TabOf(const QWidget& widget, int& index) {
    // A QTabWidget keeps its pages in an inner QStackedWidget, so it is the page's grandparent. A
    // page of a stack that stands alone gives null and index -1.
    const auto* stack = qobject_cast<const QStackedWidget*>(widget.parent());
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parent()) : nullptr;
    index = tabs ? tabs->indexOf(const_cast<QWidget*>(&widget)) : -1;
    return index >= 0 ? tabs : nullptr;
}

} // namespace

TLangWalker::TLangWalker(QWidget& window) : Object_(&window), Kinds_(lkForm | lkControl) {}

TLangWalker::TLangWalker(QObject& object, unsigned kinds) : Object_(&object), Kinds_(kinds) {}

// QMenu is itself a QWidget, so it has to be tested before the widgets. An action counts as a menu
// item only when a menu is its parent; one that the window owns is an action even if a menu shows
// it. The result 0 means there is nothing to translate in the object itself.
unsigned TLangWalker::KindsOf(const QObject& object) {
    if (const auto* action = qobject_cast<const QAction*>(&object))
        return qobject_cast<const QMenu*>(action->parent()) ? lkMenuItem : lkAction;
    if (qobject_cast<const QMenu*>(&object))
        return lkMenu;
    if (const auto* widget = qobject_cast<const QWidget*>(&object)) {
        unsigned kinds = lkControl;
        // One radio button at any depth is enough to make the box a radio group.
        if (qobject_cast<const QGroupBox*>(widget) && widget->findChild<QRadioButton*>())
            kinds |= lkRadioGroup;
        return kinds;
    }
    return 0;
}

std::string TLangWalker::Name() const {
    return Object_ ? ToUtf8(Object_->objectName()) : std::string();
}

std::string TLangWalker::Text() const {
    QObject* o = Object_;
    if (o == nullptr)
        return {};
    if (const auto* action = qobject_cast<QAction*>(o))
        return ToUtf8(action->text());
    // Comes before the class tests, so that a window gives its title whatever widget class it
    // derives from. The cast holds because lkForm is set only by the constructor that takes a
    // QWidget.
    if ((Kinds_ & lkForm) != 0)
        return ToUtf8(static_cast<QWidget*>(o)->windowTitle());
    if (const auto* label = qobject_cast<QLabel*>(o))
        return ToUtf8(label->text());
    if (const auto* button = qobject_cast<QAbstractButton*>(o))
        return ToUtf8(button->text());
    if (const auto* edit = qobject_cast<QLineEdit*>(o))
        return ToUtf8(edit->text());
    if (const auto* combo = qobject_cast<QComboBox*>(o))
        return ToUtf8(combo->currentText());
    if (const auto* group = qobject_cast<QGroupBox*>(o))
        return ToUtf8(group->title());
    // The tab's caption is asked for last: a page that is, for example, a group box gives its own
    // title instead.
    if (auto* widget = qobject_cast<QWidget*>(o)) {
        int index = -1;
        if (const QTabWidget* tabs = TabOf(*widget, index))
            return ToUtf8(tabs->tabText(index));
    }
    return {};
}

void TLangWalker::SetText(const std::string& text) {
    QObject* o = Object_;
    // An equal text is not set again, because QLineEdit::setText would move the cursor and clear
    // the undo history even then.
    if (o == nullptr || text == Text())
        return;
    if (auto* action = qobject_cast<QAction*>(o)) {
        action->setText(FromUtf8(text));
    } else if ((Kinds_ & lkForm) != 0) {
        static_cast<QWidget*>(o)->setWindowTitle(FromUtf8(text));
    } else if (auto* label = qobject_cast<QLabel*>(o)) {
        label->setText(DisplayedLines(text));
    } else if (auto* button = qobject_cast<QAbstractButton*>(o)) {
        button->setText(FromUtf8(text));
    } else if (auto* edit = qobject_cast<QLineEdit*>(o)) {
        edit->setText(FromUtf8(text));
    } else if (auto* combo = qobject_cast<QComboBox*>(o)) {
        // The text of a fixed combo box is one of its choices and is left alone.
        if (combo->isEditable())
            combo->setEditText(FromUtf8(text));
    } else if (auto* group = qobject_cast<QGroupBox*>(o)) {
        group->setTitle(FromUtf8(text));
    } else if (auto* widget = qobject_cast<QWidget*>(o)) {
        int index = -1;
        if (QTabWidget* tabs = TabOf(*widget, index))
            tabs->setTabText(index, FromUtf8(text));
    }
}

// An action without a tooltip of its own answers with one made from its text, so an empty result
// is not to be expected there.
std::string TLangWalker::Hint() const {
    QObject* o = Object_;
    if (const auto* action = qobject_cast<QAction*>(o))
        return ToUtf8(action->toolTip());
    if (const auto* widget = qobject_cast<QWidget*>(o))
        return ToUtf8(widget->toolTip());
    return {};
}

void TLangWalker::SetHint(const std::string& hint) {
    QObject* o = Object_;
    if (o == nullptr || hint == Hint())
        return;
    if (auto* action = qobject_cast<QAction*>(o))
        action->setToolTip(FromUtf8(hint));
    else if (auto* widget = qobject_cast<QWidget*>(o))
        widget->setToolTip(FromUtf8(hint));
}

void TLangWalker::SetCharset(int charset) {
    // Texts arrive decoded already; the charset is kept for whoever draws in the language's script.
    if (Object_)
        Object_->setProperty("charset", charset);
}

// The place in this list is the index that SetItem takes, so adding or reordering radio buttons
// shifts which text goes to which button.
std::vector<QWidget*> TLangWalker::RadioItems() const {
    std::vector<QWidget*> items;
    if ((Kinds_ & lkRadioGroup) != 0 && Object_)
        for (QRadioButton* button : Object_->findChildren<QRadioButton*>())
            items.push_back(button);
    return items;
}

int TLangWalker::ItemCount() const {
    return static_cast<int>(RadioItems().size());
}

// An index outside the buttons found is ignored, as is any index when the object is no radio
// group.
void TLangWalker::SetItem(int index, const std::string& text) {
    const auto items = RadioItems();
    if (index >= 0 && static_cast<size_t>(index) < items.size())
        static_cast<QAbstractButton*>(items[static_cast<size_t>(index)])->setText(FromUtf8(text));
}

// Goes down through the children depth first, so a component comes before those inside it. A menu
// is listed but not entered, as its entries come from SubItems.
void TLangWalker::Collect(QObject& parent, std::vector<TLangComponent*>& into) const {
    for (QObject* child : parent.children()) {
        if (IsQtOwn(*child))
            continue;
        const unsigned kinds = KindsOf(*child);
        // A window of its own translates itself; a menu is a pop-up window but the form's own.
        if (const auto* widget = qobject_cast<QWidget*>(child);
            widget && widget->isWindow() && (kinds & lkMenu) == 0)
            continue;
        if ((kinds & lkMenuItem) != 0)
            continue; // reached through its menu
        // An unnamed widget or a layout is not listed, but the search still goes on into it.
        if (kinds != 0 && !child->objectName().isEmpty()) {
            // Made_ holds the walkers by pointer, so the addresses given out stay valid while it
            // grows.
            Made_.push_back(std::unique_ptr<TLangWalker>(new TLangWalker(*child, kinds)));
            into.push_back(Made_.back().get());
        }
        if ((kinds & lkMenu) == 0)
            Collect(*child, into);
    }
}

std::vector<TLangComponent*> TLangWalker::Owned() const {
    std::vector<TLangComponent*> owned;
    // The form owns every component in it; the components themselves own none.
    if ((Kinds_ & lkForm) != 0 && Object_)
        Collect(*Object_, owned);
    return owned;
}

// Gives one level only, of the menu itself or of the submenu an action opens; deeper levels come
// from calling SubItems on the results. Anything else gives an empty list.
std::vector<TLangComponent*> TLangWalker::SubItems() const {
    std::vector<TLangComponent*> items;
    const QMenu* menu = qobject_cast<QMenu*>(Object_.data());
    if (menu == nullptr)
        if (const auto* action = qobject_cast<QAction*>(Object_.data()))
            menu = action->menu();
    if (menu == nullptr)
        return items;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || action->objectName().isEmpty())
            continue;
        Made_.push_back(std::unique_ptr<TLangWalker>(new TLangWalker(*action, lkMenuItem)));
        items.push_back(Made_.back().get());
    }
    return items;
}

void TWindowTranslator::Translate() {
    TLangWalker form(Window_);
    // Declared after the form, so the loader is destroyed first and the form with all the walkers
    // it made lasts through the translation.
    TMLGFileLoader loader(form);
    loader.Translate();
}

} // namespace kw
