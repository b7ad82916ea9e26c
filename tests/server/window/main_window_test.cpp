// kovo's main window over an in-process runtime, under the offscreen platform: what the
// panels show with a real KOVP client on loopback, the buttons and the dialog hooks with
// their reload rules, the tray, the start-hidden step and the log.
#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTcpServer>
#include <QTcpSocket>
#include <gmock/gmock.h>

#include <filesystem>

#include "can_tool_buttons.h"
#include "can_tools.h"
#include "log_feed.h"
#include "picture_folder.h"
#include "program_marker.h"
#include "server_face.h"
#include "status_lamp.h"
#include "theme_colors.h"
#include "window_fixture.h"

namespace kovo {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using Kind = test::RecordingDesktop::Kind;
using Opened = test::RecordingDesktop::Opened;

const auto* const kApp = ::testing::AddGlobalTestEnvironment(new test::ThemeEnvironment);

class MainWindowTest : public test::WindowFixture {
 protected:
  QString text(const char* name) const { return window->value(name)->text(); }
  QString lamp(const char* name) const { return window->lamp(name)->caption(); }
  // The lamp's face as painted, at a corner away from its caption.
  QColor face(const char* name) const {
    return window->lamp(name)->grab().toImage().pixelColor(2, 2);
  }
  QColor label_colour(const char* name) const {
    return window->value(name)->palette().color(QPalette::WindowText);
  }
};

TEST_F(MainWindowTest, AKovpClientOnLoopbackShowsInThePanelsAndTheLog) {
  start(base_ini() + "MINIMIZED=NO\nKOVP_TIMEOUT=0\n");
  ASSERT_TRUE(running());
  ASSERT_TRUE(run_until([&] { return lamp("kovp") == "ON"; }));
  EXPECT_EQ(text("kovpHost"), "127.0.0.1");
  EXPECT_EQ(text("kovpPort"), QString::number(port));
  EXPECT_EQ(text("kovpClients"), "0");
  EXPECT_EQ(face("kovp"), QColor(colors::LampOnFace));
  // Disabled modules are OFF; the simulator without a bridge waits.
  EXPECT_EQ(lamp("clients"), "OFF");
  EXPECT_EQ(lamp("can"), "OFF");
  EXPECT_EQ(text("link0Status"), "Disabled");
  EXPECT_EQ(lamp("sim"), "WAIT");
  EXPECT_EQ(face("sim"), QColor(colors::LampWaitFace));
  EXPECT_EQ(label_colour("simStatus"), status_text_color(LampWait));
  EXPECT_EQ(lamp("cards"), "RUN");
  EXPECT_EQ(text("cardStatus"), "Running");

  QTcpSocket client;
  client.connectToHost(QStringLiteral("127.0.0.1"), port);
  ASSERT_TRUE(run_until([&] { return text("kovpClients") == "1"; }));
  EXPECT_THAT(view_lines(), Contains("KOVP client connected"));
  client.disconnectFromHost();
  ASSERT_TRUE(run_until([&] { return text("kovpClients") == "0"; }));
}

TEST_F(MainWindowTest, APortInUseLightsTheServerLampFail) {
  QTcpServer holder;
  ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, port));
  start(base_ini() + "MINIMIZED=NO\n");
  ASSERT_TRUE(running());
  ASSERT_TRUE(run_until([&] { return lamp("kovp") == "FAIL"; }));
  EXPECT_EQ(face("kovp"), QColor(colors::LampFailFace));
}

TEST_F(MainWindowTest, StartsHiddenInTheTrayOnlyAfterTheFirstStart) {
  start(base_ini());  // MINIMIZED defaults to YES
  EXPECT_TRUE(window->isVisible()) << "the window shows until the runtime runs";
  ASSERT_TRUE(running());
  ASSERT_TRUE(run_until([&] { return !window->isVisible(); }));
  EXPECT_TRUE(tray.is_shown);
  EXPECT_EQ(logic->presence(), MainWindowLogic::Presence::InTray);

  tray.click();  // a left click brings it back
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(tray.is_shown);

  // After a reload it never hides by itself again.
  click("Reload");
  ASSERT_EQ(count("*RELOADING KOVO*"), 1u);
  ASSERT_TRUE(running());
  QTest::qWait(1500);
  EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowTest, AReloadBeforeTheFirstStartKeepsTheWindowShown) {
  start(base_ini() + "VDEVICES_ENABLE=YES\nVDEVICES_WAIT=300\n");
  ASSERT_TRUE(runtime->start_pending());
  window->tray_menu()->actions().at(1)->trigger();  // Reload is never held back
  ASSERT_TRUE(running());
  QTest::qWait(1500);
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(tray.is_shown);
}

TEST_F(MainWindowTest, TheTrayButtonAndMenu) {
  start(base_ini() + "MINIMIZED=NO\n");
  ASSERT_TRUE(running());
  QStringList items;
  for (QAction* a : window->tray_menu()->actions()) items << a->text();
  EXPECT_EQ(items, (QStringList{"Maximize", "Reload", "End program"}));
  EXPECT_EQ(tray.menu, window->tray_menu());
  EXPECT_EQ(tray.tool_tip, "KOVO");

  click("Tray");
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(tray.is_shown);
  window->tray_menu()->actions().at(0)->trigger();  // Maximize
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(tray.is_shown);

  window->tray_menu()->actions().at(1)->trigger();  // Reload
  EXPECT_EQ(count("*RELOADING KOVO*"), 1u);

  // Without a tray the window minimises instead of vanishing.
  tray.has_tray = false;
  click("Tray");
  EXPECT_TRUE(window->isMinimized());
  tray.click();
  EXPECT_FALSE(window->isMinimized());

  window->tray_menu()->actions().at(2)->trigger();  // End program
  EXPECT_TRUE(runtime->ended());
}

TEST_F(MainWindowTest, DialogHooksAndTheirReloadRules) {
  start(base_ini() + "MINIMIZED=NO\n");
  ASSERT_TRUE(running());
  // Without hooks the buttons are there and do nothing.
  for (const char* b : {"Setup", "Config Devices", "Multi-Scripts", "CANBus Cfg.", "Wirewatch",
                        "Card Tools"})
    click(b);
  EXPECT_EQ(count("*RELOADING KOVO*"), 0u);

  std::vector<std::string> setup_paths;
  bool save = false;
  logic->hooks.setup = [&](const std::string& path) {
    setup_paths.push_back(path);
    return save;
  };
  click("Setup");  // closed without Save: no reload
  EXPECT_EQ(count("*RELOADING KOVO*"), 0u);
  save = true;
  click("Setup");
  EXPECT_EQ(count("*RELOADING KOVO*"), 1u);
  EXPECT_THAT(setup_paths, ElementsAre(dir.file("kovo.ini"), dir.file("kovo.ini")));
  click("Setup");  // held back while the start is pending
  EXPECT_EQ(setup_paths.size(), 2u);
  ASSERT_TRUE(running());

  // Config Devices gets copies of the connected cards and always reloads with the script,
  // from its button and from a double click in the card list.
  cards->devices().create_virtual_device(kTypeTiltarm, 5);
  std::vector<size_t> sizes;
  logic->hooks.config_devices = [&](std::vector<DeviceLinkEntry>& devices) {
    sizes.push_back(devices.size());
  };
  click("Empty Script");
  ASSERT_EQ(count("*RELOADING KOVO*"), 2u);
  ASSERT_TRUE(running());
  EXPECT_TRUE(runtime->empty_script());
  cards->devices().create_virtual_device(kTypeTiltarm, 5);
  window->RefreshNow();
  ASSERT_EQ(window->device_list()->count(), 1);
  click("Config Devices");
  EXPECT_EQ(count("*RELOADING KOVO*"), 3u);
  EXPECT_FALSE(runtime->empty_script());
  ASSERT_TRUE(running());
  cards->devices().create_virtual_device(kTypePushpad, 6);
  QTest::mouseDClick(window->device_list()->viewport(), Qt::LeftButton);
  EXPECT_EQ(count("*RELOADING KOVO*"), 4u);
  EXPECT_THAT(sizes, ElementsAre(2u, 1u)) << "Tiltarm with its analog block; then the Pushpad";

  int multi = 0;
  logic->hooks.multi_scripts = [&] { ++multi; };
  click("Multi-Scripts");  // not held back by the pending start
  EXPECT_EQ(multi, 1);
  EXPECT_EQ(count("*RELOADING KOVO*"), 5u);

  // Empty Script, then the dialog while that start is still pending: the script is back.
  ASSERT_TRUE(running());
  click("Empty Script");
  ASSERT_TRUE(runtime->start_pending());
  click("Multi-Scripts");
  EXPECT_EQ(count("*RELOADING KOVO*"), 7u);
  EXPECT_FALSE(runtime->empty_script());
}

TEST_F(MainWindowTest, SlaveModeTurnsTheScriptButtonsOff) {
  start(base_ini() + "MINIMIZED=NO\nVDEVICES_SLAVE=YES\n");
  ASSERT_TRUE(running());
  window->RefreshNow();
  for (const char* b : {"Reload", "Empty Script", "Config Devices", "Multi-Scripts"})
    EXPECT_FALSE(window->button(b)->isEnabled()) << b;
  EXPECT_TRUE(window->button("Setup")->isEnabled());
  logic->Reload();
  EXPECT_EQ(count("*RELOADING KOVO*"), 0u);
}

TEST_F(MainWindowTest, DesktopButtonsAndHelp) {
  start(base_ini() + "MINIMIZED=NO\n");
  ASSERT_TRUE(running());
  click("Edit .INI");
  click("Help");
  dir.write("Config_kovo.ini", "1\r\n");
  QTest::keyClick(window.get(), Qt::Key_F1);
  EXPECT_THAT(desktop.opened,
              ElementsAre(Opened{Kind::Document, dir.file("kovo.ini")},
                          Opened{Kind::Document, folder + "help/en/kovo.html"},
                          Opened{Kind::Document, folder + "help/es/kovo.html"}));
  desktop.opened.clear();
  desktop.result = false;
  click("Script Dir.");
  EXPECT_THAT(desktop.opened, ElementsAre(Opened{Kind::Folder, folder + "KOVO_Scripts/"}));
  EXPECT_THAT(dialogs.boxes,
              ElementsAre("Error|Cannot open directory " + folder + "KOVO_Scripts/"));
}

TEST_F(MainWindowTest, WhatTheDesktopCannotOpenIsSaidWithItsPathInABoxAndTheLog) {
  start(base_ini() + "MINIMIZED=NO\n");
  ASSERT_TRUE(running());
  const std::string ini = dir.file("kovo.ini"), page = folder + "help/en/kovo.html";
  const std::string no_application = ": no application could be found to open it";
  struct Case {
    const char* button;
    bool page_there;
    bool desktop_starts;  // and what it started gives up afterwards
    std::string said;
  } cases[] = {
      {"Edit .INI", false, false, "Cannot open " + ini + no_application},
      {"Edit .INI", false, true, "Cannot open " + ini + no_application},
      {"Help", false, false, "Cannot open " + page + ": there is no such file"},
      {"Help", true, false, "Cannot open " + page + no_application},
      {"Help", true, true, "Cannot open " + page + no_application},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.button) + (c.desktop_starts ? ", gives up later" : ", fails"));
    if (c.page_there) dir.write("help/en/kovo.html", "<html></html>");
    else fs::remove(page);
    desktop.result = c.desktop_starts;
    dialogs.boxes.clear();
    lines.clear();
    click(c.button);
    if (c.desktop_starts) {
      EXPECT_TRUE(dialogs.boxes.empty());
      desktop.give_up();
    }
    EXPECT_THAT(dialogs.boxes, ElementsAre("Error|" + c.said));
    EXPECT_THAT(lines, ElementsAre(c.said));
  }
}

TEST_F(MainWindowTest, ALongLogLineWrapsSoItsEndShows) {
  start(base_ini() + "MINIMIZED=NO\n");
  const std::string warning =
      "kovo.ini WARNING: the file was not read: KOVP, the device link and the CAN link listen "
      "on 127.0.0.1 only until a reload reads it";
  ASSERT_TRUE(running());
  window->RefreshNow();
  window->log_view()->clear();
  log.line(warning);
  ASSERT_EQ(view_lines(), std::vector<std::string>{warning});
  QApplication::processEvents();
  QPlainTextEdit& view = *window->log_view();
  EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0);
  ASSERT_NE(view.document()->firstBlock().layout(), nullptr);
  EXPECT_GT(view.document()->firstBlock().layout()->lineCount(), 1);
}

TEST_F(MainWindowTest, LaunchButtonsFindTheirProgramsOrSayWhereTheyLooked) {
  // A marked configurator that writes down its arguments.
  const std::string args = dir.file("args");
  dir.write("config_kovo", "#!/bin/sh\n# " + std::string(kProgramMarker) +
                               "\nfor a in \"$@\"; do echo \"$a\"; done > '" + args + "'\n");
  fs::permissions(dir.file("config_kovo"), fs::perms::owner_all);
  dir.write("panel.vxs", "");
  start(base_ini() + "MINIMIZED=NO\nCONFIG_FILE=panel.vxs\n");
  ASSERT_TRUE(running());
  lines.clear();
  click("KOVO Monitor");
  click("KOVPConsole");
  click("Hubdeck");
  EXPECT_THAT(lines, ElementsAre("Launch KOVO_Monitor", "kovomonitor not found in " + folder,
                                 "Launch KOVPConsole", "KOVPconsole not found in " + folder,
                                 "Hubdeck not found in " + folder));
  lines.clear();
  click("Edit Script");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Launch Config_Kovo");
  EXPECT_EQ(lines[1].rfind("Launch " + dir.file("config_kovo") + "  (", 0), 0u) << lines[1];
  ASSERT_TRUE(run_until([&] { return fs::exists(args) && fs::file_size(args) > 0; }));
  EXPECT_EQ(test::read_bytes(args), dir.file("panel.vxs") + "\n");
}

// A source script (or a list of sources) compiles into a .vxs that the next reload
// compiles over: Edit Script opens what CONFIG_FILE names, in the text editor.
class EditScriptOfASource : public test::WindowFixture,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(EditScriptOfASource, OpensTheSourceNotItsCompiledScript) {
  folder = test::own_program_folder(dir) + "/";  // with kovo_compiler
  dir.write("panel.txt", "Var 0001, Name GO, Value 1\n");
  dir.write("panel.lst", dir.file("panel.txt") + "\n");
  const std::string source = dir.file(GetParam());
  start(base_ini() + "MINIMIZED=NO\nCONFIG_FILE=" + GetParam() + "\n");
  ASSERT_TRUE(running());
  ASSERT_EQ(runtime->script_path(), dir.file("panel.vxs")) << "the source was compiled";
  lines.clear();
  click("Edit Script");
  EXPECT_THAT(desktop.opened, ElementsAre(Opened{Kind::Document, source}));
  EXPECT_THAT(lines, ElementsAre("Launch Config_Kovo", "Edit " + source));
  EXPECT_TRUE(dialogs.boxes.empty());

  // A source the desktop cannot open is said, as Edit .INI says it.
  const std::string said = "Cannot open " + source + ": no application could be found to open it";
  desktop.result = false;
  lines.clear();
  click("Edit Script");
  EXPECT_THAT(dialogs.boxes, ElementsAre("Error|" + said));
  EXPECT_THAT(lines, ElementsAre("Launch Config_Kovo", "Edit " + source, said));
}

INSTANTIATE_TEST_SUITE_P(Sources, EditScriptOfASource, ::testing::Values("panel.txt", "panel.lst"));

TEST_F(MainWindowTest, TheLogKeepsTheNewestLinesAndADoubleClickClearsIt) {
  start(base_ini() + "MINIMIZED=NO\n");
  const size_t total = kLogViewLines + 50;
  for (size_t i = 1; i <= total; ++i) log.line("line " + std::to_string(i));
  const std::vector<std::string> shown = view_lines();
  ASSERT_EQ(shown.size(), kLogViewLines);
  EXPECT_EQ(shown.front(), "line 51");
  EXPECT_EQ(shown.back(), "line " + std::to_string(total));
  // Lines from another thread arrive on the window's thread.
  std::thread([&] { log.line("<b>from a connection thread</b>"); }).join();
  ASSERT_TRUE(run_until([&] { return view_lines().back() == "<b>from a connection thread</b>"; }));
  QTest::mouseDClick(window->log_view()->viewport(), Qt::LeftButton);
  EXPECT_TRUE(window->log_view()->toPlainText().isEmpty());
}

TEST_F(MainWindowTest, ClosingTheWindowShutsTheServerDown) {
  start(base_ini() + "MINIMIZED=NO\n");
  ASSERT_TRUE(running());
  window->close();
  EXPECT_TRUE(runtime->ended());
}

// Without a screen the face writes what the lamps would show.
TEST_F(MainWindowTest, HeadlessServerTellsItsStateInTheLog) {
  ServerRuntime::Options o;
  o.program_folder = folder;
  o.arguments = {dir.write("kovo.ini", base_ini() + "FSUIPCDISABLE=YES\nVARDO_DISABLE=YES\n")};
  o.sim = std::make_unique<ShmFsuipcLink>("/kovo-win-none-" + std::to_string(getpid()));
  runtime = std::make_unique<ServerRuntime>(std::move(o), log, dialogs);
  ServerFace face(*runtime, log, nullptr, dialogs, false);
  EXPECT_EQ(face.window(), nullptr);
  runtime->Start();
  const std::string listening = "KOVP server: listening on 127.0.0.1 port " + std::to_string(port);
  ASSERT_TRUE(run_until([&] { return count(listening) == 1; }));
  EXPECT_EQ(count("Simulator: Disabled"), 1u);
  EXPECT_EQ(count("KOVP client #0: Disabled"), 1u);
  EXPECT_EQ(count("Cards: 0 connected (Disabled)"), 1u);
  QTcpSocket client;
  client.connectToHost(QStringLiteral("127.0.0.1"), port);
  ASSERT_TRUE(run_until([&] { return count("KOVP clients: 1") == 1; }));
  EXPECT_EQ(count(listening), 1u) << "an unchanged part is not repeated";
}

}  // namespace
}  // namespace kovo

namespace kovo {
namespace {

// The pictures of the main window for the README and the help: a running server with a
// KOVP client, a few cards and a simulator that is not there yet. `make screenshots`
// sets KOVO_SCREENSHOTS to docs/images; otherwise the pictures go to the test's folder.
class MainWindowPicture : public MainWindowTest {
 protected:
  // The log and the file line name the settings and the script: they live in a folder
  // that reads as a user's program folder.
  test::PictureFolder program;
  QTcpSocket client;
  std::unique_ptr<CanTools> can_tools;
  std::unique_ptr<CanToolButtons> can_buttons;

  void TearDown() override {
    // The runtime goes before the folder it reads; the buttons before the logic they hook.
    can_buttons.reset();
    can_tools.reset();
    MainWindowTest::TearDown();
  }

  void show_running_cockpit() {
    folder = program.path().string() + "/";
    settings_folder = program.path();
    // The example cockpit, compiled as the configurator compiles it, so the picture shows
    // a loaded script.
    const QString source = QStringLiteral(KOVO_TEST_DATA "/../../examples/cockpit.txt");
    ASSERT_EQ(QProcess::execute(QStringLiteral(KOVO_BIN_DIR "/kovo_compiler"),
                                {QStringLiteral("None"), source,
                                 QString::fromStdString(program.file("cockpit.vxs")),
                                 QString::fromStdString(program.file("compile.log"))}),
              0);
    start(base_ini() + "MINIMIZED=NO\nCONFIG_FILE=cockpit.vxs\nKOVPCLIENT1_DISABLE=NO\n"
                       "KOVPCLIENT1_HOST=127.0.0.1\nKOVPCLIENT1_PORT=" +
          std::to_string(test::free_port(true)) + "\n");
    ASSERT_TRUE(running());
    can_tools = std::make_unique<CanTools>(*cards, logic->launcher(),
                                           [this](const std::string& l) { log.line(l); });
    can_buttons = std::make_unique<CanToolButtons>(*logic, *can_tools, window.get());
    cards->devices().create_virtual_device(kTypeTiltarm, 5);
    cards->devices().create_virtual_device(kTypePushpad, 6);
    cards->devices().create_virtual_device(kTypeGaugedrive, 7);
    client.connectToHost(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(run_until([&] { return text("kovpClients") == "1"; }));
    window->resize(1000, 700);
    window->RefreshNow();
    QTest::qWait(50);
    if (test::screenshot_output() != nullptr) {
      for (const std::string& l : view_lines()) EXPECT_EQ(l.find("kovo-test-"), std::string::npos) << l;
    }
  }

  void save(const QPixmap& picture, const char* name) {
    const char* env = test::screenshot_output();
    const fs::path out = fs::path(env ? env : dir.path().string()) / name;
    ASSERT_TRUE(picture.save(QString::fromStdString(out.string()))) << out;
  }
};

TEST_F(MainWindowPicture, Screenshot) {
  show_running_cockpit();
  save(window->grab(), "kovo-main-window.png");
}

// The Card Tools menu as it pops up below its button, over whatever lies below the window
// (left transparent).
TEST_F(MainWindowPicture, CardToolsMenuScreenshot) {
  show_running_cockpit();
  const ThemedPanel* button = window->button(QStringLiteral("Card Tools"));
  const auto below_button = [&] { return button->mapToGlobal(QPoint(0, button->height())); };
  click("Card Tools");
  QMenu* menu = can_buttons->menu();
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(run_until([&] { return menu->isVisible(); }));
  // A menu that would leave the screen is moved into it: the offscreen screen is smaller
  // than the window, so the window moves until the menu fits below its button, as on a
  // screen large enough for both.
  const QRect screen = menu->screen()->availableGeometry();
  // (A margin: the style keeps menus a little off the screen's edge.)
  const QRect wanted = QRect(below_button(), menu->size()).adjusted(0, 0, 20, 20);
  const QPoint shift(std::min(0, screen.right() - wanted.right()),
                     std::min(0, screen.bottom() - wanted.bottom()));
  if (!shift.isNull()) {
    menu->close();
    window->move(window->pos() + shift);
    ASSERT_TRUE(run_until([&] { return !menu->isVisible(); }));
    click("Card Tools");
    ASSERT_TRUE(run_until([&] { return menu->isVisible(); }));
  }
  // Moved, the window was made active and its device list took the focus; the first
  // picture shows no focus either.
  if (QWidget* focused = window->focusWidget()) focused->clearFocus();
  QTest::qWait(50);
  EXPECT_EQ(menu->geometry().topLeft(), below_button());
  const QRect framed = window->geometry();
  const QRect area = framed.united(menu->geometry());
  QPixmap picture(area.size());
  picture.fill(Qt::transparent);
  {
    QPainter painter(&picture);
    painter.drawPixmap(framed.topLeft() - area.topLeft(), window->grab());
    painter.drawPixmap(menu->geometry().topLeft() - area.topLeft(), menu->grab());
  }
  save(picture, "kovo-card-tools.png");
  menu->close();
}

}  // namespace
}  // namespace kovo
