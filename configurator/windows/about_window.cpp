#include "about_window.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include "theme.h"
#include "theme_colors.h"

namespace kovo {

namespace {

// A panel of lamps under the program's name.
QPixmap about_picture() {
  QPixmap pix(280, 120);
  pix.fill(QColor::fromRgb(colors::HeaderBar));
  QPainter p(&pix);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor::fromRgb(colors::GroupTitleText));
  p.setFont(b612_font(18, true));
  p.drawText(QRect(0, 14, 280, 40), Qt::AlignCenter, QStringLiteral("CONFIG KOVO"));
  const QColor lamps[] = {QColor(0x3f, 0xae, 0x6a), QColor(0xd9, 0x8c, 0x3a),
                          QColor(0x4a, 0xa3, 0xdf), QColor(0xb0, 0x5a, 0x7a),
                          QColor(0x9b, 0x6b, 0xd6)};
  for (int i = 0; i < 5; ++i) {
    p.setPen(Qt::NoPen);
    p.setBrush(lamps[i]);
    p.drawEllipse(QPointF(60 + i * 40, 82), 9, 9);
  }
  return pix;
}

}  // namespace

AboutWindow::AboutWindow(QWidget* parent) : QDialog(parent), version_(new QLabel(this)) {
  setWindowTitle(QStringLiteral("Config_KOVO"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* picture = new QLabel(this);
  picture->setPixmap(about_picture());
  layout->addWidget(picture, 0, Qt::AlignHCenter);
  version_->setText(QStringLiteral("Ver 5.4 B1"));
  version_->setFont(b612_font(10, true));
  layout->addWidget(version_, 0, Qt::AlignHCenter);
}

}  // namespace kovo
