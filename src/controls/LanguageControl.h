// The language chooser: a drop-down list of the language files of the language folders. Picking an
// entry loads that language at once, so every window switches while the chooser is still open.
#pragma once

#include <QComboBox>
#include <string>

namespace kw {

class TLanguageControl : public QComboBox {
    Q_OBJECT

public:
    // Lists the languages at once (the control is "loaded" with its window).
    explicit TLanguageControl(QWidget* parent = nullptr, bool sorted = true);

    // The languages, each once, shown by their own names ("Deutsch", "Русский"): sorted by them without
    // regard to case when the control is sorted, else in the order of the folders and file names.
    void ListLanguages();
    // The name the entry at the index is loaded by (its file's: "Russian").
    std::string EntryName(int index) const;
    // Selects the first entry equal to name (exact); none leaves the selection as it was. Loads nothing.
    void SelectLanguage(const std::string& name);
    // The user's pick: loads the entry unless it is the current language. A load error goes to the
    // error handler; the entry stays selected.
    void Change();

    bool Sorted() const { return Sorted_; }

private:
    bool Sorted_;
};

} // namespace kw
