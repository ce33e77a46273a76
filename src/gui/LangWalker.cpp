#include "gui/LangWalker.h"

#include "lang/Multilingual.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

namespace kw {

namespace {

std::string ToUtf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// A text of the language file as a widget shows it: plain line breaks, none at the end.
QString FromFileText(const std::string& text) {
    QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // Line breaks are converted first, so that a closing one is found as a plain newline too:
    // "Open\r\nfile\r\n" becomes "Open\nfile".
    shown.replace("\r\n", "\n");
    while (shown.endsWith('\n'))
        shown.chop(1);
    return shown;
}

bool IsQtOwn(const QObject& object) {
    const QString name = object.objectName();
    return name.startsWith("qt_") || name.startsWith("_q_");
}

// Qt's own parts are passed by with all they hold (a tab bar's scroll buttons), but for the stack of a
// tab widget's pages, which are the window's.
bool IsPageStack(const QObject& object) {
    return qobject_cast<const QStackedWidget*>(&object) && qobject_cast<const QTabWidget*>(object.parent());
}

// The tab widget whose page the widget is, with the page's index.
QTabWidget* TabOf(const QWidget& widget, int& index) {
    // A QTabWidget keeps its pages in a stacked widget of its own, so the tab widget is the page's
    // grandparent. For other widgets the result is null and index is -1.
    const auto* stack = qobject_cast<const QStackedWidget*>(widget.parent());
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parent()) : nullptr;
    index = tabs ? tabs->indexOf(const_cast<QWidget*>(&widget)) : -1;
    return index >= 0 ? tabs : nullptr;
}

// The buttons of a plain group box that holds radio buttons, in the order they were made.
std::vector<QRadioButton*> RadioButtonsOf(QObject* object) {
    // findChildren searches all levels, so buttons inside nested containers count as well.
    std::vector<QRadioButton*> items;
    if (object != nullptr && qobject_cast<QGroupBox*>(object) != nullptr)
        for (QRadioButton* button : object->findChildren<QRadioButton*>())
            items.push_back(button);
    return items;
}

} // namespace

// The lkForm flag marks the window itself. KindsOf does not give it, so the walkers made for
// components take no window title and own nothing.
TLangWalker::TLangWalker(QWidget& window) : Object_(&window), Kinds_(lkForm | lkControl) {}

TLangWalker::TLangWalker(QObject& object, unsigned kinds) : Object_(&object), Kinds_(kinds) {}

unsigned TLangWalker::KindsOf(const QObject& object) {
    if (const auto* action = qobject_cast<const QAction*>(&object))
        return qobject_cast<const QMenu*>(action->parent()) ? lkMenuItem : lkAction;
    // A menu bar is the window's main menu: its items are its menus' titles, their items its sub-items.
    if (qobject_cast<const QMenu*>(&object) || qobject_cast<const QMenuBar*>(&object))
        return lkMenu;
    if (const auto* widget = qobject_cast<const QWidget*>(&object)) {
        unsigned kinds = lkControl;
        const auto* ours = dynamic_cast<const TTranslatedControl*>(widget);
        if ((ours != nullptr && ours->HasItems()) ||
            (qobject_cast<const QGroupBox*>(widget) && widget->findChild<QRadioButton*>()))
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
    if ((Kinds_ & lkForm) != 0)
        return ToUtf8(static_cast<QWidget*>(o)->windowTitle());
    // Comes before the tests by class, because a tab page may itself be a group box, and then the
    // tab's caption is the one meant.
    if (auto* widget = qobject_cast<QWidget*>(o)) {
        int index = -1;
        if (const QTabWidget* tabs = TabOf(*widget, index))
            return ToUtf8(tabs->tabText(index));
    }
    if (const auto* group = qobject_cast<QGroupBox*>(o))
        return ToUtf8(group->title());
    if (const auto* button = qobject_cast<QAbstractButton*>(o))
        return ToUtf8(button->text());
    if (const auto* label = qobject_cast<QLabel*>(o))
        return ToUtf8(label->text());
    if (const auto* edit = qobject_cast<QLineEdit*>(o))
        return ToUtf8(edit->text());
    if (const auto* combo = qobject_cast<QComboBox*>(o))
        return ToUtf8(combo->currentText());
    return {};
}

void TLangWalker::SetText(const std::string& text) {
    QObject* o = Object_;
    if (o == nullptr)
        return;
    const QString shown = FromFileText(text);
    if (auto* action = qobject_cast<QAction*>(o)) {
        // The same caption again would still count as a change, and give linked items the action's.
        if (action->text() != shown)
            action->setText(shown);
        return;
    }
    if ((Kinds_ & lkForm) != 0) {
        static_cast<QWidget*>(o)->setWindowTitle(shown);
        return;
    }
    // The tests keep the order of Text, so that both reach the same caption. A combo box takes the
    // text only when it is editable, while Text reads the current entry of either sort.
    int index = -1;
    if (QTabWidget* tabs = qobject_cast<QWidget*>(o) ? TabOf(*static_cast<QWidget*>(o), index) : nullptr)
        tabs->setTabText(index, shown);
    else if (auto* group = qobject_cast<QGroupBox*>(o))
        group->setTitle(shown);
    else if (auto* button = qobject_cast<QAbstractButton*>(o))
        button->setText(shown);
    else if (const auto* ours = dynamic_cast<const TTranslatedControl*>(o); ours && !ours->TakesCaption())
        return; // its caption is made from its data
    else if (auto* label = qobject_cast<QLabel*>(o))
        label->setText(shown);
    else if (auto* edit = qobject_cast<QLineEdit*>(o))
        edit->setText(shown);
    else if (auto* combo = qobject_cast<QComboBox*>(o); combo && combo->isEditable())
        combo->setEditText(shown);
}

std::string TLangWalker::Hint() const {
    QObject* o = Object_;
    // qobject_cast of a null pointer gives null, so without an object the hint is empty.
    if (const auto* action = qobject_cast<QAction*>(o))
        return ToUtf8(action->toolTip());
    if (const auto* widget = qobject_cast<QWidget*>(o))
        return ToUtf8(widget->toolTip());
    return {};
}

void TLangWalker::SetHint(const std::string& hint) {
    QObject* o = Object_;
    const QString shown = FromFileText(hint);
    if (auto* action = qobject_cast<QAction*>(o)) {
        // An action without a tool tip of its own reports one made from its text. An equal hint is
        // not stored, so the tip goes on following the text.
        if (action->toolTip() != shown)
            action->setToolTip(shown);
    } else if (auto* widget = qobject_cast<QWidget*>(o)) {
        widget->setToolTip(shown);
    }
}

void TLangWalker::SetCharset(int charset) {
    // Texts arrive decoded already; the charset is kept for whoever draws in the language's script.
    if (Object_)
        Object_->setProperty("charset", charset);
}

// Items of a class of ours take precedence over radio buttons, as in SetItem, so that the count
// and the indexes refer to the same items.
int TLangWalker::ItemCount() const {
    if ((Kinds_ & lkRadioGroup) == 0)
        return 0;
    if (const auto* group = dynamic_cast<const TTranslatedControl*>(Object_.data());
        group && group->HasItems())
        return group->ItemCount();
    return static_cast<int>(RadioButtonsOf(Object_.data()).size());
}

void TLangWalker::SetItem(int index, const std::string& text) {
    if ((Kinds_ & lkRadioGroup) == 0)
        return;
    if (auto* group = dynamic_cast<TTranslatedControl*>(Object_.data()); group && group->HasItems()) {
        group->SetItem(index, FromFileText(text));
        return;
    }
    const auto items = RadioButtonsOf(Object_.data());
    // An index beyond the buttons changes nothing: with three buttons, 0 to 2 are set and 3 is
    // passed over.
    if (index >= 0 && static_cast<size_t>(index) < items.size())
        items[static_cast<size_t>(index)]->setText(FromFileText(text));
}

// Walks the object tree depth first, so a container comes before what it holds. An object without
// a name or kind is not listed, but its children are still searched.
void TLangWalker::Collect(QObject& parent, std::vector<TLangComponent*>& into) const {
    for (QObject* child : parent.children()) {
        if (IsQtOwn(*child) && !IsPageStack(*child))
            continue;
        const unsigned kinds = KindsOf(*child);
        // A window of its own translates itself; a menu is a pop-up window but the form's own.
        if (const auto* widget = qobject_cast<QWidget*>(child);
            widget && widget->isWindow() && (kinds & lkMenu) == 0)
            continue;
        if ((kinds & lkMenuItem) != 0)
            continue; // reached through its menu
        // The name is tested again because a tab widget's page stack gets this far: it is searched
        // for pages but not listed itself.
        if (kinds != 0 && !child->objectName().isEmpty() && !IsQtOwn(*child)) {
            Made_.push_back(std::unique_ptr<TLangWalker>(new TLangWalker(*child, kinds)));
            // The vector may move its unique_ptrs as it grows, but the walkers stay where they
            // are, so the plain pointers remain good.
            into.push_back(Made_.back().get());
        }
        // A menu's items come through SubItems; a radio group class of ours holds only its items.
        const auto* ours = dynamic_cast<const TTranslatedControl*>(child);
        if ((kinds & lkMenu) == 0 && (ours == nullptr || !ours->HasItems()))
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

std::vector<TLangComponent*> TLangWalker::SubItems() const {
    std::vector<TLangComponent*> items;
    const QWidget* menu = qobject_cast<QMenu*>(Object_.data());
    if (menu == nullptr)
        menu = qobject_cast<QMenuBar*>(Object_.data());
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

void TFormTranslator::Translate() {
    // Without a language the window keeps the texts it has.
    if (!LanguageLoaded())
        return;
    // The form walker owns the walkers the loader works with, so it must outlive the loader.
    TLangWalker form(Form_);
    TMLGFileLoader(form).Translate();
}

// The window's own name comes first. SubItems is not asked, so actions whose parent is a menu are
// left out.
QStringList TFormTranslator::ComponentNames() const {
    TLangWalker form(Form_);
    QStringList names{QString::fromStdString(form.Name())};
    for (const TLangComponent* owned : form.Owned())
        names << QString::fromStdString(owned->Name());
    return names;
}

} // namespace kw
