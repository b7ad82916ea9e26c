#pragma once
// Wirewatch's window: a thin face over TrafficRecorder. The list is virtual (it asks the
// history for lines by index) and is fed by a 50 ms timer, never by the receiving thread.
#include <QAbstractListModel>
#include <QWidget>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QRadioButton;
class QTimer;

namespace kovo {

class DocumentOpener;
class ThemedPanel;
class TrafficRecorder;

// The history as the list view reads it. Rows are the lines first_..end_ of the whole
// run, so that every cut and append is told to the view as exactly that.
class HistoryModel : public QAbstractListModel {
 public:
  explicit HistoryModel(const TrafficRecorder& recorder, QObject* parent)
      : QAbstractListModel(parent), recorder_(recorder) {}
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // Tells the view which lines left the front of the history and which were added.
  void Sync();

 private:
  const TrafficRecorder& recorder_;
  uint64_t first_ = 0, end_ = 0;
};

class WirewatchWindow : public QWidget {
 public:
  // Four command-line arguments put the first three into the connection fields. F1 opens
  // the tool's help page through `documents`, which must outlive the window.
  WirewatchWindow(TrafficRecorder& recorder, const std::vector<std::string>& arguments,
                  DocumentOpener& documents, QWidget* parent = nullptr);
  ~WirewatchWindow() override;

  // The 50 ms timer's work.
  void TimerUI();
  // The filter controls read again.
  void ReadFilter();

  QListView* list() const { return list_; }
  QLabel* status_label() const { return status_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  ThemedPanel* button(const QString& caption, const char* name, void (WirewatchWindow::*slot)());
  QLineEdit* edit(const QString& text, const char* name, int width);
  void ShowState();
  void ServerOn();
  void ServerOff();
  void LogOn();
  void LogOff();
  void Send();
  void ClearList();
  void Convert();

  TrafficRecorder& recorder_;
  HistoryModel* model_ = nullptr;
  QListView* list_ = nullptr;
  QLabel* status_ = nullptr;
  QLineEdit *host_ = nullptr, *port_ = nullptr, *server_port_ = nullptr;
  ThemedPanel *server_lamp_ = nullptr, *log_lamp_ = nullptr;
  QRadioButton *peak_ = nullptr, *canet_ = nullptr;
  std::array<QRadioButton*, 5> direction_{};
  QLineEdit *filter_device_ = nullptr, *filter_type_ = nullptr, *filter_gap_ = nullptr;
  QLineEdit *send_device_ = nullptr, *send_type_ = nullptr;
  std::array<QLineEdit*, 8> send_data_{};
  QLineEdit *binary_ = nullptr, *decimal_ = nullptr;
  QTimer* timer_ = nullptr;
  bool shown_once_ = false;
  bool closed_ = false;
};

}  // namespace kovo
