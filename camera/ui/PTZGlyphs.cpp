/*
 * Draws button pictures from vector shapes at a requested size and pixel density. PTZGlyph looks
 * the name up in a table of drawing functions, prepares a transparent pixmap and scales the
 * painter so that the functions can work in the units of one 16 x 16 grid. They may leave pen,
 * brush and font changed, because the painter serves a single glyph.
 */
#include "PTZGlyphs.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Every glyph is drawn on a 16 x 16 grid.
constexpr qreal kGrid = 16;
const QColor kInk(40, 44, 52);

// An arrow pointing up, turned by Degrees clockwise about the centre.
void Arrow(QPainter& P, qreal Degrees) {
  P.save();
  // With the origin moved to the centre, the rotation turns the arrow in place. At 90 degrees the
  // tip (0, -7) goes to (7, 0), which is (15, 8) on the grid.
  P.translate(kGrid / 2, kGrid / 2);
  P.rotate(Degrees);
  QPainterPath head;
  head.moveTo(0, -7);
  head.lineTo(6, -0.5);
  head.lineTo(2.2, -0.5);
  head.lineTo(2.2, 6.5);
  head.lineTo(-2.2, 6.5);
  head.lineTo(-2.2, -0.5);
  head.lineTo(-6, -0.5);
  head.closeSubpath();
  P.setPen(Qt::NoPen);
  P.setBrush(kInk);
  P.drawPath(head);
  P.restore();
}

// A magnifying glass with a plus or a minus in its lens.
void Magnifier(QPainter& P, bool Plus) {
  P.setBrush(Qt::NoBrush);
  P.setPen(QPen(kInk, 1.8));
  P.drawEllipse(QPointF(6.5, 6.5), 4.8, 4.8);
  P.setPen(QPen(kInk, 3, Qt::SolidLine, Qt::RoundCap));
  P.drawLine(QPointF(10.3, 10.3), QPointF(14.3, 14.3));
  // Flat caps end the bars exactly at 4 and 9; round ones would lengthen them towards the lens
  // ring.
  P.setPen(QPen(kInk, 1.6, Qt::SolidLine, Qt::FlatCap));
  P.drawLine(QPointF(4, 6.5), QPointF(9, 6.5));
  if (Plus) P.drawLine(QPointF(6.5, 4), QPointF(6.5, 9));
}

// Cross hairs in a ring: back to the centre.
void Centre(QPainter& P) {
  P.setBrush(Qt::NoBrush);
  P.setPen(QPen(kInk, 1.6));
  P.drawEllipse(QPointF(8, 8), 5.2, 5.2);
  P.setPen(QPen(kInk, 1.4));
  // Four ticks cross the ring and stop 4 units from the centre, leaving room for the dot.
  for (const auto& [a, b] : {std::pair{QPointF(8, 0.8), QPointF(8, 4)}, {QPointF(8, 12), QPointF(8, 15.2)},
                             {QPointF(0.8, 8), QPointF(4, 8)}, {QPointF(12, 8), QPointF(15.2, 8)}})
    P.drawLine(a, b);
  P.setPen(Qt::NoPen);
  P.setBrush(kInk);
  P.drawEllipse(QPointF(8, 8), 1.7, 1.7);
}

// An output: a power symbol, green and lit when switching on, grey and
// crossed out when switching off.
void Output(QPainter& P, bool On) {
  const QColor colour = On ? QColor(20, 140, 40) : QColor(150, 40, 40);
  // The translucent disc is drawn first so that the symbol lies on top of it.
  if (On) {
    P.setPen(Qt::NoPen);
    P.setBrush(QColor(120, 220, 120, 110));
    P.drawEllipse(QPointF(8, 8.5), 7.2, 7.2);
  }
  P.setBrush(Qt::NoBrush);
  P.setPen(QPen(colour, 1.9, Qt::SolidLine, Qt::RoundCap));
  // Angles are in sixteenths of a degree, anticlockwise from three o'clock. Starting at 60 and
  // going 300 clockwise ends at 120, which leaves a gap at the top for the stem.
  P.drawArc(QRectF(3, 3.5, 10, 10), 60 * 16, -300 * 16);
  P.drawLine(QPointF(8, 1.8), QPointF(8, 8));
  if (!On) {
    P.setPen(QPen(kInk, 1.6, Qt::SolidLine, Qt::RoundCap));
    P.drawLine(QPointF(2, 14), QPointF(14, 2));
  }
}

// A preset: its number on a small tag.
void Preset(QPainter& P, int Number) {
  P.setPen(QPen(kInk, 1.2));
  P.setBrush(QColor(255, 236, 170));
  P.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
  QFont font = P.font();
  font.setBold(true);
  // This is in grid units, since the painter is scaled: at size 17 the digits come out 11 x 17 /
  // 16, about 11.7 pixels high.
  font.setPixelSize(11);
  P.setFont(font);
  P.setPen(kInk);
  P.drawText(QRectF(1.5, 1.5, 13, 13), Qt::AlignCenter, QString::number(Number));
}

}  // namespace

QPixmap PTZGlyph(std::string_view Name, int Size, qreal DevicePixelRatio) {
  struct TGlyph {
    std::string_view Name;
    void (*Draw)(QPainter&);
  };
  // A table entry takes just the painter, so the small lambdas supply the angle, flag or number.
  static const TGlyph kGlyphs[] = {
      {"ZOOMINBTN", [](QPainter& P) { Magnifier(P, true); }},
      {"ZOOMOUTBTN", [](QPainter& P) { Magnifier(P, false); }},
      {"MOVELEFTBTN", [](QPainter& P) { Arrow(P, 270); }},
      {"MOVEUPBTN", [](QPainter& P) { Arrow(P, 0); }},
      {"MOVECENTERBTN", Centre},
      {"MOVEDOWNBTN", [](QPainter& P) { Arrow(P, 180); }},
      {"MOVERIGHTBTN", [](QPainter& P) { Arrow(P, 90); }},
      {"ENABLEOUTBTN", [](QPainter& P) { Output(P, true); }},
      {"DISABLEOUTBTN", [](QPainter& P) { Output(P, false); }},
      {"PRESET1BTN", [](QPainter& P) { Preset(P, 1); }},
      {"PRESET2BTN", [](QPainter& P) { Preset(P, 2); }},
      {"PRESET3BTN", [](QPainter& P) { Preset(P, 3); }},
      {"PRESET4BTN", [](QPainter& P) { Preset(P, 4); }},
  };
  for (const TGlyph& glyph : kGlyphs) {
    if (glyph.Name != Name) continue;
    // Rounded up so that a fractional density cuts nothing off: 17 at 1.5 is 25.5, giving 26
    // device pixels.
    const int side = int(std::ceil(Size * DevicePixelRatio));
    QPixmap pixmap(side, side);
    // Set before the painter opens, so that its coordinates are device-independent and the scale
    // below needs only Size / 16.
    pixmap.setDevicePixelRatio(DevicePixelRatio);
    // A new pixmap's contents are undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(Size / kGrid, Size / kGrid);
    glyph.Draw(painter);
    return pixmap;
  }
  return {};
}
