// The translator's view of a Qt window: the window as the form, and every named widget, tab page,
// radio group, action and menu it holds as a component the form owns, in the order they were made. A
// widget that is a window of its own (a dialog) is another form and is not walked; objects without a
// name are not components, but what they hold is walked; Qt's own ("qt_...", "_q_...") are passed by
// with what they hold, but for the stack that holds a tab widget's pages. Texts from
// a language file arrive with "\r\n" line ends and are shown with "\n" and no final line end.
#pragma once

#include "lang/LangComponent.h"

#include <QPointer>
#include <QStringList>
#include <memory>
#include <vector>

class QObject;
class QWidget;

namespace kw {

// How a control of ours meets the translator, beyond what its Qt class says.
class TTranslatedControl {
public:
    virtual ~TTranslatedControl() = default;
    // A control with numbered items ("rgpFormat Item0") is a radio group; its children are only these.
    virtual bool HasItems() const { return false; }
    virtual int ItemCount() const { return 0; }
    // An index out of range changes nothing.
    virtual void SetItem(int /*index*/, const QString& /*text*/) {}
    // False for a control whose caption is made from its data, never from a language file.
    virtual bool TakesCaption() const { return true; }
};

// One object of a window as a component. A TTranslatedControl with items (TRadioGroup) or a QGroupBox that
// holds radio buttons, is a radio group whose items are its buttons in order; a tab page's text is its tab's;
// a control that takes no caption (TFileLabel) keeps its own; a QMenu is a menu whose items are its named
// actions, a sub-menu's items being those of the action's menu.
class TLangWalker final : public TLangComponent {
public:
    // The window as a form: Owned() lists every component in it.
    explicit TLangWalker(QWidget& window);

    std::string Name() const override;
    unsigned Kinds() const override { return Kinds_; }
    std::string Text() const override;
    void SetText(const std::string& text) override;
    std::string Hint() const override;
    void SetHint(const std::string& hint) override;
    void SetCharset(int charset) override;
    int ItemCount() const override;
    void SetItem(int index, const std::string& text) override;
    std::vector<TLangComponent*> Owned() const override;
    std::vector<TLangComponent*> SubItems() const override;

    // What a named object is to the translator; 0 for objects it leaves alone.
    static unsigned KindsOf(const QObject& object);

private:
    TLangWalker(QObject& object, unsigned kinds);
    void Collect(QObject& parent, std::vector<TLangComponent*>& into) const;

    QPointer<QObject> Object_;
    unsigned Kinds_;
    // The components handed out, alive as long as this one.
    mutable std::vector<std::unique_ptr<TLangWalker>> Made_;
};

// The translator of one window (its MLGProcessor): applies the loaded language to the window, reading
// the section named after it. Nothing happens while no language is loaded.
class TFormTranslator {
public:
    explicit TFormTranslator(QWidget& form) : Form_(form) {}

    // After the window's parts are made.
    void Loaded() { Translate(); }
    // Walks the window afresh, so that parts made since the last time are translated too.
    void Translate();

    // The names of the components in the order the translator visits them, the window first.
    QStringList ComponentNames() const;

private:
    QWidget& Form_;
};

} // namespace kw
