/*
 * Keeps a combo box filled with language names and turns a user's pick into a guarded load. The
 * constructor lists the names first and then marks the current language, as selecting searches the
 * entries already in the box. Selecting from code loads nothing, since the signal tied to Change
 * comes only from a user's activation.
 */
#include "controls/LanguageControl.h"

#include "gui/ErrorHandler.h"
#include "lang/LanguageList.h"
#include "lang/Multilingual.h"

#include <QCollator>
#include <algorithm>

namespace kw {

TLanguageControl::TLanguageControl(QWidget* parent, bool sorted) : QComboBox(parent), Sorted_(sorted) {
    setEditable(false);
    connect(this, &QComboBox::activated, this, [this](int) { Change(); });
    ListLanguages();
    if (LanguageLoaded())
        SelectLanguage(CurrentLanguage());
}

void TLanguageControl::ListLanguages() {
    clear();
    QStringList names;
    for (const std::string& name : kw::ListLanguages()) {
        const QString entry = QString::fromStdString(name);
        // English.mlg and English.old.mlg, or one file in two folders, are one language.
        if (!names.contains(entry))
            names << entry;
    }
    if (Sorted_) {
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::stable_sort(names.begin(), names.end(),
                         [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    }
    addItems(names);
    // Adding to an empty combo box selects its first entry; -1 undoes that so no language looks
    // chosen.
    setCurrentIndex(-1);
}

void TLanguageControl::SelectLanguage(const std::string& name) {
    std::vector<std::string> entries;
    for (int i = 0; i < count(); ++i)
        entries.push_back(itemText(i).toStdString());
    // The member function hides the free one of the same name, hence the kw:: prefix.
    if (const auto index = kw::SelectLanguage(entries, name))
        setCurrentIndex(static_cast<int>(*index));
}

void TLanguageControl::Change() {
    if (currentIndex() < 0)
        return;
    const std::string entry = currentText().toStdString();
    Guarded(window(), [&] { PickLanguage(entry); });
}

} // namespace kw
