#pragma once
// Pixel checks on grabbed or painted images.
#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

namespace kovo::test {

inline QString hex(QRgb c) { return QColor::fromRgb(c).name(QColor::HexRgb).toUpper(); }
inline QString pixel_at(const QImage& image, int x, int y) { return hex(image.pixel(x, y)); }

// Whether any pixel inside `area` has exactly this colour (glyph stems are solid).
inline bool has_colour(const QImage& image, QRgb colour, QRect area = QRect()) {
  if (area.isNull()) area = image.rect();
  area &= image.rect();
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) return true;
  return false;
}

// Difference of brightness (0..255) between two colours; 60 or more reads at a glance.
inline int brightness_gap(QRgb a, QRgb b) {
  auto luma = [](QRgb c) { return (299 * qRed(c) + 587 * qGreen(c) + 114 * qBlue(c)) / 1000; };
  const int gap = luma(a) - luma(b);
  return gap < 0 ? -gap : gap;
}
inline constexpr int kClearGap = 60;

}  // namespace kovo::test
