#pragma once
// The windows around the compile commands: the log with its failure or success mark, the
// busy window with its bouncing bar, the Files window that chooses the file-to-file
// compile's input and output, and the Group Files window with the batch list.
#include <QDialog>

#include "compile_commands.h"
#include "language.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace kovo {

class ConfigSession;
class ConfigMainWindow;
class UserDialogs;

class LogWindow : public QDialog {
  Q_OBJECT
 public:
  explicit LogWindow(QWidget* parent = nullptr);
  void show_report(const CompileReport& report);
  QPlainTextEdit* text() const { return text_; }
  QLabel* failure_mark() const { return failure_; }
  QLabel* success_mark() const { return success_; }
  QPushButton* ok_button() const { return ok_; }

 private:
  QPlainTextEdit* text_;
  QLabel* failure_;
  QLabel* success_;
  QPushButton* ok_;
};

class BusyWindow : public QDialog {
  Q_OBJECT
 public:
  explicit BusyWindow(QWidget* parent = nullptr);
  // Shows the window with the bar at 0 and starts its 100 ms steps.
  void start();
  void stop();
  void step();  // one timer step
  QProgressBar* bar() const { return bar_; }

 private:
  QProgressBar* bar_;
  QTimer* timer_;
  BusyBar state_;
};

class FilesWindow : public QDialog {
  Q_OBJECT
 public:
  FilesWindow(CompileCommands& commands, UserDialogs& dialogs, const LanguageStrings& lang,
              QWidget* parent = nullptr);
  QLineEdit* input_field() const { return input_; }
  QLineEdit* output_field() const { return output_; }
  QPushButton* input_button() const { return pick_input_; }
  QPushButton* output_button() const { return pick_output_; }

 private:
  CompileCommands& commands_;
  UserDialogs& dialogs_;
  QLineEdit* input_;
  QLineEdit* output_;
  QPushButton* pick_input_;
  QPushButton* pick_output_;
};

class GroupFilesWindow : public QDialog {
  Q_OBJECT
 public:
  GroupFilesWindow(ConfigSession& session, QWidget* parent = nullptr);
  QPlainTextEdit* text() const { return text_; }

 protected:
  // Every closing keeps the list and rewrites the settings file.
  void done(int result) override;

 private:
  ConfigSession& session_;
  QPlainTextEdit* text_;
};

// Fills the main window's compile handlers and the busy and log seams of `commands`.
void install_compile_commands(ConfigMainWindow& window, ConfigSession& session,
                              CompileCommands& commands, UserDialogs& dialogs);

}  // namespace kovo
