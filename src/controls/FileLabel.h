// A label of fixed width that shows a file path and, when the path is too wide, puts "..." in place of
// middle folders so that the head (a drive such as "C:") and the file name stay. The whole path is its
// tooltip. The caption is always made from FileName; callers set FileName only.
#pragma once

#include "gui/LangWalker.h"

#include <QLabel>
#include <QStringList>

namespace kw {

// drFromLeft keeps the folders nearest the file, drFromRight those nearest the head.
enum class TDirection { drFromLeft, drFromRight };

class TFileLabel : public QLabel, public TTranslatedControl {
    Q_OBJECT

public:
    explicit TFileLabel(QWidget* parent = nullptr);

    const QString& FileName() const { return FileName_; }
    // A different text (compared exactly) re-splits and re-fits; it also becomes the tooltip.
    void SetFileName(const QString& fileName);
    TDirection Direction() const { return Direction_; }
    void SetDirection(TDirection direction);
    // Between path parts; may be longer than one character. "/" here, where paths use it.
    const QString& Separator() const { return Separator_; }
    void SetSeparator(const QString& separator);

    const QStringList& Parts() const { return FParts_; }
    bool HasDrive() const { return FHasDrive_; }

    // FileName split at every Separator, empty parts kept.
    void SplitFileName();
    // The caption for the label's width, measured in its font.
    void UpdateCaption();

    bool TakesCaption() const override { return false; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString FileName_;
    TDirection Direction_ = TDirection::drFromLeft;
    QString Separator_ = "/";
    QStringList FParts_{QString()};
    bool FHasDrive_ = false;
};

} // namespace kw
