// A group box that holds its items as radio buttons, one of which is the item index, so that a language
// file reaches the items by number ("rgpFormat Item0") as it reaches the caption by name.
#pragma once

#include "gui/LangWalker.h"

#include <QGroupBox>
#include <QStringList>
#include <functional>
#include <vector>

class QButtonGroup;
class QGridLayout;
class QRadioButton;

namespace kw {

class TRadioGroup : public QGroupBox, public TTranslatedControl {
    Q_OBJECT

public:
    explicit TRadioGroup(QWidget* parent = nullptr);

    // Replaces every item; the item index becomes -1.
    void SetItems(const QStringList& items);
    QStringList Items() const;
    bool HasItems() const override { return true; }
    int ItemCount() const override { return static_cast<int>(Buttons_.size()); }
    // Changes the text of an existing item; an index out of range changes nothing.
    void SetItem(int index, const QString& text) override;
    QString Item(int index) const;
    QRadioButton* Button(int index) const;

    // -1 when no item is chosen.
    int ItemIndex() const;
    // Chooses the item without running OnClick; an index out of range chooses none.
    void SetItemIndex(int index);

    // Items run top to bottom, then into the next column.
    void SetColumns(int columns);
    int Columns() const { return Columns_; }

    // Runs when the user chooses another item; a click on the item already chosen runs nothing.
    std::function<void()> OnClick;

private:
    void Arrange();
    void ButtonClicked(int index);

    QButtonGroup* Group_;
    QGridLayout* Grid_;
    std::vector<QRadioButton*> Buttons_;
    int Columns_ = 1;
    // The item chosen when OnClick last ran or the index was last set.
    int Chosen_ = -1;
};

} // namespace kw
