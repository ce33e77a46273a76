/*
 * Keeps radio buttons whose ids in the button group equal their positions in Buttons_, so one item
 * number works for both. A click arrives through the group's idClicked signal and runs OnClick
 * only when it changes Chosen_, which changes made from code update too. Replacing the items or
 * setting the columns lays the buttons out again.
 */
#include "controls/RadioGroup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

namespace kw {

TRadioGroup::TRadioGroup(QWidget* parent)
    : QGroupBox(parent), Group_(new QButtonGroup(this)), Grid_(new QGridLayout(this)) {
    Group_->setExclusive(true);
    Grid_->setContentsMargins(8, 4, 8, 4);
    Grid_->setVerticalSpacing(2);
    connect(Group_, &QButtonGroup::idClicked, this, [this](int index) { ButtonClicked(index); });
}

void TRadioGroup::ButtonClicked(int index) {
    // idClicked also comes for a click on the button already checked, so the last choice is
    // remembered to tell the two apart.
    if (index == Chosen_)
        return;
    Chosen_ = index;
    if (OnClick)
        OnClick();
}

void TRadioGroup::SetItems(const QStringList& items) {
    for (QRadioButton* button : Buttons_) {
        Group_->removeButton(button);
        delete button;
    }
    Buttons_.clear();
    for (const QString& text : items) {
        auto* button = new QRadioButton(text, this);
        // checkedId() gives this id back as the item index, and -1 when nothing is checked.
        Group_->addButton(button, static_cast<int>(Buttons_.size()));
        Buttons_.push_back(button);
    }
    Chosen_ = -1;
    Arrange();
}

QStringList TRadioGroup::Items() const {
    QStringList items;
    for (const QRadioButton* button : Buttons_)
        items << button->text();
    return items;
}

void TRadioGroup::SetItem(int index, const QString& text) {
    if (QRadioButton* button = Button(index))
        button->setText(text);
}

QString TRadioGroup::Item(int index) const {
    const QRadioButton* button = Button(index);
    return button != nullptr ? button->text() : QString();
}

QRadioButton* TRadioGroup::Button(int index) const {
    if (index < 0 || index >= ItemCount())
        return nullptr;
    return Buttons_[static_cast<size_t>(index)];
}

int TRadioGroup::ItemIndex() const {
    return Group_->checkedId();
}

void TRadioGroup::SetItemIndex(int index) {
    if (QRadioButton* button = Button(index)) {
        // setChecked does not emit idClicked, so OnClick stays silent and Chosen_ has to be set by
        // hand.
        button->setChecked(true);
        Chosen_ = index;
        return;
    }
    // An exclusive group keeps one button checked; it lets go only while not exclusive.
    Group_->setExclusive(false);
    for (QRadioButton* button : Buttons_)
        button->setChecked(false);
    Group_->setExclusive(true);
    Chosen_ = -1;
}

void TRadioGroup::SetColumns(int columns) {
    Columns_ = columns < 1 ? 1 : columns;
    Arrange();
}

void TRadioGroup::Arrange() {
    for (QRadioButton* button : Buttons_)
        Grid_->removeWidget(button);
    const int count = ItemCount();
    // Rounded up: 5 items in 2 columns give (5 + 2 - 1) / 2 = 3 rows, so items 0 to 2 fill column
    // 0 and items 3 and 4 column 1.
    const int rows = (count + Columns_ - 1) / Columns_;
    for (int i = 0; i < count; ++i)
        Grid_->addWidget(Buttons_[static_cast<size_t>(i)], rows > 0 ? i % rows : 0, rows > 0 ? i / rows : 0);
}

} // namespace kw
