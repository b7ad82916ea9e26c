// The kovomonitor program: one copy per user, its port from KOVO_MONITOR_PORT, and a
// clear end when that port cannot be had.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>

#include "free_port.h"
#include "monitor_peer.h"
#include "qt_app_environment.h"
#include "single_instance.h"
#include "temp_folder.h"

namespace kovo::monitor {
namespace {

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new kovo::test::QtAppEnvironment<QCoreApplication>);

TEST(SingleInstanceTest, SecondCopyAsksTheFirstToShowItselfAndEnds) {
  kovo::test::TempFolder dir;
  const QString folder = QString::fromStdString(dir.path().string());
  int show_requests = 0;
  {
    SingleInstance first(folder);
    ASSERT_TRUE(first.acquire());
    first.set_show_request([&] { ++show_requests; });
    SingleInstance second(folder);
    EXPECT_FALSE(second.acquire());
    test::Peer events(0);
    EXPECT_TRUE(events.wait_until([&] { return show_requests == 1; }));
  }
  SingleInstance after(folder);  // the first copy ended: the next one runs
  EXPECT_TRUE(after.acquire());
}

TEST(SingleInstanceTest, LockOfACopyThatDiedDoesNotStopTheNextOne) {
  kovo::test::TempFolder dir;
  // A lock and a socket file left behind by a process that no longer runs.
  QProcess gone;
  gone.start("/bin/true");
  ASSERT_TRUE(gone.waitForFinished());
  const QString pid = QString::number(gone.processId() ? gone.processId() : 999999);
  QFile lock(QString::fromStdString(dir.file("kovomonitor.lock")));
  ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
  lock.write((pid + "\nkovomonitor\n" + QSysInfo::machineHostName() + "\n").toUtf8());
  lock.close();
  dir.write("kovomonitor.socket", "");
  SingleInstance next(QString::fromStdString(dir.path().string()));
  EXPECT_TRUE(next.acquire());
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime = dir.path() / "runtime";
    std::filesystem::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);
    port = kovo::test::free_port(false);
  }
  void start(QProcess& p, const std::string& port_text) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("QT_QPA_PLATFORM", "offscreen");
    e.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    e.insert("KOVO_MONITOR_PORT", QString::fromStdString(port_text));
    p.setProcessEnvironment(e);
    p.start(QString(KOVO_BIN_DIR) + "/kovomonitor", {});
    ASSERT_TRUE(p.waitForStarted(10000));
  }
  static void stop(QProcess& p) {
    if (p.state() == QProcess::NotRunning) return;
    p.terminate();
    if (!p.waitForFinished(10000)) {
      p.kill();
      p.waitForFinished(10000);
    }
  }

  kovo::test::TempFolder dir;
  std::filesystem::path runtime;
  uint16_t port = 0;
};

TEST_F(ProgramTest, ListensOnItsPortAndASecondCopyEnds) {
  QProcess first;
  start(first, std::to_string(port));
  std::string out;
  test::Peer server(port);
  ASSERT_TRUE(server.wait_until([&] {
    first.waitForReadyRead(20);
    out += first.readAllStandardOutput().toStdString();
    return out.find("listening on UDP port " + std::to_string(port)) != std::string::npos;
  }, 20000)) << out;
  server.send("KOVO - MAIN - Ver 9.0 B4 #1");
  EXPECT_TRUE(server.wait_for("LISTDEVICES"));

  QProcess second;
  start(second, std::to_string(port));
  ASSERT_TRUE(second.waitForFinished(20000));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_NE(second.readAllStandardError().toStdString().find("already running"), std::string::npos);
  EXPECT_EQ(first.state(), QProcess::Running);
  stop(first);
}

TEST_F(ProgramTest, PortThatCannotBeHadEndsTheProgramWithAMessage) {
  QUdpSocket taken;
  ASSERT_TRUE(taken.bind(QHostAddress::LocalHost, port));
  struct Case {
    std::string port_text;
    const char* message;
  };
  for (const Case& c : {Case{std::to_string(port), "Cannot listen on UDP port"},
                        Case{"abc", "KOVO_MONITOR_PORT is not a port number: abc"},
                        Case{"70000", "KOVO_MONITOR_PORT is not a port number"}}) {
    SCOPED_TRACE(c.port_text);
    QProcess p;
    start(p, c.port_text);
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_NE(p.readAllStandardError().toStdString().find(c.message), std::string::npos);
  }
}

}  // namespace
}  // namespace kovo::monitor
