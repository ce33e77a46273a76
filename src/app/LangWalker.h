// The translator's view of a Qt window: the window as the form, and every named widget, action and menu
// it holds as a component the form owns, in the order they were made. A widget that is a window of its
// own (a dialog) is another form and is not walked; objects without a name, and Qt's own ("qt_..."),
// are passed through to what they hold.
#pragma once

#include "lang/LangComponent.h"
#include "lang/Multilingual.h"

#include <QPointer>
#include <memory>
#include <vector>

class QObject;
class QWidget;

namespace kw {

// One object of a window as a component. Texts go through UTF-8. A QGroupBox that holds radio buttons
// is a radio group whose items are those buttons in order; a QMenu is a menu whose items are its
// named actions, a sub-menu's items being those of the action's menu.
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
    std::vector<QWidget*> RadioItems() const;

    QPointer<QObject> Object_;
    unsigned Kinds_;
    // The components handed out, alive as long as this one.
    mutable std::vector<std::unique_ptr<TLangWalker>> Made_;
};

// The translator of one window (its MLGProcessor): applies the loaded language to the window.
class TWindowTranslator {
public:
    explicit TWindowTranslator(QWidget& window) : Window_(window) {}
    // Walks the window afresh, so that parts made since the last time are translated too.
    void Translate();

private:
    QWidget& Window_;
};

} // namespace kw
