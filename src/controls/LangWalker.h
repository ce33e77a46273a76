// The translator over Qt widgets: a window and every named widget inside it, in the order they were
// made, seen as the translator's components (the window a form, a TRadioGroup a radio group with its
// items, the pages of a tab widget by their tab texts). Widgets without a name, and Qt's own inner
// widgets ("qt_..."), are not components. Multi-line texts arrive with "\r\n" line ends and leave
// with "\n" and no final line end.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace kw {

// The translator of one window (its MLGProcessor): reads the section named after the window.
class TFormTranslator {
public:
    explicit TFormTranslator(QWidget& form) : Form_(form) {}

    // After the window's widgets are made; nothing while no language is loaded.
    void Loaded() { Translate(); }
    void Translate();

    // The names of the components in the order the translator visits them, the window first.
    QStringList ComponentNames() const;

private:
    QWidget& Form_;
};

} // namespace kw
