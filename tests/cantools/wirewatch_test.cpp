// Wirewatch: its lines and filters as plain C++, the recorder with a gateway played over
// loopback, and the window under the offscreen platform.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QUdpSocket>
#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "can_fields.h"
#include "can_frame.h"
#include "help_failures.h"
#include "help_key.h"
#include "can_tool_test_support.h"
#include "image_checks.h"
#include "kovo_process.h"  // free_port
#include "picture_folder.h"
#include "status_lamp.h"
#include "temp_folder.h"
#include "theme.h"
#include "theme_colors.h"
#include "themed_panel.h"
#include "traffic_recorder.h"
#include "wirewatch_window.h"

namespace kovo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new ThemeEnv);

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(WirewatchLines, DisplayAndLogLinesOfAFrame) {
  const DecodedFrame f{2, 5017, 22, {10, 0, 255, 1, 2, 3, 4, 128}};
  EXPECT_EQ(DisplayLine(37, f),
            "37       D<-S 5017   22    10 $0A 00001010   0 $00 00000000 255 $FF 11111111 "
            "  1 $01 00000001   2 $02 00000010   3 $03 00000011   4 $04 00000100 128 $80 10000000 ");
  EXPECT_EQ(LogLine(37, f), "37,D<-S,5017,22:10,0,255,1,2,3,4,128");
}

TEST(WirewatchLines, LabelsAndLayouts) {
  const struct {
    DecodedFrame f;
    const char* label;
  } labels[] = {{{0, 0, 0, {}}, "ALL*"}, {{0, 1, 0, {}}, "d->s"}, {{1, 0, 0, {}}, "c->s"},
                {{2, 0, 0, {}}, "D<-S"}, {{3, 0, 0, {}}, "C<-S"}, {{0, 0, 4, {}}, "d->s"}};
  for (const auto& c : labels) EXPECT_EQ(DirectionLabel(c.f), c.label);

  std::vector<uint8_t> peak = frame(1, 0x1234, 0x56, {1, 2, 3, 4, 5, 6, 7, 8});
  const auto p = DecodeFrame(peak, FrameLayout::Peak);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->kind, 1);
  EXPECT_EQ(p->device, 0x1234);
  EXPECT_EQ(p->type, 0x56);
  EXPECT_EQ(p->data[7], 8);
  peak[3] = 0x81;
  EXPECT_FALSE(DecodeFrame(peak, FrameLayout::Peak));
  const std::vector<uint8_t> canet{0, 0x07, 0x12, 0x34, 0x56, 9, 8};  // short: the rest reads 0
  const auto c = DecodeFrame(canet, FrameLayout::Canet);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->kind, 3);
  EXPECT_EQ(c->device, 0x1234);
  EXPECT_EQ(c->type, 0x56);
  EXPECT_THAT(c->data, ElementsAre(9, 8, 0, 0, 0, 0, 0, 0));
}

TEST(WirewatchFields, ConverterFilterEditsAndValidator) {
  const struct {
    const char* text;
    int value;
  } bins[] = {{"100000001", 1}, {"11111111", 255}, {"111111111111", 255}, {" 101 ", 5},
              {"1x1", 5},       {"", 0}};
  for (const auto& b : bins) EXPECT_EQ(BinaryToByte(b.text), b.value) << b.text;

  const struct {
    const char* text;
    int64_t value;
    bool bad;
  } filters[] = {{"", -1, false}, {" ", -1, false}, {"17", 17, false}, {"0", 0, false},
                 {"-3", -1, true}, {"x", -1, true}, {"99999999999", -1, true}};
  for (const auto& f : filters) {
    const FilterField v = ReadFilterField(f.text);
    EXPECT_EQ(v.value, f.value) << f.text;
    EXPECT_EQ(v.bad, f.bad) << f.text;
  }
  EXPECT_EQ(CheckIntField("D3", "256", 0, 255).error, "D3: \"256\" is not valid (0..255)");
  EXPECT_EQ(CheckIntField("Server port", " 0 ", 1, 65535).error,
            "Server port: \"0\" is not valid (1..65535)");
  EXPECT_EQ(CheckIntField("Type", " 7 ", 0, 255).value, 7);
}

class RecorderTest : public ::testing::Test {
 protected:
  test::TempFolder dir;
  std::string log_path = dir.file("log.txt");
  TrafficRecorder recorder{log_path};
  uint16_t gateway_port = test::free_port(false);
  uint16_t port = test::free_port(false);
  QUdpSocket gateway;

  void SetUp() override { ASSERT_TRUE(gateway.bind(QHostAddress::LocalHost, gateway_port)); }
  void send(const std::vector<uint8_t>& d) {
    gateway.writeDatagram(reinterpret_cast<const char*>(d.data()), qint64(d.size()),
                          QHostAddress::LocalHost, port);
  }
  // Flushes until `n` lines are in the history.
  bool lines(size_t n) {
    return run_until([&] {
      recorder.Flush();
      return recorder.history().size() >= n;
    });
  }
  std::vector<uint8_t> gateway_datagram() {
    std::vector<uint8_t> out;
    if (!gateway.waitForReadyRead(2000)) return out;
    out.resize(size_t(gateway.pendingDatagramSize()));
    gateway.readDatagram(reinterpret_cast<char*>(out.data()), qint64(out.size()));
    return out;
  }
  static std::string gap_of(const std::string& line) { return line.substr(0, line.find(' ')); }
};

TEST_F(RecorderTest, RecordsTheGatewaysFramesAndLogsThemWithCrLf) {
  ASSERT_TRUE(recorder.ServerOn("127.0.0.1", std::to_string(port)));
  EXPECT_EQ(recorder.status(), "Listening on UDP port " + std::to_string(port));
  EXPECT_EQ(recorder.server_lamp(), LampOn);
  recorder.LogOn();
  EXPECT_EQ(recorder.status(), "Logging to " + log_path);
  EXPECT_EQ(recorder.log_lamp(), LampOn);

  send(frame(1, 17, 22, {0, 10}));
  send(frame(0, 17, 22, {1, 2, 3, 4, 5, 6, 7, 10}));
  send({0, 0x24, 0, 0x81});  // not a CAN frame
  ASSERT_TRUE(lines(2));
  const auto& h = recorder.history();
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[1].substr(9), "d->s 17     22     1 $01 00000001   2 $02 00000010   3 $03 00000011 "
                            "  4 $04 00000100   5 $05 00000101   6 $06 00000110   7 $07 00000111 "
                            " 10 $0A 00001010 ");
  EXPECT_EQ(h[0].substr(9, 5), "c->s ");
  EXPECT_EQ(recorder.packets(), 2);
  EXPECT_EQ(recorder.status(), "2 packets  -  logging to " + log_path);
  recorder.LogOff();
  EXPECT_EQ(recorder.status(), "Log closed: " + log_path);
  EXPECT_EQ(file_text(log_path), gap_of(h[0]) + ",c->s,17,22:0,10,0,0,0,0,0,0\r\n" + gap_of(h[1]) +
                                     ",d->s,17,22:1,2,3,4,5,6,7,10\r\n");
}

TEST_F(RecorderTest, OnlyTheGatewayIsHeardUnlessNoHostIsSet) {
  ASSERT_TRUE(recorder.ServerOn("127.0.0.1", std::to_string(port)));
  recorder.ReceiveAt(frame(0, 1, 1, {}), "10.1.2.3", 5);
  recorder.ReceiveAt(frame(0, 2, 1, {}), "127.0.0.1", 6);
  recorder.Flush();
  ASSERT_EQ(recorder.history().size(), 1u);
  EXPECT_EQ(recorder.history()[0].substr(14, 2), "2 ");

  ASSERT_TRUE(recorder.ServerOn("", std::to_string(port)));
  EXPECT_EQ(recorder.status(), "Listening on UDP port " + std::to_string(port) +
                                   " - no controller address: recording every sender");
  recorder.ReceiveAt(frame(0, 3, 1, {}), "10.1.2.3", 7);
  EXPECT_EQ(recorder.Flush(), 1u);
}

TEST_F(RecorderTest, FiltersAndTheMinimumGap) {
  // Every case starts from "ON" (gap reference 0).
  const struct {
    TrafficFilter filter;
    std::vector<std::pair<int64_t, uint16_t>> frames;  // time, device (kind 0, type 1)
    std::vector<std::string> shown;                    // gap and device of each line
  } cases[] = {
      {{-1, -1, -1, 100}, {{1000, 1}, {1060, 2}, {1120, 3}, {1300, 4}}, {"1000/1", "180/4"}},
      {{-1, 2, -1, -1}, {{10, 1}, {20, 2}, {35, 2}}, {"20/2", "15/2"}},
      {{1, -1, -1, -1}, {{10, 1}}, {}},
      {{0, -1, 1, -1}, {{10, 1}}, {"10/1"}},
      {{-1, -1, 2, -1}, {{10, 1}}, {}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(recorder.ServerOn("", std::to_string(port)));
    recorder.ClearList();
    recorder.SetFilter(c.filter);
    for (const auto& [t, dev] : c.frames) recorder.ReceiveAt(frame(0, dev, 1, {}), "", t);
    recorder.Flush();
    std::vector<std::string> shown;
    for (const std::string& l : recorder.history())
      shown.push_back(gap_of(l) + "/" + l.substr(14, l.find(' ', 14) - 14));
    EXPECT_EQ(shown, c.shown);
  }
  // ALL* passes the direction filters -1 and 0.
  recorder.ClearList();
  recorder.SetFilter({0, -1, -1, -1});
  recorder.ReceiveAt(frame(0, 0, 0, {}), "", 1);
  recorder.Flush();
  ASSERT_EQ(recorder.history().size(), 1u);
  EXPECT_EQ(recorder.history()[0].substr(9, 5), "ALL* ");
}

TEST_F(RecorderTest, HistoryIsCutToTheNewestLines) {
  ASSERT_TRUE(recorder.ServerOn("", std::to_string(port)));
  for (int i = 0; i < 100000; ++i) recorder.ReceiveAt(frame(0, 1, 1, {}), "", i);
  recorder.Flush();
  EXPECT_EQ(recorder.history().size(), 100000u);
  recorder.ReceiveAt(frame(0, 2, 1, {}), "", 200000);
  recorder.Flush();
  ASSERT_EQ(recorder.history().size(), 90000u);
  EXPECT_EQ(recorder.history().back().substr(14, 2), "2 ");
  EXPECT_EQ(recorder.packets(), 100001);
}

TEST_F(RecorderTest, ClearListKeepsLinesWaitingForTheLog) {
  ASSERT_TRUE(recorder.ServerOn("", std::to_string(port)));
  recorder.LogOn();
  recorder.ReceiveAt(frame(0, 1, 1, {}), "", 5);
  recorder.ClearList();
  EXPECT_EQ(recorder.status(), "List cleared");
  EXPECT_EQ(recorder.Flush(), 0u);
  EXPECT_TRUE(recorder.history().empty());
  recorder.LogOff();
  EXPECT_EQ(file_text(log_path), "5,d->s,1,1:0,0,0,0,0,0,0,0\r\n");
}

TEST_F(RecorderTest, LogFailuresShowAndStopLogging) {
  TrafficRecorder cannot_create(dir.file("missing/log.txt"));
  cannot_create.LogOn();
  EXPECT_FALSE(cannot_create.logging());
  EXPECT_EQ(cannot_create.log_lamp(), LampFail);
  EXPECT_EQ(cannot_create.status(), "Cannot create " + dir.file("missing/log.txt") +
                                        " (No such file or directory)");
  EXPECT_TRUE(cannot_create.status_error());

  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TrafficRecorder full("/dev/full");
  ASSERT_TRUE(full.ServerOn("", std::to_string(port)));
  full.LogOn();
  ASSERT_TRUE(full.logging());
  full.ReceiveAt(frame(0, 1, 1, {}), "", 5);
  full.Flush();
  EXPECT_FALSE(full.logging());
  EXPECT_EQ(full.log_lamp(), LampFail);
  EXPECT_TRUE(full.status_error());
  EXPECT_EQ(full.status(), "1 packets  -  Cannot write /dev/full (No space left on device): "
                           "logging stopped");
}

TEST_F(RecorderTest, SendPanel) {
  const std::array<std::string, 8> data{"1", "2", "3", "4", "5", "6", "7", "200"};
  std::string bad;
  EXPECT_FALSE(recorder.Send("127.0.0.1", std::to_string(gateway_port), "300", "9", data, &bad));
  EXPECT_EQ(recorder.status(), "Server is OFF: press ON first");

  ASSERT_TRUE(recorder.ServerOn("127.0.0.1", std::to_string(port)));
  recorder.SetFilter({-1, -1, -1, -1, FrameLayout::Canet});  // sends the 36-byte frame anyway
  ASSERT_TRUE(recorder.Send(" 127.0.0.1 ", std::to_string(gateway_port), "300", "9", data));
  EXPECT_EQ(recorder.status(), "Packet sent to device 300, type 9");
  EXPECT_EQ(gateway_datagram(), frame(2, 300, 9, {1, 2, 3, 4, 5, 6, 7, 200}));

  const struct {
    const char *device, *type, *d3, *port, *field, *error;
  } refused[] = {
      {"65536", "9", "4", "8300", "Device", "Device: \"65536\" is not valid (0..65535)"},
      {"1", "x", "4", "8300", "Type", "Type: \"x\" is not valid (0..255)"},
      {"1", "9", "256", "8300", "D3", "D3: \"256\" is not valid (0..255)"},
      {"1", "9", "4", "0", "Controller port", "Controller port: \"0\" is not valid (1..65535)"},
  };
  for (const auto& r : refused) {
    std::array<std::string, 8> d = data;
    d[3] = r.d3;
    bad.clear();
    EXPECT_FALSE(recorder.Send("127.0.0.1", r.port, r.device, r.type, d, &bad));
    EXPECT_EQ(bad, r.field);
    EXPECT_EQ(recorder.status(), r.error);
    EXPECT_TRUE(recorder.status_error());
  }
  EXPECT_FALSE(gateway.waitForReadyRead(200)) << "a refused frame is not sent";
}

TEST_F(RecorderTest, APortInUseIsReported) {
  QUdpSocket holder;
  ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress));
  EXPECT_FALSE(recorder.ServerOn("", std::to_string(port)));
  EXPECT_EQ(recorder.status(), "UDP port " + std::to_string(port) +
                                   " is in use (KOVO with CANBus active? Hubdeck open?)");
  EXPECT_EQ(recorder.server_lamp(), LampFail);
  EXPECT_FALSE(recorder.ServerOn("", "70000"));
  EXPECT_EQ(recorder.status(), "Server port: \"70000\" is not valid (1..65535)");
  holder.close();
  EXPECT_FALSE(recorder.ServerOn(" no such host ", std::to_string(port)));
  EXPECT_EQ(recorder.status(), "Controller address \"no such host\" not found");
  EXPECT_EQ(recorder.server_lamp(), LampFail);
  recorder.ServerOff();
  EXPECT_EQ(recorder.status(), "Server stopped");
  EXPECT_EQ(recorder.server_lamp(), LampOff);
}

// ---- the window ----

class WirewatchWindowTest : public RecorderTest {
 protected:
  test::HelpDocuments documents;
  std::unique_ptr<WirewatchWindow> window;
  void make(std::vector<std::string> args) {
    window = std::make_unique<WirewatchWindow>(recorder, args, documents.opener);
    window->show();
  }
  template <class T>
  T* find(const char* name) {
    T* w = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  void click(const char* name) { QTest::mouseClick(find<ThemedPanel>(name), Qt::LeftButton); }
  void type(const char* name, const char* text) {
    QLineEdit* e = find<QLineEdit>(name);
    e->setText(QString::fromLatin1(text));
  }
  QColor status_color() { return window->status_label()->palette().color(QPalette::WindowText); }
};

TEST_F(WirewatchWindowTest, ListensFromTheArgumentsAndShowsTheTraffic) {
  make({"127.0.0.1", std::to_string(gateway_port), std::to_string(port), "10"});
  EXPECT_EQ(find<QLineEdit>("Edit1")->text(), "127.0.0.1");
  EXPECT_EQ(find<QLineEdit>("Edit2")->text().toStdString(), std::to_string(gateway_port));
  EXPECT_EQ(find<QLabel>("version")->text(), "ver 1.3 B1");
  EXPECT_TRUE(recorder.listening());
  EXPECT_EQ(find<ThemedPanel>("ServerLamp")->caption(), lamp_look(LampOn).text);
  EXPECT_EQ(status_color(), QColor(colors::SecondaryText));

  send(frame(0, 5, 22, {10}));
  ASSERT_TRUE(run_until([&] { return window->list()->model()->rowCount() == 1; }));
  const QString line = window->list()->model()->index(0, 0).data().toString();
  EXPECT_TRUE(line.endsWith(QStringLiteral("d->s 5      22    10 $0A 00001010   0 $00 00000000 "
                                           "  0 $00 00000000   0 $00 00000000   0 $00 00000000 "
                                           "  0 $00 00000000   0 $00 00000000   0 $00 00000000 ")))
      << line.toStdString();
  EXPECT_EQ(window->status_label()->text(), "1 packets");

  // Invalid filter fields turn their text to the FAIL colour and mean "any".
  type("FilterDevice", "abc");
  EXPECT_EQ(find<QLineEdit>("FilterDevice")->palette().color(QPalette::Text), StatusTextColor(4));
  EXPECT_EQ(recorder.filter().device, -1);
  type("FilterDevice", "5");
  EXPECT_EQ(find<QLineEdit>("FilterDevice")->palette().color(QPalette::Text),
            QColor(colors::NormalText));
  EXPECT_EQ(recorder.filter().device, 5);
  find<QRadioButton>("c->s")->click();
  EXPECT_EQ(recorder.filter().direction, 1);
  find<QRadioButton>("CANET")->click();
  EXPECT_EQ(recorder.filter().layout, FrameLayout::Canet);

  click("ClearList");
  EXPECT_EQ(window->list()->model()->rowCount(), 0);
  EXPECT_EQ(window->status_label()->text(), "List cleared");

  type("EditBin", "100000001");
  click("Convert");
  EXPECT_EQ(find<QLineEdit>("EditDec")->text(), "1");
}

TEST_F(WirewatchWindowTest, SendPanelRefusesAndSends) {
  make({"127.0.0.1", std::to_string(gateway_port), std::to_string(port), "10"});
  type("SendDevice", "300");
  type("SendType", "9");
  type("SendD3", "256");
  click("Send");
  EXPECT_EQ(window->status_label()->text(), "D3: \"256\" is not valid (0..255)");
  EXPECT_EQ(status_color(), StatusTextColor(4));
  EXPECT_FALSE(gateway.waitForReadyRead(100));
  type("SendD3", "4");
  click("Send");
  EXPECT_EQ(window->status_label()->text(), "Packet sent to device 300, type 9");
  EXPECT_EQ(gateway_datagram(), frame(2, 300, 9, {0, 0, 0, 4, 0, 0, 0, 0}));
  click("ServerOff");
  EXPECT_EQ(find<ThemedPanel>("ServerLamp")->caption(), lamp_look(LampOff).text);
  click("Send");
  EXPECT_EQ(window->status_label()->text(), "Server is OFF: press ON first");
}

// What a view knows of the list: rebuilt only from the model's notifications.
class NotifiedRows : public QObject {
 public:
  explicit NotifiedRows(QAbstractItemModel& m) : model_(m) {
    connect(&m, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int a, int b) {
      for (int r = a; r <= b; ++r) rows.insert(rows.begin() + r, text(r));
    });
    connect(&m, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int a, int b) {
      rows.erase(rows.begin() + a, rows.begin() + b + 1);
    });
    connect(&m, &QAbstractItemModel::modelReset, this, [this] { reload(); });
    connect(&m, &QAbstractItemModel::layoutChanged, this, [this] { reload(); });
    connect(&m, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& a, const QModelIndex& b) {
              for (int r = a.row(); r <= b.row(); ++r) rows[size_t(r)] = text(r);
            });
    reload();
  }
  std::vector<std::string> rows;

 private:
  std::string text(int r) const { return model_.index(r, 0).data().toString().toStdString(); }
  void reload() {
    rows.clear();
    for (int r = 0; r < model_.rowCount(); ++r) rows.push_back(text(r));
  }
  QAbstractItemModel& model_;
};

// The model tester's complaints while it lives.
class ModelWarnings {
 public:
  ModelWarnings() {
    lines().clear();
    previous_ = qInstallMessageHandler(&keep);
  }
  ~ModelWarnings() { qInstallMessageHandler(previous_); }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> kept;
    return kept;
  }

 private:
  static void keep(QtMsgType, const QMessageLogContext& context, const QString& text) {
    if (context.category && std::string(context.category) == "qt.modeltest")
      lines().push_back(text.toStdString());
  }
  QtMessageHandler previous_ = nullptr;
};

TEST_F(WirewatchWindowTest, TheListIsToldExactlyWhatEachBatchChanged) {
  make({"", std::to_string(gateway_port), std::to_string(port), "10"});
  ASSERT_TRUE(recorder.listening());
  QAbstractItemModel& model = *window->list()->model();
  ModelWarnings warnings;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
  NotifiedRows view(model);

  uint32_t sent = 0;  // every line differs: its number is in its data bytes
  const struct {
    const char* what;
    size_t batch;
    bool clear_first;
  } steps[] = {
      {"into an empty list", 10, false},
      {"appended, no cut", 84990, false},
      {"cut, longer than before", 20000, false},
      {"cut to the same length", 10001, false},
      {"a batch larger than the history", 150000, false},
      {"cleared", 0, true},
      {"after a clear", 5, false},
  };
  for (const auto& step : steps) {
    if (step.clear_first) click("ClearList");
    for (size_t k = 0; k < step.batch; ++k, ++sent)
      recorder.ReceiveAt(frame(0, 1, 1, {uint8_t(sent >> 16), uint8_t(sent >> 8), uint8_t(sent)}),
                         "", int64_t(sent));
    window->TimerUI();
    ASSERT_EQ(view.rows.size(), recorder.history().size()) << step.what;
    EXPECT_TRUE(view.rows == recorder.history()) << step.what;
    EXPECT_THAT(warnings.lines(), ::testing::IsEmpty()) << step.what;
  }
}

// A 1366 x 768 laptop screen less the window frame and a task bar.
TEST_F(WirewatchWindowTest, OpensAndWorksWholeOnALaptopScreen) {
  make({"127.0.0.1", std::to_string(gateway_port), std::to_string(port), "10"});
  const QSize smallest = window->minimumSizeHint();
  EXPECT_LE(smallest.width(), 1300);
  EXPECT_LE(smallest.height(), 700);
  EXPECT_LE(window->width(), 1300);
  EXPECT_LE(window->height(), 700);

  window->resize(smallest);
  QApplication::processEvents();
  ASSERT_EQ(window->size(), smallest);
  QLabel* head = find<QLabel>("ListHeader");
  int controls = 0;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    const bool control = qobject_cast<ThemedPanel*>(w) || qobject_cast<QLineEdit*>(w) ||
                         qobject_cast<QRadioButton*>(w) || qobject_cast<QLabel*>(w);
    if (!control || w == head || !w->isVisibleTo(window.get())) continue;
    ++controls;
    const std::string name =
        (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) + ' ' +
                                         w->property("text").toString()
                                   : w->objectName())
            .toStdString();
    // Inside every widget that holds it, so no edge is clipped away...
    for (QWidget* child = w; child != window.get(); child = child->parentWidget())
      EXPECT_TRUE(child->parentWidget()->rect().contains(child->geometry()))
          << name << " is cut by " << child->parentWidget()->metaObject()->className();
    // ...and not squeezed below what its caption needs.
    if (!qobject_cast<QLineEdit*>(w)) EXPECT_GE(w->width(), w->minimumSizeHint().width()) << name;
    EXPECT_GE(w->height(), w->minimumSizeHint().height()) << name;
  }
  EXPECT_GT(controls, 40);

  // A whole line no longer fits; the list scrolls sideways and its head with it.
  for (uint8_t i = 0; i < 3; ++i) send(frame(0, 5000, 22, {i, 255, 255, 255, 255, 255, 255, 255}));
  ASSERT_TRUE(run_until([&] { return window->list()->model()->rowCount() == 3; }));
  EXPECT_GE(window->list()->height(), 5 * window->list()->fontMetrics().height());
  QScrollBar* sideways = window->list()->horizontalScrollBar();
  ASSERT_GT(sideways->maximum(), 0);
  sideways->setValue(sideways->maximum());
  QApplication::processEvents();
  const int head_right = head->mapTo(window.get(), QPoint(head->width(), 0)).x();
  const int list_right = window->list()->mapTo(window.get(), QPoint(window->list()->width(), 0)).x();
  const QScrollBar* upright = window->list()->verticalScrollBar();
  EXPECT_GE(head_right, list_right - (upright->isVisible() ? upright->width() : 0));
  EXPECT_LT(head->mapTo(window.get(), QPoint(0, 0)).x(), 0);
}

TEST_F(WirewatchWindowTest, F1OpensItsHelpPageInTheChosenLanguage) {
  make({"127.0.0.1", std::to_string(gateway_port), std::to_string(port), "10"});
  const std::string help = documents.program_folder + "help/";
  EXPECT_THAT(test::help_pages_on_f1(*window, documents.program_folder, documents.desktop),
              ElementsAre(help + "en/Wirewatch.html", help + "es/Wirewatch.html"));
}

// The tool logs on standard error: a help page that cannot open is written there as well
// as in its box, which is gone once closed.
TEST_F(WirewatchWindowTest, HelpThatCannotOpenIsWrittenToStandardError) {
  for (const test::HelpFailure& c : test::kHelpFailures) {
    SCOPED_TRACE(c.what);
    TrafficRecorder listening(dir.file("log.txt"));
    test::HelpDocuments help;
    WirewatchWindow w(listening, {"127.0.0.1", std::to_string(gateway_port), std::to_string(port), "10"},
                      help.opener);
    w.show();
    ::testing::internal::CaptureStderr();
    const std::string line = test::press_failing_f1(w, help, "Wirewatch", c);
    const std::string written = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(help.dialogs.boxes.size(), 1u);
    EXPECT_EQ(help.dialogs.boxes[0].caption, "Error");
    EXPECT_EQ(help.dialogs.boxes[0].text, line);
    EXPECT_THAT(written, HasSubstr(line + "\n"));
  }
}

TEST_F(WirewatchWindowTest, ButtonsStandOutOfTheirGround) {
  make({"127.0.0.1", std::to_string(gateway_port), std::to_string(port), "10"});
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  const QImage image = window->grab().toImage();
  int buttons = 0;
  for (ThemedPanel* panel : window->findChildren<ThemedPanel*>()) {
    if (!panel->is_button()) continue;
    ++buttons;
    const QRect r(panel->mapTo(window.get(), QPoint(0, 0)), panel->size());
    const QRgb ground = image.pixel(r.left() - 1, r.center().y());
    for (const QPoint edge : {r.topLeft(), QPoint(r.center().x(), r.bottom()), r.topRight()})
      EXPECT_GE(test::brightness_gap(image.pixel(edge), ground), test::kClearGap)
          << panel->objectName().toStdString();
    EXPECT_NE(image.pixel(r.center().x(), r.top() + 2), ground) << panel->objectName().toStdString();
  }
  EXPECT_EQ(buttons, 7);  // server and log ON and OFF, Send, "=", Clear list
}

TEST_F(WirewatchWindowTest, Screenshot) {
  // The status line names the log file: it goes to a folder that reads as a user's
  // program folder.
  test::PictureFolder program;
  const std::string log_file = program.file("log.txt");
  TrafficRecorder pictured{log_file};
  window = std::make_unique<WirewatchWindow>(
      pictured,
      std::vector<std::string>{"127.0.0.1", std::to_string(gateway_port), std::to_string(port), "10"},
      documents.opener);
  window->show();
  click("LogOn");
  for (uint8_t i = 0; i < 12; ++i)
    send(frame(i % 3, uint16_t(5000 + i % 4), 22, {i, uint8_t(i * 20), 0x63, 255, 1, 2, 3, 4}));
  ASSERT_TRUE(run_until([&] { return window->list()->model()->rowCount() == 12; }));
  EXPECT_EQ(window->status_label()->text().toStdString(), "12 packets  -  logging to " + log_file);
  const QPixmap shot = window->grab();
  EXPECT_FALSE(shot.isNull());
  if (const char* out = test::screenshot_output()) {
    EXPECT_TRUE(shot.save(QString::fromLocal8Bit(out) + QStringLiteral("/Wirewatch.png")));
  }
  window.reset();  // before the recorder it shows
}

}  // namespace
}  // namespace kovo
