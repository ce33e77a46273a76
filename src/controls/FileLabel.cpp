/*
 * Shortens a path to the width of its label. The setters for name and separator split the path
 * first and then build the caption, which reads the parts and the drive flag. A new direction or
 * width only rebuilds the caption from the parts already there.
 */
#include "controls/FileLabel.h"

#include <QFontMetrics>
#include <QResizeEvent>

namespace kw {

TFileLabel::TFileLabel(QWidget* parent) : QLabel(parent) {
    // A path is shown as it is: a name with "<" in it is no markup.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void TFileLabel::SetFileName(const QString& fileName) {
    if (fileName == FileName_)
        return;
    FileName_ = fileName;
    setToolTip(fileName);
    SplitFileName();
    UpdateCaption();
}

void TFileLabel::SetDirection(TDirection direction) {
    if (direction == Direction_)
        return;
    Direction_ = direction;
    UpdateCaption();
}

void TFileLabel::SetSeparator(const QString& separator) {
    if (separator == Separator_)
        return;
    Separator_ = separator;
    SplitFileName();
    UpdateCaption();
}

void TFileLabel::SplitFileName() {
    // At least one part always results, even from an empty name, so front() and back() are valid
    // here and in UpdateCaption. "a//b" gives "a", "" and "b".
    FParts_.clear();
    if (Separator_.isEmpty()) {
        // No separator to split at: the whole name is one part.
        FParts_ << FileName_;
    } else {
        qsizetype from = 0;
        for (;;) {
            const qsizetype at = FileName_.indexOf(Separator_, from);
            if (at < 0) {
                FParts_ << FileName_.mid(from);
                break;
            }
            FParts_ << FileName_.mid(from, at - from);
            from = at + Separator_.size();
        }
    }
    const QString& first = FParts_.front();
    // "C:/x" has the drive "C:", while a lone ":" does not count. "/usr/x" starts with an empty
    // part and so has no head.
    FHasDrive_ = first.size() > 1 && first.endsWith(':');
}

void TFileLabel::UpdateCaption() {
    const QFontMetrics metrics(font());
    const auto width = [&](const QString& text) { return metrics.horizontalAdvance(text); };
    const int w = this->width();
    if (FileName_.isEmpty() || width(FileName_) <= w) {
        setText(FileName_);
        return;
    }
    const QString& last = FParts_.back();
    const QString ellipsis = "..." + Separator_;
    const QString head = FHasDrive_ ? FParts_.front() + Separator_ : QString();
    // The name of the file goes last: the head is given up first, then the dots. The name alone is
    // shown even when it is wider than the label.
    if (width(last) + width(ellipsis) >= w) {
        setText(last);
        return;
    }
    if (width(last) + width(ellipsis) + width(head) >= w) {
        setText(ellipsis + last);
        return;
    }
    const int used = width(last) + width(ellipsis) + width(head);
    const int first = FHasDrive_ ? 1 : 0;
    const int lastIndex = static_cast<int>(FParts_.size()) - 1;
    QString middle;
    if (Direction_ == TDirection::drFromLeft) {
        // Stops at the first folder that does not fit, so those kept are neighbours. With room for
        // one, "C:/a/b/c.txt" becomes "C:/.../b/c.txt".
        for (int i = lastIndex - 1; i >= first; --i) {
            const QString candidate = FParts_[i] + Separator_ + middle;
            if (used + width(candidate) > w)
                break;
            middle = candidate;
        }
        setText(head + ellipsis + middle + last);
    } else {
        // The same from the other end: "C:/a/b/c.txt" becomes "C:/a/.../c.txt".
        for (int i = first; i < lastIndex; ++i) {
            const QString candidate = middle + FParts_[i] + Separator_;
            if (used + width(candidate) > w)
                break;
            middle = candidate;
        }
        setText(head + middle + ellipsis + last);
    }
}

void TFileLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    UpdateCaption();
}

} // namespace kw
