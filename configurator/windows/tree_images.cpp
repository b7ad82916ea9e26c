#include "tree_images.h"

#include <QPainter>
#include <QPixmap>
#include <array>

#include "theme.h"

namespace kovo {

namespace {

struct Picture {
  const char* glyph;
  QRgb color;
  bool placeholder;
};

// Variables are squares in the colour of what they link to, lines are in shades of the
// accent; the two placeholders (5, 6) are hollow.
constexpr std::array<Picture, kTreeImageCount> kPictures = {{
    {"V", 0x7f8c99, false},   // 0  variable without link
    {"=", 0x4aa3df, false},   // 1  assignment
    {"C", 0xd98c3a, false},   // 2  card
    {"IF", 0x9b6bd6, false},  // 3  IF
    {"EL", 0x7d56b0, false},  // 4  ELSE
    {"V", 0x7f8c99, true},    // 5  new variable
    {"", 0x4aa3df, true},     // 6  new line
    {"FI", 0x3fae6a, false},  // 7  simulator in
    {"FO", 0x2e8b57, false},  // 8  simulator out
    {"f", 0x3a86c8, false},   // 9  function
    {"K", 0xc7a23a, false},   // 10 KOVP
    {"S", 0xb05a7a, false},   // 11 subroutine
    {">", 0x5a7ab0, false},   // 12 CALL
    {"F", 0x2f9e8f, false},   // 13 simulator in and out
    {"P", 0xc86a3a, false},   // 14 push pad
    {"G", 0xc86a3a, false},   // 15 gauge drive
    {"T", 0xc86a3a, false},   // 16 tilt arm
    {"B", 0xc86a3a, false},   // 17 click box
    {"Ky", 0x8a8a3a, false},  // 18 keys
    {"Sn", 0xa0509a, false},  // 19 sound
    {"A", 0xc86a3a, false},   // 20 USB analog input
    {"", 0x555555, false},    // 21 unused
    {"", 0x555555, false},    // 22 unused
    {"W", 0xc86a3a, false},   // 23 spin wheel
    {"J", 0x6a8ad0, false},   // 24 joystick
}};

QIcon draw(const Picture& p) {
  QPixmap pix(16, 16);
  pix.fill(Qt::transparent);
  QPainter painter(&pix);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor color = QColor::fromRgb(p.color);
  if (p.placeholder) {
    painter.setPen(QPen(color, 1.2, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
  } else {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
  }
  painter.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
  if (*p.glyph) {
    QFont font = b612_font(6, true);
    font.setPixelSize(QString::fromLatin1(p.glyph).size() > 1 ? 7 : 10);
    painter.setFont(font);
    painter.setPen(p.placeholder ? color : QColor(Qt::white));
    painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString::fromLatin1(p.glyph));
  }
  painter.end();
  return QIcon(pix);
}

}  // namespace

QIcon tree_image(int index) {
  static std::array<QIcon, kTreeImageCount> icons;
  static bool drawn = false;
  if (!drawn) {
    for (size_t i = 0; i < kPictures.size(); ++i) icons[i] = draw(kPictures[i]);
    drawn = true;
  }
  if (index < 0 || index >= kTreeImageCount) return {};
  return icons[static_cast<size_t>(index)];
}

}  // namespace kovo
