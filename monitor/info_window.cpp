#include "info_window.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <exception>

#include "win1252.h"

namespace kovo::monitor {

InfoWindow::InfoWindow(MonitorCore& core) : core_(core) {
  setWindowTitle("KOVO information");
  auto* layout = new QVBoxLayout(this);
  heading_ = new QLineEdit(this);
  heading_->setReadOnly(true);
  heading_->setAlignment(Qt::AlignCenter);
  layout->addWidget(heading_);

  static const char* const kLabels[MonitorCore::kInfoFields] = {
      "Version",          "Devices",          "FS link",         "FS interface",
      "Simulator",        "KOVP clients",     "Client #0 host",  "Client #0 port",
      "Client #0 status", "Client #1 host",   "Client #1 port",  "Client #1 status"};
  auto* form = new QFormLayout;
  for (int i = 0; i < MonitorCore::kInfoFields; ++i) {
    fields_[size_t(i)] = new QLineEdit(this);
    fields_[size_t(i)]->setReadOnly(true);
    form->addRow(kLabels[i], fields_[size_t(i)]);
  }
  layout->addLayout(form);

  auto* buttons = new QHBoxLayout;
  const std::pair<const char*, const char*> commands[] = {{"Reload KOVO", "RELOAD"},
                                                          {"Stop KOVO", "QUIT"},
                                                          {"Refresh INFO", "INFO"},
                                                          {"EMPTY Script", "EMPTY"}};
  for (const auto& [text, command] : commands) {
    auto* b = new QPushButton(text, this);
    const std::string c = command;
    QObject::connect(b, &QPushButton::clicked, [this, c] {
      try {
        core_.send_to_selected(c);
      } catch (const std::exception&) {
        // Nothing was sent; the user may press again.
      }
    });
    buttons->addWidget(b);
  }
  auto* exit = new QPushButton("Exit", this);
  QObject::connect(exit, &QPushButton::clicked, [this] { close(); });
  buttons->addWidget(exit);
  layout->addLayout(buttons);
  resize(460, 420);
}

QPushButton* InfoWindow::button(const QString& text) const {
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

void InfoWindow::refresh() {
  heading_->setText(QString::fromStdString(core_.info_heading()));
  for (int i = 0; i < MonitorCore::kInfoFields; ++i)
    fields_[size_t(i)]->setText(QString::fromStdString(AnsiToUtf8(core_.info_field(i))));
}

}  // namespace kovo::monitor
