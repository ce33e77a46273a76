/*
 * Draws a text label as a link whose colour follows the pointer and earlier presses, and opens its
 * address on a left press. Event handlers and colour setters go through Show, which records the
 * state, has ReadableColor adjust the state's colour to the background, and puts the result into
 * the palette. A palette change from elsewhere runs Show again for the recorded state. All links
 * share one replaceable opener.
 */
#include "controls/ILink.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QUrl>
#include <cmath>

namespace kw {

namespace {

// Shared by every link; while it is empty, OpenUrl uses the desktop's.
TUrlOpener& Opener() {
    static TUrlOpener opener;
    return opener;
}

// Relative luminance, from 0 for black to 1 for white: each sRGB channel is made linear, then
// weighted.
double Luminance(const QColor& color) {
    const auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

bool OpenUrl(const QString& url) {
    if (Opener())
        return Opener()(url);
    return QDesktopServices::openUrl(QUrl::fromUserInput(url));
}

} // namespace

TUrlOpener TILink::SetUrlOpener(TUrlOpener opener) {
    TUrlOpener old = std::move(Opener());
    Opener() = std::move(opener);
    return old;
}

TILink::TILink(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    Show(TShown::Normal);
}

// The order of the colours does not matter. Black and white give (1 + 0.05) / (0 + 0.05) = 21.
double TILink::ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor TILink::ReadableColor(const QColor& wanted, QPalette::ColorRole linkRole) const {
    const QColor background = palette().color(backgroundRole());
    if (ContrastRatio(wanted, background) >= MinimumContrast)
        return wanted;
    const QColor link = QGuiApplication::palette().color(linkRole);
    if (ContrastRatio(link, background) >= MinimumContrast)
        return link;
    // Lighter on a dark background, darker on a light one, in steps until it reads.
    const QColor target = Luminance(background) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
    // Step 20 is the target itself, which is readable on either side of the split: at a background
    // luminance of 0.18, white gives 1.05 / 0.23 = 4.57 and black 0.23 / 0.05 = 4.6.
    for (int step = 1; step <= 20; ++step) {
        const float t = static_cast<float>(step) / 20.0f;
        const auto mix = [t](float from, float to) { return from + (to - from) * t; };
        const QColor mixed =
            QColor::fromRgbF(mix(wanted.redF(), target.redF()), mix(wanted.greenF(), target.greenF()),
                             mix(wanted.blueF(), target.blueF()));
        if (ContrastRatio(mixed, background) >= MinimumContrast)
            return mixed;
    }
    return target;
}

void TILink::Show(TShown shown) {
    Shown_ = shown;
    const QColor wanted = shown == TShown::Light     ? ColorLight_
                          : shown == TShown::Visited ? ColorVisited_
                                                     : ColorNormal_;
    const QColor color =
        ReadableColor(wanted, shown == TShown::Visited ? QPalette::LinkVisited : QPalette::Link);
    QPalette p = palette();
    if (p.color(QPalette::WindowText) == color && p.color(QPalette::Text) == color)
        return;
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    // setPalette sends PaletteChange to changeEvent before it returns; the flag keeps that from
    // calling Show again.
    Refreshing_ = true;
    setPalette(p);
    Refreshing_ = false;
}

void TILink::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // The background may have changed under the link (a window made black, another palette).
    if (event->type() == QEvent::PaletteChange && !Refreshing_)
        Show(Shown_);
}

void TILink::SetColorLight(const QColor& color) {
    if (color == ColorLight_)
        return;
    ColorLight_ = color;
    if (Shown_ == TShown::Light)
        Show(Shown_);
    update();
}

void TILink::SetColorNormal(const QColor& color) {
    if (color == ColorNormal_)
        return;
    ColorNormal_ = color;
    // Shown_ becomes Normal even under the pointer or after a visit; Visited stays, so the next
    // leaveEvent brings the visited colour back.
    Show(TShown::Normal);
    update();
}

void TILink::SetColorVisited(const QColor& color) {
    if (color == ColorVisited_)
        return;
    ColorVisited_ = color;
    if (Shown_ == TShown::Visited)
        Show(Shown_);
    update();
}

QColor TILink::FontColor() const {
    return palette().color(QPalette::WindowText);
}

void TILink::enterEvent(QEnterEvent* event) {
    QLabel::enterEvent(event);
    // SetURL only stores the address, so the tooltip is brought up to date here.
    setToolTip(Url_);
    Show(TShown::Light);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
}

void TILink::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    Show(Visited ? TShown::Visited : TShown::Normal);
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
    // Without an address the press is still consumed, but the link does not become visited.
    if (Url_.isEmpty())
        return;
    OpenUrl(Url_);
    Visited = true;
    Show(TShown::Visited);
}

} // namespace kw
