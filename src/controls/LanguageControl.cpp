/*
 * Fills a combo box with the available languages and loads the one the user picks. Each item shows
 * the language's own name and carries its file's name as item data; selecting and loading go by
 * that data, so the shown text can be sorted or translated freely.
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
    // activated comes only from a user's choice, so setCurrentIndex in SelectLanguage loads
    // nothing.
    connect(this, &QComboBox::activated, this, [this](int) { Change(); });
    ListLanguages();
    if (LanguageLoaded())
        SelectLanguage(CurrentLanguage());
}

void TLanguageControl::ListLanguages() {
    clear();
    // English.mlg and English.old.mlg, or one file in two folders, are one language; each is shown by
    // the name it gives itself and loaded by its file's.
    std::vector<TLanguageEntry> entries = ListLanguageEntries();
    if (Sorted_) {
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Stable, so names that compare equal keep the order they were listed in.
        std::stable_sort(
            entries.begin(), entries.end(), [&](const TLanguageEntry& a, const TLanguageEntry& b) {
                return collator.compare(QString::fromStdString(a.Shown), QString::fromStdString(b.Shown)) < 0;
            });
    }
    for (const TLanguageEntry& entry : entries)
        addItem(QString::fromStdString(entry.Shown), QString::fromStdString(entry.Name));
    // A combo box selects the first item added to it when empty; this undoes that.
    setCurrentIndex(-1);
}

std::string TLanguageControl::EntryName(int index) const {
    return itemData(index).toString().toStdString();
}

void TLanguageControl::SelectLanguage(const std::string& name) {
    std::vector<std::string> entries;
    for (int i = 0; i < count(); ++i)
        entries.push_back(EntryName(i));
    // The qualifier is needed: the member of the same name hides the free function.
    if (const auto index = kw::SelectLanguage(entries, name))
        setCurrentIndex(static_cast<int>(*index));
}

void TLanguageControl::Change() {
    if (currentIndex() < 0)
        return;
    const std::string entry = EntryName(currentIndex());
    Guarded(window(), [&] { PickLanguage(entry); });
}

} // namespace kw
