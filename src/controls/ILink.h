// A text that behaves as a web link: under the pointer it takes the light colour, underlines itself and
// shows its address as tooltip; a left press opens the address with the desktop's URL opener and marks
// the link visited. The opener sits behind a seam so that tests answer it. A colour that would be hard
// to read on the link's background (a contrast below 4.5:1, as on a dark palette) is drawn in the
// palette's link colour instead, or failing that in the colour made light or dark enough.
#pragma once

#include <QColor>
#include <QLabel>
#include <functional>

namespace kw {

// Opens an address (mailto: and web addresses alike); false when nothing could open it.
using TUrlOpener = std::function<bool(const QString& url)>;

class TILink : public QLabel {
    Q_OBJECT

public:
    // The longest address kept.
    static constexpr qsizetype MaxUrlLength = 263;

    explicit TILink(QWidget* parent = nullptr);

    QColor ColorLight() const { return ColorLight_; }
    void SetColorLight(const QColor& color);
    QColor ColorNormal() const { return ColorNormal_; }
    // Also becomes the text colour at once.
    void SetColorNormal(const QColor& color);
    QColor ColorVisited() const { return ColorVisited_; }
    void SetColorVisited(const QColor& color);

    const QString& URL() const { return Url_; }
    // Cut to MaxUrlLength characters.
    void SetURL(const QString& url) { Url_ = url.left(MaxUrlLength); }
    bool Visited = false;

    // The colour the text is drawn in now.
    QColor FontColor() const;
    // The colour a wanted one is drawn in on the link's background.
    QColor ReadableColor(const QColor& wanted, QPalette::ColorRole linkRole = QPalette::Link) const;
    // The contrast of two colours as the web's accessibility guidelines count it: 1 to 21.
    static double ContrastRatio(const QColor& a, const QColor& b);
    // The lowest contrast a link is drawn with.
    static constexpr double MinimumContrast = 4.5;
    bool Underlined() const { return font().underline(); }

    // Replaces the opener for everyone (tests); returns the one it replaced. None gives the desktop's.
    static TUrlOpener SetUrlOpener(TUrlOpener opener);

protected:
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    enum class TShown : uint8_t { Normal, Light, Visited };
    void Show(TShown shown);

    TShown Shown_ = TShown::Normal;
    bool Refreshing_ = false;

    QColor ColorLight_{0, 0, 255};
    QColor ColorNormal_{0, 0, 128};
    QColor ColorVisited_{128, 0, 128};
    QString Url_;
};

} // namespace kw
