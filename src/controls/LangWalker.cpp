/*
 * Presents a window's widgets to the language file loader as plain components. Each run collects
 * the named widgets depth first, wraps each in an adapter and hangs all of them directly under one
 * root for the window, whatever their nesting. The adapters convert between std::string and
 * QString and pick the widget property that counts as the text. They hold references to live
 * widgets, so a tree is built for one call and dropped at its end.
 */
#include "controls/LangWalker.h"

#include "controls/FileLabel.h"
#include "controls/RadioGroup.h"
#include "lang/Multilingual.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>
#include <memory>

namespace kw {

namespace {

// "A\r\nB\r\n" becomes "A\nB". Every trailing newline goes, not just one; a lone "\r" stays.
QString FromFileText(const std::string& text) {
    QString out = QString::fromStdString(text);
    out.replace("\r\n", "\n");
    while (out.endsWith('\n'))
        out.chop(1);
    return out;
}

// The tab widget and index of a widget that is one of its pages.
QTabWidget* TabOf(const QWidget& page, int& index) {
    // QTabWidget keeps its pages in an inner QStackedWidget, so the tab widget is the page's
    // grandparent, not its parent. Any other widget gives null and an index of -1.
    auto* stack = qobject_cast<QStackedWidget*>(page.parentWidget());
    auto* tabs = stack != nullptr ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    index = tabs != nullptr ? tabs->indexOf(&page) : -1;
    return index >= 0 ? tabs : nullptr;
}

class TWidgetComponent final : public TLangComponent {
public:
    TWidgetComponent(QWidget& widget, bool isForm) : Widget_(widget), IsForm_(isForm) {}

    std::string Name() const override { return Widget_.objectName().toStdString(); }
    unsigned Kinds() const override {
        unsigned kinds = lkControl;
        if (IsForm_)
            kinds |= lkForm;
        if (qobject_cast<const TRadioGroup*>(&Widget_) != nullptr)
            kinds |= lkRadioGroup;
        return kinds;
    }

    std::string Text() const override { return GetText().toStdString(); }
    void SetText(const std::string& text) override { PutText(FromFileText(text)); }
    std::string Hint() const override { return Widget_.toolTip().toStdString(); }
    void SetHint(const std::string& hint) override { Widget_.setToolTip(FromFileText(hint)); }

    int ItemCount() const override {
        const auto* group = qobject_cast<const TRadioGroup*>(&Widget_);
        return group != nullptr ? group->ItemCount() : 0;
    }
    void SetItem(int index, const std::string& text) override {
        if (auto* group = qobject_cast<TRadioGroup*>(&Widget_))
            group->SetItem(index, FromFileText(text));
    }

    // The pointers are borrowed: they hold while this component lives and its Owned_ list stays
    // unchanged.
    std::vector<TLangComponent*> Owned() const override {
        std::vector<TLangComponent*> owned;
        for (const auto& component : Owned_)
            owned.push_back(component.get());
        return owned;
    }
    std::vector<std::unique_ptr<TWidgetComponent>> Owned_;

private:
    // The order of tests decides: a page of a tab widget answers with its tab text even when it is
    // itself a group box or label. PutText tests in the same order and so reaches the same
    // property, save for the TFileLabel it leaves alone.
    QString GetText() const {
        if (IsForm_)
            return Widget_.windowTitle();
        int index = -1;
        if (QTabWidget* tabs = TabOf(Widget_, index))
            return tabs->tabText(index);
        if (const auto* box = qobject_cast<const QGroupBox*>(&Widget_))
            return box->title();
        if (const auto* button = qobject_cast<const QAbstractButton*>(&Widget_))
            return button->text();
        if (const auto* label = qobject_cast<const QLabel*>(&Widget_))
            return label->text();
        if (const auto* edit = qobject_cast<const QLineEdit*>(&Widget_))
            return edit->text();
        return {};
    }
    void PutText(const QString& text) {
        int index = -1;
        if (IsForm_)
            Widget_.setWindowTitle(text);
        else if (QTabWidget* tabs = TabOf(Widget_, index))
            tabs->setTabText(index, text);
        else if (auto* box = qobject_cast<QGroupBox*>(&Widget_))
            box->setTitle(text);
        else if (auto* button = qobject_cast<QAbstractButton*>(&Widget_))
            button->setText(text);
        else if (qobject_cast<TFileLabel*>(&Widget_) != nullptr)
            return; // its caption is always made from its file name
        else if (auto* label = qobject_cast<QLabel*>(&Widget_))
            label->setText(text);
        else if (auto* edit = qobject_cast<QLineEdit*>(&Widget_))
            edit->setText(text);
    }

    QWidget& Widget_;
    bool IsForm_;
};

bool IsComponent(const QWidget& widget) {
    const QString name = widget.objectName();
    return !name.isEmpty() && !name.startsWith("qt_");
}

// Every named widget below parent, each before the widgets inside it; other windows are not entered.
void CollectNamed(QWidget& parent, std::vector<QWidget*>& out) {
    for (QObject* child : parent.children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget == nullptr || widget->isWindow())
            continue;
        // An unnamed widget is left out but still searched, so a named button in an unnamed panel
        // is found.
        if (IsComponent(*widget))
            out.push_back(widget);
        // A radio group's buttons are reached by number through SetItem, so the walk stops at the
        // group.
        if (qobject_cast<TRadioGroup*>(widget) == nullptr)
            CollectNamed(*widget, out);
    }
}

// A form holding a named panel with a named button inside gives a root owning both, panel first;
// only the root's Owned_ is filled.
std::unique_ptr<TWidgetComponent> BuildTree(QWidget& form) {
    auto root = std::make_unique<TWidgetComponent>(form, true);
    std::vector<QWidget*> named;
    CollectNamed(form, named);
    for (QWidget* widget : named)
        root->Owned_.push_back(std::make_unique<TWidgetComponent>(*widget, false));
    return root;
}

} // namespace

void TFormTranslator::Translate() {
    if (!LanguageLoaded())
        return;
    // The tree is made anew each time, so widgets made since the last language are reached too.
    const auto root = BuildTree(Form_);
    TMLGFileLoader(*root).Translate();
}

// Uses the same BuildTree as Translate, so the two agree on the order; it works with no language
// loaded.
QStringList TFormTranslator::ComponentNames() const {
    const auto root = BuildTree(Form_);
    QStringList names{QString::fromStdString(root->Name())};
    for (const TLangComponent* owned : root->Owned())
        names << QString::fromStdString(owned->Name());
    return names;
}

} // namespace kw
