#include "compile_windows.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include "captions.h"
#include "editor_text.h"
#include "main_window.h"
#include "session.h"
#include "theme.h"
#include "user_dialogs.h"
#include "widget_dialogs.h"

namespace kovo {
namespace {

// A round mark: red with a white cross for a failure, green with "OK" for a success.
QPixmap mark(bool ok) {
  QPixmap p(36, 36);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setBrush(ok ? QColor(0x2e, 0xa0, 0x43) : QColor(0xd0, 0x30, 0x30));
  g.setPen(Qt::NoPen);
  g.drawEllipse(2, 2, 32, 32);
  g.setPen(QPen(Qt::white, 3));
  if (ok) {
    g.setFont(b612_font(9, true));
    g.drawText(QRect(2, 2, 32, 32), Qt::AlignCenter, QStringLiteral("OK"));
  } else {
    g.drawLine(12, 12, 24, 24);
    g.drawLine(24, 12, 12, 24);
  }
  return p;
}

}  // namespace

LogWindow::LogWindow(QWidget* parent) : QDialog(parent, Qt::Tool) {
  setWindowTitle(QStringLiteral("Log"));
  resize(450, 473);
  auto* layout = new QVBoxLayout(this);
  text_ = new QPlainTextEdit(this);
  text_->setReadOnly(true);
  text_->setFont(b612_mono_font(9));
  // Long lines wrap, anywhere if need be: a path cut at the window's edge names no file.
  text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  text_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout->addWidget(text_);
  auto* row = new QHBoxLayout;
  failure_ = new QLabel(this);
  failure_->setPixmap(mark(false));
  success_ = new QLabel(this);
  success_->setPixmap(mark(true));
  row->addWidget(failure_);
  row->addWidget(success_);
  row->addStretch();
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  row->addWidget(ok_);
  layout->addLayout(row);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  success_->hide();
}

void LogWindow::show_report(const CompileReport& report) {
  QStringList lines;
  // As the main window's log shows them: file names arrive from the system in UTF-8.
  for (const auto& l : report.log) lines << text_from_core(l);
  text_->setPlainText(lines.join(QLatin1Char('\n')));
  failure_->setVisible(report.failed);
  success_->setVisible(!report.failed);
}

BusyWindow::BusyWindow(QWidget* parent) : QDialog(parent, Qt::Tool) {
  setWindowTitle(QStringLiteral("KOVO Export"));
  auto* layout = new QVBoxLayout(this);
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 10);
  bar_->setTextVisible(false);
  layout->addWidget(bar_);
  resize(260, 50);
  timer_ = new QTimer(this);
  timer_->setInterval(100);
  connect(timer_, &QTimer::timeout, this, &BusyWindow::step);
}

void BusyWindow::start() {
  state_.reset();
  bar_->setValue(0);
  show();
  setEnabled(false);
  repaint();
  timer_->start();
}

void BusyWindow::stop() {
  timer_->stop();
  setEnabled(true);
  hide();
}

void BusyWindow::step() {
  bar_->setValue(state_.step());
  repaint();
}

FilesWindow::FilesWindow(CompileCommands& commands, UserDialogs& dialogs,
                         const LanguageStrings& lang, QWidget* parent)
    : QDialog(parent, Qt::Tool), commands_(commands), dialogs_(dialogs) {
  QString title = entry_or(lang, 106, "&Files");
  if (!title.isEmpty()) title.remove(0, 1);
  setWindowTitle(title);
  resize(532, 205);
  auto* layout = new QVBoxLayout(this);
  auto panel = [&](int entry, const char* fallback, QLineEdit*& field, QPushButton*& button) {
    layout->addWidget(new QLabel(entry_or(lang, entry, fallback), this));
    auto* row = new QHBoxLayout;
    button = new QPushButton(style()->standardIcon(QStyle::SP_DirOpenIcon), QString(), this);
    field = new QLineEdit(this);
    field->setReadOnly(true);
    row->addWidget(button);
    row->addWidget(field);
    layout->addLayout(row);
  };
  panel(108, "Input :", input_, pick_input_);
  panel(109, "Output :", output_, pick_output_);
  input_->setText(QString::fromStdString(commands_.input()));
  output_->setText(QString::fromStdString(commands_.output()));
  connect(pick_input_, &QPushButton::clicked, this, [this] {
    const auto path = dialogs_.open_file(commands_.source_request(commands_.input()));
    if (!path || path->empty()) return;
    if (commands_.choose_input(*path)) input_->setText(QString::fromStdString(*path));
  });
  connect(pick_output_, &QPushButton::clicked, this, [this] {
    const auto path = dialogs_.save_file(commands_.output_request());
    if (!path || path->empty()) return;
    if (commands_.choose_output(*path)) output_->setText(QString::fromStdString(commands_.output()));
    else output_->clear();
  });
}

GroupFilesWindow::GroupFilesWindow(ConfigSession& session, QWidget* parent)
    : QDialog(parent), session_(session) {
  setWindowTitle(QStringLiteral("Group Files // Grupo de ficheros (TXT)"));
  resize(288, 229);
  auto* layout = new QVBoxLayout(this);
  text_ = new QPlainTextEdit(this);
  text_->setFont(b612_mono_font(9));
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  QStringList lines;
  for (const auto& l : session_.settings().shown_batch_list()) lines << QString::fromStdString(l);
  text_->setPlainText(lines.join(QLatin1Char('\n')));
  layout->addWidget(text_);
}

void GroupFilesWindow::done(int result) {
  // The raw text: the plain one turns a no-break space into a blank, which would change
  // a path that holds one.
  std::vector<std::string> lines;
  // Shift+Enter breaks a line too (as a line separator inside one paragraph).
  QString all = text_->document()->toRawText();
  all.replace(QChar::LineSeparator, QChar::ParagraphSeparator);
  if (!all.isEmpty())
    for (const QString& l : all.split(QChar::ParagraphSeparator)) lines.push_back(l.toStdString());
  if (const auto refused = session_.settings().take_shown_batch_list(lines)) {
    // The user can mend the line: the window stays open.
    session_.dialogs().message_box(session_.lang()[msg::kBoxCaption], *refused, BoxIcon::Error,
                                   BoxButtons::Ok, BoxAnswer::Ok);
    return;
  }
  const FileOutcome saved = session_.settings().save_batch_list();
  if (!saved.ok)
    session_.dialogs().message_box(session_.lang()[msg::kBoxCaption], saved.message,
                                   BoxIcon::Error, BoxButtons::Ok, BoxAnswer::Ok);
  QDialog::done(result);
}

void install_compile_commands(ConfigMainWindow& window, ConfigSession& session,
                              CompileCommands& commands, UserDialogs& dialogs) {
  auto* busy = new BusyWindow(&window);
  auto* log = new LogWindow(&window);
  commands.show_busy = [&window, busy] {
    busy->move(window.mapToGlobal(QPoint(200, 150)));
    window.setEnabled(false);
    busy->start();
  };
  commands.hide_busy = [&window, busy] {
    busy->stop();
    window.setEnabled(true);
  };
  commands.pump = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
  commands.show_log = [log](const CompileReport& report) {
    log->show_report(report);
    log->exec();
  };
  auto files = [&window, &session, &commands, &dialogs] {
    FilesWindow w(commands, dialogs, session.lang(), &window);
    w.exec();
  };
  commands.show_files_window = files;
  window.on_import_txt = [&commands] { commands.import_source(); };
  window.on_compiler_files = files;
  window.on_compiler_run = [&commands] { commands.compile_to_file(); };
  window.on_batch_files = [&window, &session] {
    GroupFilesWindow w(session, &window);
    w.move(window.mapToGlobal(QPoint(200, 20)));
    w.exec();
  };
  window.on_batch_run = [&commands] { commands.compile_batch(); };
}

}  // namespace kovo
