#include "app/IconToolTip.h"

#include "gui/Texts.h"
#include "iconlist/IconObject.h"
#include "imaging/IconImaging.h"

#include <QStringList>

namespace kw {

QString IconToolTip(const TIconObject& icon) {
    const QStringList lines{
        TranslatedText("sTipCaption", "Name:") + " " + QString::fromStdString(icon.Caption()),
        TranslatedText("sTipSource", "Source:") + " " + QString::fromStdString(icon.Owner),
        TranslatedText("sSize", "Size:") + " " + QString::number(icon.Icon().Width()) + " x " +
            QString::number(icon.Icon().Height()),
        QString::number(WrittenDepth(icon.Icon())) + " " + TranslatedText("sBPPixel", "bit per pixel"),
        TranslatedText("sTipFingerprint", "Fingerprint:") + " " +
            QStringLiteral("%1").arg(icon.Fingerprint, 8, 16, QChar('0')),
    };
    // As escaped rich text, so that a caption or path is never read as markup, in lines that do not wrap.
    QStringList escaped;
    for (const QString& line : lines)
        escaped << line.toHtmlEscaped();
    return "<p style='white-space:pre'>" + escaped.join("<br>") + "</p>";
}

} // namespace kw
