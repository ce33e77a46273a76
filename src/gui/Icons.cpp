/*
 * Finds a QIcon for a freedesktop name, from the theme or from a table of drawing functions. A
 * drawing is wrapped in an icon engine, which Qt calls whenever it needs the picture. The engine
 * fits a 24-unit square into the target, sets the starting pen and brush, and calls the drawing
 * with the colours of the mode. Drawings paint from back to front, so the order of their calls
 * decides what covers what. They may leave pen and brush changed, because the engine saves and
 * restores the painter round them.
 */
#include "gui/Icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <array>
#include <functional>
#include <utility>

namespace kw {

namespace {

// The colours of a drawing: its lines, its paper, its accent and the accent's light side, a folder's
// back and front, and the red of a warning.
struct TInk {
    QColor Line;
    QColor Paper;
    QColor Accent;
    QColor Light;
    QColor FolderBack;
    QColor FolderFront;
    QColor Signal;
};

// Only the disabled mode has colours of its own; normal, active and selected icons look the same.
// The values are given by position, so they must follow the order of the fields in TInk.
TInk InkOf(QIcon::Mode mode) {
    if (mode == QIcon::Disabled) {
        const QColor grey(205, 205, 205);
        return {QColor(150, 150, 150), QColor(235, 235, 235), QColor(185, 185, 185), grey, grey, grey,
                QColor(175, 175, 175)};
    }
    return {QColor(60, 60, 60),  QColor(255, 255, 255), QColor(52, 101, 164), QColor(114, 159, 207),
            QColor(196, 160, 0), QColor(237, 212, 0),   QColor(204, 0, 0)};
}

// Each drawing is made on a 24-unit square.
using TDrawing = void (*)(QPainter&, const TInk&);

// A sheet with its upper right corner cut 4 units each way, and two lines that show the fold. For
// a rectangle from 4.5 to 19.5 across, the cut starts at 15.5. The outline uses the caller's pen,
// so a caller that wants another pen for its text sets it after this call.
void Page(QPainter& p, const TInk& ink, const QRectF& r) {
    QPainterPath page;
    page.moveTo(r.left(), r.top());
    page.lineTo(r.right() - 4, r.top());
    page.lineTo(r.right(), r.top() + 4);
    page.lineTo(r.right(), r.bottom());
    page.lineTo(r.left(), r.bottom());
    page.closeSubpath();
    p.setBrush(ink.Paper);
    p.drawPath(page);
    p.drawLine(QPointF(r.right() - 4, r.top()), QPointF(r.right() - 4, r.top() + 4));
    p.drawLine(QPointF(r.right() - 4, r.top() + 4), QPointF(r.right(), r.top() + 4));
}

// Lines stand 3 units apart: top 9.5 and count 4 give 9.5, 12.5, 15.5 and 18.5. The caller picks a
// count that stays within its page.
void TextLines(QPainter& p, qreal left, qreal right, qreal top, int count) {
    for (int i = 0; i < count; ++i)
        p.drawLine(QPointF(left, top + 3 * i), QPointF(right, top + 3 * i));
}

void Folder(QPainter& p, const TInk& ink) {
    QPainterPath back;
    back.moveTo(2.5, 19.5);
    back.lineTo(2.5, 5.5);
    back.lineTo(8.5, 5.5);
    back.lineTo(10.5, 7.5);
    back.lineTo(19.5, 7.5);
    back.lineTo(19.5, 19.5);
    back.closeSubpath();
    p.setBrush(ink.FolderBack);
    p.drawPath(back);
    // The front leans to the right and is painted over the back, which stays visible above 10.5
    // and along the left side.
    QPainterPath front;
    front.moveTo(2.5, 19.5);
    front.lineTo(5.5, 10.5);
    front.lineTo(22.5, 10.5);
    front.lineTo(19.5, 19.5);
    front.closeSubpath();
    p.setBrush(ink.FolderFront);
    p.drawPath(front);
}

void Document(QPainter& p, const TInk& ink) {
    Page(p, ink, QRectF(4.5, 2.5, 15, 19));
    p.setPen(QPen(ink.Accent, 1.5));
    TextLines(p, 7.5, 16.5, 9.5, 4);
}

// The page comes first, so the folder hides its lower part and only what rises above the folder's
// back remains in sight.
void DocumentOpen(QPainter& p, const TInk& ink) {
    Page(p, ink, QRectF(6.5, 1.5, 12, 14));
    Folder(p, ink);
}

void Save(QPainter& p, const TInk& ink) {
    p.setBrush(ink.Accent);
    p.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 1.5, 1.5);
    p.setBrush(ink.Paper);
    p.drawRect(QRectF(6.5, 3.5, 11, 7));
    p.setBrush(ink.Light);
    p.drawRect(QRectF(7.5, 14.5, 9, 6));
    p.drawLine(QPointF(14.5, 5.5), QPointF(14.5, 8.5));
}

void Copy(QPainter& p, const TInk& ink) {
    Page(p, ink, QRectF(3.5, 2.5, 11, 14));
    // The second page is filled with paper colour and so covers the corner of the first where they
    // overlap.
    Page(p, ink, QRectF(9.5, 7.5, 11, 14));
    p.setPen(QPen(ink.Accent, 1.5));
    TextLines(p, 12, 18, 13.5, 3);
}

void Exit(QPainter& p, const TInk& ink) {
    p.setBrush(ink.Light);
    p.drawRect(QRectF(3.5, 2.5, 10, 19));
    p.setPen(QPen(ink.Signal, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(9, 12), QPointF(20.5, 12));
    // The temporary array lives until the end of the full expression, long enough for drawPolyline
    // to read its three points.
    p.drawPolyline(std::array<QPointF, 3>{QPointF(16.5, 8), QPointF(20.5, 12), QPointF(16.5, 16)}.data(), 3);
}

void Camera(QPainter& p, const TInk& ink) {
    p.setBrush(ink.Light);
    p.drawRect(QRectF(8.5, 4.5, 7, 3));
    p.setBrush(ink.Accent);
    p.drawRoundedRect(QRectF(2.5, 7.5, 19, 13), 2, 2);
    p.setBrush(ink.Paper);
    p.drawEllipse(QPointF(12, 14), 4.5, 4.5);
    p.setBrush(ink.Light);
    p.drawEllipse(QPointF(12, 14), 2.5, 2.5);
}

void Drive(QPainter& p, const TInk& ink) {
    p.setBrush(ink.Light);
    p.drawRoundedRect(QRectF(2.5, 8.5, 19, 9), 2, 2);
    p.setBrush(ink.Accent);
    p.drawRect(QRectF(4.5, 14.5, 10, 1));
    p.setBrush(ink.Accent);
    p.drawEllipse(QPointF(18, 13), 1.2, 1.2);
}

void Options(QPainter& p, const TInk& ink) {
    // A wheel of eight teeth round a hole.
    QPainterPath wheel;
    // Sixteen steps of 22.5 degrees make the full circle, even ones a tooth at radius 10 and odd
    // ones a gap at 7.5. Each step draws from 11.25 degrees before its angle to 11.25 after. Step
    // 0 ends at 11.25 where step 1 begins, so the line joining them changes only the radius and
    // forms the side of a tooth.
    for (int i = 0; i < 16; ++i) {
        const qreal angle = i * 22.5;
        const qreal radius = (i % 2 == 0) ? 10 : 7.5;
        QLineF ray(QPointF(12, 12), QPointF(12 + radius, 12));
        // setAngle turns the end point about the centre and keeps the length, so one ray serves
        // for both corners.
        ray.setAngle(angle - 11.25);
        const QPointF a = ray.p2();
        ray.setAngle(angle + 11.25);
        if (i == 0)
            wheel.moveTo(a);
        else
            wheel.lineTo(a);
        wheel.lineTo(ray.p2());
    }
    wheel.closeSubpath();
    // A QPainterPath fills by the odd-even rule unless told otherwise, so a circle inside the
    // wheel becomes a hole.
    wheel.addEllipse(QPointF(12, 12), 3, 3);
    p.setBrush(ink.Light);
    p.drawPath(wheel);
}

void About(QPainter& p, const TInk& ink) {
    p.setBrush(ink.Accent);
    p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
    // Without a pen the dot and the stem get no dark outline. The stem runs from 10.6 to 13.4 and
    // is thus centred on 12, like the dot.
    p.setPen(Qt::NoPen);
    p.setBrush(ink.Paper);
    p.drawEllipse(QPointF(12, 7.5), 1.6, 1.6);
    p.drawRect(QRectF(10.6, 10.5, 2.8, 7.5));
}

void SelectAll(QPainter& p, const TInk& ink) {
    p.setBrush(ink.Light);
    p.setPen(QPen(ink.Line, 1, Qt::DashLine));
    p.drawRect(QRectF(3.5, 3.5, 17, 17));
    // Back to a solid pen, or the small squares would be dashed like the frame. They start at 6.5
    // and 12.5 and are 5 wide, which leaves 1 unit between them.
    p.setPen(QPen(ink.Line, 1));
    p.setBrush(ink.Accent);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            p.drawRect(QRectF(6.5 + 6 * x, 6.5 + 6 * y, 5, 5));
}

void Properties(QPainter& p, const TInk& ink) {
    Page(p, ink, QRectF(3.5, 2.5, 15, 19));
    p.setPen(QPen(ink.Line, 1.5));
    // Both columns share top and count, so each short line on the left pairs with a longer one on
    // the right.
    TextLines(p, 6.5, 9, 8.5, 4);
    p.setPen(QPen(ink.Accent, 1.5));
    TextLines(p, 10.5, 15.5, 8.5, 4);
}

void Rename(QPainter& p, const TInk& ink) {
    p.setBrush(ink.Paper);
    p.drawRect(QRectF(1.5, 7.5, 21, 9));
    p.setPen(QPen(ink.Accent, 1.5));
    p.drawLine(QPointF(4.5, 12), QPointF(12, 12));
    p.setPen(QPen(ink.Line, 1.5));
    p.drawLine(QPointF(15, 5), QPointF(15, 19));
    p.drawLine(QPointF(13, 5), QPointF(17, 5));
    p.drawLine(QPointF(13, 19), QPointF(17, 19));
}

void Delete(QPainter& p, const TInk& ink) {
    p.setBrush(ink.Light);
    QPainterPath can;
    can.moveTo(5.5, 7.5);
    can.lineTo(18.5, 7.5);
    can.lineTo(17.5, 21.5);
    can.lineTo(6.5, 21.5);
    can.closeSubpath();
    p.drawPath(can);
    p.drawRect(QRectF(3.5, 4.5, 17, 3));
    p.drawRect(QRectF(9.5, 2.5, 5, 2));
    for (qreal x : {9.5, 12.0, 14.5})
        p.drawLine(QPointF(x, 10.5), QPointF(x, 18.5));
}

void Clear(QPainter& p, const TInk& ink) {
    // An eraser over a line.
    p.drawLine(QPointF(2.5, 20.5), QPointF(21.5, 20.5));
    QPainterPath eraser;
    eraser.moveTo(4.5, 15.5);
    eraser.lineTo(13.5, 4.5);
    eraser.lineTo(20.5, 10.5);
    eraser.lineTo(12.5, 19.5);
    eraser.lineTo(8.5, 19.5);
    eraser.closeSubpath();
    p.setBrush(ink.Paper);
    p.drawPath(eraser);
    // The band shares the eraser's upper edge, and its other two corners lie on the long sides:
    // (9, 10) is the middle of the left one. Moving the eraser's points means moving these too.
    QPainterPath band;
    band.moveTo(9, 10);
    band.lineTo(13.5, 4.5);
    band.lineTo(20.5, 10.5);
    band.lineTo(16, 15.5);
    band.closeSubpath();
    p.setBrush(ink.Signal);
    p.drawPath(band);
}

// Compares the whole name, case included, with each row; null tells the caller that there is no
// drawing.
TDrawing DrawingOf(const QString& name) {
    // The array size must grow with the rows, as one row too many does not compile.
    static const std::array<std::pair<const char*, TDrawing>, 15> drawings = {{
        {"application-exit", Exit},
        {"camera-photo", Camera},
        {"drive-harddisk", Drive},
        {"folder-open", Folder},
        {"document-open", DocumentOpen},
        {"document-new", Document},
        {"document-save", Save},
        {"edit-copy", Copy},
        {"preferences-system", Options},
        {"help-about", About},
        {"edit-select-all", SelectAll},
        {"document-properties", Properties},
        {"edit-rename", Rename},
        {"edit-delete", Delete},
        {"edit-clear", Clear},
    }};
    for (const auto& [key, drawing] : drawings)
        if (name == QLatin1String(key))
            return drawing;
    return nullptr;
}

// Draws its picture at the size of each request, in device pixels.
class TDrawnIconEngine final : public QIconEngine {
public:
    // The drawing must not be null, since paint calls it unchecked; BuiltInIcon makes an engine
    // only for a name that was found.
    explicit TDrawnIconEngine(TDrawing drawing, QString name) : Drawing_(drawing), Name_(std::move(name)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        // The shorter side sets the scale and the rest is split evenly: in a 32 by 24 rectangle
        // the side is 24, the picture moves 4 to the right and the scale is 1.
        const qreal side = std::min(rect.width(), rect.height());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2);
        painter->scale(side / 24.0, side / 24.0);
        const TInk ink = InkOf(mode);
        // Several drawings never set a pen and rely on this one. It is 1 unit wide, so at 24
        // pixels a line at 3.5 covers 3 to 4, a whole pixel; this is why most coordinates end in a
        // half.
        painter->setPen(QPen(ink.Line, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter->setBrush(Qt::NoBrush);
        Drawing_(*painter, ink);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap picture(size);
        // A new pixmap has undefined contents, and the drawings do not cover the whole square.
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return picture;
    }

    // The caller owns the copy; it needs only the function and the name, as no picture is cached.
    QIconEngine* clone() const override { return new TDrawnIconEngine(Drawing_, Name_); }
    QString iconName() override { return Name_; }

private:
    TDrawing Drawing_;
    QString Name_;
};

} // namespace

QIcon BuiltInIcon(const QString& name) {
    const TDrawing drawing = DrawingOf(name);
    // The QIcon takes ownership of the engine.
    return drawing ? QIcon(new TDrawnIconEngine(drawing, name)) : QIcon();
}

QIcon ThemeIcon(const char* name, const QIcon& fallback) {
    const QString themeName = QString::fromLatin1(name);
    // Asked first, so that a name the theme lacks goes on to the drawing instead of ending in an
    // empty icon.
    if (QIcon::hasThemeIcon(themeName))
        return QIcon::fromTheme(themeName);
    const QIcon drawn = BuiltInIcon(themeName);
    return drawn.isNull() ? fallback : drawn;
}

} // namespace kw
