#include "tool_window_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cstdio>

#include "help_pages.h"

#include "status_lamp.h"
#include "theme.h"
#include "theme_colors.h"

namespace kovo {

void AddToolTitleBar(QWidget& owner, QVBoxLayout& root, const QString& title,
                     const QString& version) {
  auto* head = new QHBoxLayout;
  auto* name = new QLabel(title, &owner);
  name->setFont(b612_font(16, true));
  set_colors(*name, QColor(colors::HeaderBar), QColor(colors::GroupTitleText));
  auto* ver = new QLabel(version, &owner);
  ver->setObjectName(QStringLiteral("version"));
  set_colors(*ver, QColor(colors::HeaderBar), QColor(colors::SecondaryText));
  head->addWidget(name);
  head->addStretch(1);
  head->addWidget(ver);
  root.addLayout(head);
}

void BindToolHelp(QWidget& window, DocumentOpener& documents, const std::string& page) {
  // The box is gone once closed; the line stays where the tool logs.
  if (!documents.log) {
    documents.log = [](const std::string& line) {
      std::fprintf(stderr, "%s\n", line.c_str());
      std::fflush(stderr);
    };
  }
  documents.BindHelpKey(window, page);
}

void ShowToolStatus(QLabel& status, const std::string& text, bool error) {
  status.setText(QString::fromStdString(text));
  QPalette p = status.palette();
  p.setColor(QPalette::WindowText, error ? StatusTextColor(4) : QColor(colors::SecondaryText));
  status.setPalette(p);
}

}  // namespace kovo
