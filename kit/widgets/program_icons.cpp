#include "program_icons.h"

#include <QPainter>
#include <QPixmap>
#include <cmath>
#include <iterator>
#include <numbers>

#include "theme_colors.h"

namespace kovo {
namespace {

constexpr QRgb kSignalGreen = colors::LampOnText;
constexpr QRgb kScreenBlue = 0xFF4AA3DF;

QPen line(QRgb colour, qreal width) {
  return QPen(QColor::fromRgb(colour), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Drawn on a 64 x 64 grid: a dark tile edged in the program's colour, then its picture.
void draw(QPainter& p, ProgramIcon which) {
  const QRgb colour = which == ProgramIcon::Wirewatch ? kSignalGreen
                      : which == ProgramIcon::Monitor ? kScreenBlue
                                                      : colors::Accent;
  p.setPen(line(colour, 2.5));
  p.setBrush(QColor::fromRgb(colors::HeaderBar));
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);

  switch (which) {
    case ProgramIcon::Configurator: {
      // A root and two branches, as the configurator's tree shows a script.
      p.setPen(line(colour, 3.5));
      p.drawLine(QPointF(19, 24), QPointF(19, 48));
      p.drawLine(QPointF(19, 32), QPointF(32, 32));
      p.drawLine(QPointF(19, 48), QPointF(32, 48));
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromRgb(colour));
      p.drawRoundedRect(QRectF(11, 10, 16, 14), 3, 3);
      p.drawRoundedRect(QRectF(30, 26, 22, 12), 3, 3);
      p.setBrush(QColor::fromRgb(colors::NormalText));
      p.drawRoundedRect(QRectF(30, 42, 22, 12), 3, 3);
      break;
    }
    case ProgramIcon::Wirewatch: {
      // A square wave over a faint base line: frames passing on the bus.
      p.setPen(line(colors::TrackGroove, 2));
      p.drawLine(QPointF(8, 46), QPointF(56, 46));
      const QPointF wave[] = {{8, 40},  {15, 40}, {15, 22}, {24, 22}, {24, 40}, {31, 40},
                              {31, 22}, {36, 22}, {36, 40}, {45, 40}, {45, 22}, {56, 22}};
      p.setPen(line(colour, 4));
      p.drawPolyline(wave, int(std::size(wave)));
      break;
    }
    case ProgramIcon::Lumetta: {
      // A lamp with its rays, and below it a slider set part-way.
      const QPointF centre(32, 25);
      p.setPen(line(colour, 3));
      for (int i = 0; i < 8; ++i) {
        const double a = i * std::numbers::pi / 4;
        const QPointF d(std::cos(a), std::sin(a));
        p.drawLine(centre + d * 12, centre + d * 17);
      }
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromRgb(colour));
      p.drawEllipse(centre, 8.5, 8.5);
      p.fillRect(QRectF(10, 49, 44, 4), QColor::fromRgb(colors::TrackGroove));
      p.fillRect(QRectF(10, 49, 26, 4), QColor::fromRgb(colour));
      p.setBrush(QColor::fromRgb(colors::TrackThumb));
      p.drawRoundedRect(QRectF(33, 44, 7, 14), 2, 2);
      break;
    }
    case ProgramIcon::Monitor: {
      // A screen on its stand, a pulse across it.
      p.setPen(line(colour, 3));
      p.setBrush(QColor::fromRgb(colors::ListBackground));
      p.drawRoundedRect(QRectF(9, 11, 46, 32), 4, 4);
      p.drawLine(QPointF(32, 43), QPointF(32, 50));
      p.drawLine(QPointF(21, 52), QPointF(43, 52));
      const QPointF pulse[] = {{14, 29}, {23, 29}, {27, 20}, {32, 37}, {36, 25}, {39, 29}, {50, 29}};
      p.setPen(line(colors::NormalText, 2.5));
      p.drawPolyline(pulse, int(std::size(pulse)));
      break;
    }
  }
}

}  // namespace

QIcon program_icon(ProgramIcon which) {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 64.0, size / 64.0);
    draw(painter, which);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace kovo
