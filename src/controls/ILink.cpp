/*
 * Gives a label the look and click of a link by rewriting its own palette and font on mouse
 * events. Entering applies the light colour and leaving picks the visited or normal one from
 * Visited, so that flag decides what the text returns to. A left press sends the address through
 * one replaceable opener shared by every link in the process.
 */
#include "controls/ILink.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

namespace kw {

namespace {

// Built on first use and empty until SetUrlOpener fills it; OpenUrl takes an empty one to mean the
// desktop.
TUrlOpener& Opener() {
    static TUrlOpener opener;
    return opener;
}

bool OpenUrl(const QString& url) {
    if (Opener())
        return Opener()(url);
    return QDesktopServices::openUrl(QUrl::fromUserInput(url));
}

} // namespace

TUrlOpener TILink::SetUrlOpener(TUrlOpener opener) {
    // A moved-from std::function has an unspecified value, so the assignment below must follow
    // before OpenUrl tests it again.
    TUrlOpener old = std::move(Opener());
    Opener() = std::move(opener);
    return old;
}

TILink::TILink(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    SetFontColor(ColorNormal_);
}

void TILink::SetColorLight(const QColor& color) {
    if (color == ColorLight_)
        return;
    ColorLight_ = color;
    update();
}

void TILink::SetColorNormal(const QColor& color) {
    if (color == ColorNormal_)
        return;
    ColorNormal_ = color;
    SetFontColor(color);
    update();
}

void TILink::SetColorVisited(const QColor& color) {
    if (color == ColorVisited_)
        return;
    ColorVisited_ = color;
    update();
}

QColor TILink::FontColor() const {
    return palette().color(QPalette::WindowText);
}

void TILink::SetFontColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    setPalette(p);
}

void TILink::enterEvent(QEnterEvent* event) {
    QLabel::enterEvent(event);
    setToolTip(Url_);
    SetFontColor(ColorLight_);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
}

void TILink::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    SetFontColor(Visited ? ColorVisited_ : ColorNormal_);
    QFont f = font();
    f.setUnderline(false);
    setFont(f);
}

void TILink::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    // The press is the link's own: nothing else sees it.
    event->accept();
    // With no address the press is still consumed, but the link keeps its colour and is not marked
    // visited.
    if (Url_.isEmpty())
        return;
    OpenUrl(Url_);
    SetFontColor(ColorVisited_);
    Visited = true;
}

} // namespace kw
