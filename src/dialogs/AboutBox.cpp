#include "dialogs/AboutBox.h"

#include "controls/ILink.h"
#include "gui/ErrorHandler.h"

#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

namespace kw {

namespace {

const QColor TextColor(9, 228, 247);

// The size is in pixels, not points, so the text keeps its proportion to the fixed geometry
// whatever the screen's resolution setting.
QFont PixelFont(int pixels, bool bold) {
    QFont font("Tahoma");
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

void SetTextColor(QWidget& widget, const QColor& color) {
    QPalette p = widget.palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    p.setColor(QPalette::ButtonText, Qt::black);
    widget.setPalette(p);
}

TILink* Link(const char* name, const QString& text, const QString& url, int top, QWidget* parent) {
    auto* link = new TILink(parent);
    link->setObjectName(name);
    link->setText(text);
    link->SetURL(url);
    // The dialog is 379 wide, so a link 313 wide starting at 33 leaves 379 - 33 - 313 = 33 on the
    // right and stands centred.
    link->setGeometry(33, top, 313, 17);
    link->setAlignment(Qt::AlignCenter);
    link->setFont(PixelFont(13, true));
    const QColor blue(0, 0, 255);
    link->SetColorNormal(blue);
    link->SetColorLight(blue);
    link->SetColorVisited(QColor(128, 128, 128));
    return link;
}

} // namespace

QPixmap TAboutBox::Logo() {
    // Three icon tiles fanned out behind a kestrel's wing: the program finds icons and keeps them.
    QPixmap logo(98, 100);
    logo.fill(Qt::transparent);
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    // Draws around the origin after moving it to the centre, so the rotation turns the tile about
    // its own middle. Without save and restore the next tile would be placed in the turned
    // coordinates. The unturned tile at (49, 52) covers x 23 to 75 and y 26 to 78.
    const auto tile = [&](QPointF centre, qreal angle, const QColor& top, const QColor& bottom) {
        p.save();
        p.translate(centre);
        p.rotate(angle);
        QLinearGradient fill(0, -26, 0, 26);
        fill.setColorAt(0, top);
        fill.setColorAt(1, bottom);
        p.setBrush(fill);
        p.setPen(QPen(QColor(9, 228, 247), 2));
        p.drawRoundedRect(QRectF(-26, -26, 52, 52), 9, 9);
        p.restore();
    };
    tile({34, 44}, -14, QColor(40, 70, 160), QColor(15, 25, 70));
    tile({64, 44}, 14, QColor(160, 60, 40), QColor(70, 20, 15));
    // Drawn last of the three, so the upright tile lies over the inner edges of the tilted ones.
    tile({49, 52}, 0, QColor(30, 150, 170), QColor(10, 60, 80));
    QPainterPath wing;
    wing.moveTo(22, 60);
    wing.cubicTo(36, 34, 60, 28, 80, 30);
    wing.cubicTo(66, 38, 58, 46, 54, 58);
    wing.cubicTo(46, 52, 34, 54, 22, 60);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 250, 250));
    p.drawPath(wing);
    p.setBrush(QColor(9, 228, 247));
    p.drawEllipse(QPointF(76, 29), 3.5, 3.5);
    p.setPen(QPen(QColor(250, 250, 250), 1));
    p.setFont(PixelFont(15, true));
    p.drawText(QRectF(0, 80, 98, 20), Qt::AlignCenter, "KESTROW");
    return logo;
}

TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("AboutBox");
    setWindowTitle("About");
    setFixedSize(379, 282);
    setFont(PixelFont(11, false));
    SetTextColor(*this, TextColor);
    setAutoFillBackground(true);

    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(0, 0, 379, 282);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName("ProgramIcon");
    ProgramIcon->setPixmap(Logo());
    ProgramIcon->setGeometry(32, 24, 98, 100);
    // Disabled as a picture is: it takes no input, yet keeps its colours.
    ProgramIcon->setAttribute(Qt::WA_TransparentForMouseEvents);

    lblVersion = new QLabel(Panel1);
    lblVersion->setObjectName("lblVersion");
    lblVersion->setTextFormat(Qt::PlainText);
    lblVersion->setFont(PixelFont(16, true));
    // Only the position is set here; FormActivate sizes the label once its text is known.
    lblVersion->move(152, 48);

    lblCopyright = new QLabel(Panel1);
    lblCopyright->setObjectName("lblCopyright");
    lblCopyright->setTextFormat(Qt::PlainText);
    lblCopyright->setFont(PixelFont(11, true));
    lblCopyright->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblCopyright->setWordWrap(true);
    lblCopyright->setGeometry(33, 200, 313, 28);

    // Beside the version: the licence the program is given under. Unnamed, it is no component of the
    // language files (its text is the resource string "sLicense").
    lblLicense = new QLabel(Panel1);
    lblLicense->setTextFormat(Qt::PlainText);
    lblLicense->setFont(PixelFont(11, false));
    lblLicense->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblLicense->setWordWrap(true);
    lblLicense->setGeometry(152, 76, 194, 48);

    ILink2 = Link("ILink2", SupportMailAddress, QString("mailto:") + SupportMailAddress, 152, Panel1);
    // The visible text drops the scheme, while the link itself gets the whole address.
    ILink1 = Link("ILink1", QString(MakerWebAddress).remove("https://"), MakerWebAddress, 168, Panel1);

    OKButton = new QPushButton("OK", Panel1);
    OKButton->setObjectName("OKButton");
    OKButton->setGeometry(150, 231, 75, 25);
    OKButton->setDefault(true);
    SetTextColor(*OKButton, Qt::black);
    OKButton->setFont(QFont());
    connect(OKButton, &QPushButton::clicked, this, [this] { done(1); });

    MLGProcessor.Loaded();
}

void TAboutBox::FormActivate() {
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
    lblVersion->setText(QString::fromStdString(TranslateString("sVersion", "Version") + " " +
                                               VersionInfo.VersionNumber(false)));
    // Must follow setText: the width depends on the language's word and on the number's length.
    lblVersion->adjustSize();
    lblCopyright->setText(QString::fromStdString(VersionInfo.VersionString("LegalCopyright")));
    lblLicense->setText(QString::fromStdString(TranslateString("sLicense", LicenseText)));
}

void TAboutBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous event comes from the window system, as when a minimized window is restored.
    // The labels are filled by then, and OnShown must not run a second time.
    if (event->spontaneous())
        return;
    Guarded(this, [this] { FormActivate(); });
    OKButton->setFocus(Qt::OtherFocusReason);
    // The zero timer runs OnShown from the event loop that exec starts, once this event is done; a
    // direct call would come before that loop is running.
    if (OnShown)
        QTimer::singleShot(0, this, [this] { OnShown(*this); });
}

void ShowAboutBox(TAboutBox& box) {
    box.exec();
}

} // namespace kw
