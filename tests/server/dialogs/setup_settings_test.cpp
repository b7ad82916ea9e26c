// The Setup dialog's file in and file out: which lines it knows, what it shows, what it
// writes back byte for byte, and that an untouched save changes nothing the server does.
#include "setup_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "file_bytes.h"
#include "temp_folder.h"
#include "win1252.h"

namespace kovo {
namespace {

using ::testing::HasSubstr;

SetupFields fields_for_server(const ServerSettings& s = ServerSettings{}) {
  return MissingKeyFields(s);
}

std::string saved_untouched(const test::TempFolder& dir, std::string_view ini,
                            const ServerSettings& current = ServerSettings{}) {
  const std::string path = dir.write("kovo.ini", ini);
  std::string error;
  auto doc = SetupDocument::Load(path, &error);
  EXPECT_TRUE(doc) << error;
  doc->Apply(doc->Fill(fields_for_server(current)));
  const FileOutcome saved = doc->Save();
  EXPECT_TRUE(saved.ok) << saved.message;
  return test::read_bytes(path);
}

TEST(SetupDocument, KeepsUnknownLinesInPlaceAndAppendsMissingKeysInTheirOrder) {
  test::TempFolder dir;
  const std::string out = saved_untouched(dir,
      "// my cockpit\r\n"
      "name = My Cockpit\r\n"
      "GANTRY=1,4,1,12\r\n"
      "SOUND=click.wav\r\n"
      "\r\n"
      "Config_File= Scripts/Panel.vxs\n"
      "kovp_port=9000\n"
      "NAME=second one\n"
      "#12=AB\\C\n");
  EXPECT_EQ(out,
            "// my cockpit\r\n"
            "Name=MYCOCKPIT\r\n"
            "GANTRY=1,4,1,12\r\n"
            "SOUND=click.wav\r\n"
            "\r\n"
            "Config_File= Scripts/Panel.vxs\r\n"
            "KOVP_port=9000\r\n"
            "Name=SECONDONE\r\n"
            "#12=AB\\C\r\n"
            "Minimized=Yes\r\n"
            "Toggle_delay=2\r\n"
            "Vardo_disable=No\r\n"
            "Divisor_AD=1\r\n"
            "Local_ip=Yes\r\n"
            "KOVP_ip=\r\n"
            "KOVP_timeout=0\r\n"
            "Monitor_disable=No\r\n"
            "Monitor_time=2\r\n"
            "FSUipcdisable=No\r\n"
            "FSUipcRefresh=1000\r\n"
            "KOVPini_delay=3000\r\n"
            "KOVPclient0_disable=No\r\n"
            "KOVPclient0_host=\r\n"
            "KOVPclient0_port=8096\r\n"
            "KOVPclient1_disable=No\r\n"
            "KOVPclient1_host=\r\n"
            "KOVPclient1_port=8097\r\n"
            "CANBus_disable=No\r\n"
            "CANBus_host=\r\n"
            "CANBus_port=8300\r\n"
            "CANBus_Rport=50000\r\n"
            "CANBus_Timeout=5\r\n"
            "CANBus_Net=10\r\n"
            "Vdevices_enable=No\r\n"
            "Vdevices_wait=1\r\n"
            "Vdevices_slave=No\r\n"
            "Vdevices_host=localhost\r\n"
            "Vdevices_port=9000\r\n"
            "VJoy_enable=No\r\n"
            "Sound_disable=Yes\r\n"
            "Volume=100\r\n");
}

TEST(SetupDocument, ShowsWhatTheFileHolds) {
  test::TempFolder dir;
  std::string error;
  auto doc = SetupDocument::Load(dir.write("kovo.ini",
                                           "name = My Cockpit\n"
                                           "CONFIG_FILE= Scripts/Panel.vxs\n"
                                           "Monitor_Disable=maybe\n"
                                           "Minimized=maybe\n"
                                           "fsuipcdisable=no\n"
                                           "Local_IP=NO\n"),
                                 &error);
  ASSERT_TRUE(doc) << error;
  const SetupFields f = doc->Fill(fields_for_server());
  EXPECT_EQ(f[24 - 1].text, "MYCOCKPIT");
  EXPECT_EQ(f[26 - 1].text, " Scripts/Panel.vxs");
  EXPECT_FALSE(f[11 - 1].checked);  // "Monitor enabled:" needs NO
  EXPECT_FALSE(f[23 - 1].checked);  // "Minimize:" needs YES
  EXPECT_TRUE(f[19 - 1].checked);
  EXPECT_FALSE(f[33 - 1].checked);
  doc->Apply(f);
  const auto lines = doc->Lines();
  EXPECT_EQ(lines[2], "Monitor_disable=Yes");
  EXPECT_EQ(lines[3], "Minimized=No");
  EXPECT_EQ(lines[4], "FSUipcdisable=No");
  EXPECT_EQ(lines[5], "Local_ip=No");
}

// The name field shows the name upper-cased as the server reads it, accented letters too,
// whichever encoding the file is in; a character the code page lacks stays as written.
TEST(SetupDocument, ShowsTheNameUpperCasedAsTheServerReadsIt) {
  const struct {
    std::string file, shown;
  } cases[] = {
      {"name = Se\xC3\xB1or \xC3\xA9t\xC3\xA9\n", "SE\xC3\x91OR\xC3\x89T\xC3\x89"},  // UTF-8
      {"name = Se\xF1or \xE9t\xE9\n", "SE\xC3\x91OR\xC3\x89T\xC3\x89"},                  // Windows-1252
      {"NAME=\xC5\x93uvre \xC5\x81\xC3\xB3" "d\xC5\xBA\n", "\xC5\x92UVRE\xC5\x81\xC3\x93" "D\xC5\xBA"},
  };
  for (const auto& c : cases) {
    test::TempFolder dir;
    const std::string path = dir.write("kovo.ini", c.file);
    std::string error;
    auto doc = SetupDocument::Load(path, &error);
    ASSERT_TRUE(doc) << error;
    EXPECT_EQ(doc->Fill(fields_for_server())[24 - 1].text, c.shown) << c.file;
    SettingsReader server([](const std::string&) {});
    server.load(path, dir.path().string() + "/");
    if (c.shown.find("\xC5\x81") == std::string::npos)  // the server has no Ł
      EXPECT_EQ(AnsiToUtf8(server.settings.name), c.shown) << c.file;
  }
}

TEST(SetupDocument, WritesWhatTheControlsHold) {
  test::TempFolder dir;
  std::string error;
  auto doc = SetupDocument::Load(dir.write("kovo.ini", "VARDO_DISABLE=YES\n"), &error);
  ASSERT_TRUE(doc);
  SetupFields f = doc->Fill(fields_for_server());
  f[20 - 1].checked = true;          // Vardos enabled
  f[24 - 1].text = "Cockpit 2";      // as typed
  f[35 - 1].checked = true;
  doc->Apply(f);
  const auto lines = doc->Lines();
  EXPECT_EQ(lines[0], "Vardo_disable=No");
  EXPECT_EQ(lines[1], "Name=Cockpit 2");
  EXPECT_EQ(lines[lines.size() - 3], "VJoy_enable=Yes");
}

// What the server does with a read: texts it only compares with "YES" as their meaning,
// host names without regard to case. The name is left out (see below).
std::string describe(const SettingsReader& r) {
  const ServerSettings& s = r.settings;
  auto host = [](std::string h) {
    for (char& c : h) c = char(std::toupper(uint8_t(c)));
    return h;
  };
  std::ostringstream o;
  o << s.window << '|' << s.config_file << '|' << s.vdevices_enable << s.vdevices_wait
    << host(s.vdevices_host) << s.vdevices_port << s.divisor_ad << s.monitor_time << s.monitor_disable
    << s.toggle_delay << s.fsuipc_disable << s.vardo_disable << s.canbus_timeout << s.vjoy_enable
    << s.sound_disable << s.volume << s.minimized << '|' << s.kovpini_delay
    << s.vdevices_slave << s.local_ip << '|' << s.kovp_ip << '|' << s.kovp_port << s.kovp_timeout
    << s.fsuipc_refresh << '|' << r.client0_disabled() << '|' << s.kovpclient0_host << '|'
    << s.kovpclient0_port << '|' << r.client1_disabled() << '|' << s.kovpclient1_host << '|'
    << s.kovpclient1_port << s.canbus_disable << '|' << s.canbus_host << '|' << s.canbus_port
    << s.canbus_rport << s.canbus_net << '|' << r.card_table.size() << '|' << r.script_path;
  return o.str();
}

// The server reads the file, the dialog opens over what the server holds and is saved
// untouched, the server reads it again: every setting is what it was.
TEST(SetupDocument, AnUntouchedSaveChangesNothingTheServerDoes) {
  const char* files[] = {
      "",
      "NAME=Cockpit\nGANTRY=1,4,1,12\n",
      "NAME=Cockpit\nKOVPCLIENT0_DISABLE=YES\nCANBUS_DISABLE=YES\nLOCAL_IP=NO\nKOVP_IP=10.0.0.2\n",
      "NAME=Cockpit\nSOUND_DISABLE=NO\nMINIMIZED=NO\nVOLUME=55\nFSUIPCREFRESH=75\n"
      "KOVP_PORT=nonsense\nCANBUS_NET=300\n",
  };
  for (const char* ini : files) {
    test::TempFolder dir;
    std::vector<std::string> log;
    SettingsReader server([&log](const std::string& l) { log.push_back(l); });
    const std::string path = dir.write("kovo.ini", ini);
    server.load(path, dir.path().string() + "/");
    const std::string before = describe(server);
    saved_untouched(dir, ini, server.settings);
    server.load(path, dir.path().string() + "/");
    EXPECT_EQ(describe(server), before) << ini;
  }
}

// The one value the file cannot give back: the reader drops blanks, so the built-in
// name "MAIN SYSTEM" comes back as MAINSYSTEM.
TEST(SetupDocument, AMissingNameIsShownAsTheServerUsesIt) {
  EXPECT_EQ(MissingKeyFields(ServerSettings{})[24 - 1].text, "MAIN SYSTEM");
}

TEST(SetupDocument, KeysTheServerKeepsShowTheirPresentValue) {
  ServerSettings s;
  s.local_ip = false;
  s.kovp_port = "9100";
  s.canbus_net = "";        // not read yet: the reader's default
  s.vdevices_wait = 4242;   // reset at every read: the default
  const SetupFields f = MissingKeyFields(s);
  EXPECT_FALSE(f[33 - 1].checked);
  EXPECT_EQ(f[6 - 1].text, "9100");
  EXPECT_EQ(f[32 - 1].text, "10");
  EXPECT_EQ(f[2 - 1].text, "1");
}

TEST(SetupDocument, KeepsTheEncodingTheFileWasReadIn) {
  struct Case {
    const char* name;
    std::string in;
    std::string typed;   // the new script path, UTF-8
    std::string out_line;
  } cases[] = {
      {"utf-8 stays utf-8", "Config_File=caf\xC3\xA9.vxs\nName=A\n", "\xD0\xBF\xD0\xB0\xD0\xBD.vxs",
       "Config_File=\xD0\xBF\xD0\xB0\xD0\xBD.vxs\r\n"},
      {"byte-order mark kept", "\xEF\xBB\xBFName=A\n", "x\xC3\xA9.vxs",
       "Config_File=x\xC3\xA9.vxs\r\n"},
      {"windows-1252 stays windows-1252", "Config_File=caf\xE9.vxs\nName=A\n",
       "d\xC3\xA9j\xC3\xA0.vxs", "Config_File=d\xE9j\xE0.vxs\r\n"},
      {"ascii takes utf-8 for a utf-8 path", "Name=A\n", "\xE6\x97\xA5.vxs",
       "Config_File=\xE6\x97\xA5.vxs\r\n"},
  };
  for (const auto& c : cases) {
    test::TempFolder dir;
    const std::string path = dir.write("kovo.ini", c.in);
    std::string error;
    auto doc = SetupDocument::Load(path, &error);
    ASSERT_TRUE(doc) << c.name;
    SetupFields f = doc->Fill(fields_for_server());
    f[26 - 1].text = c.typed;
    doc->Apply(f);
    ASSERT_TRUE(doc->Save().ok) << c.name;
    const std::string bytes = test::read_bytes(path);
    EXPECT_THAT(bytes, HasSubstr(c.out_line)) << c.name;
    EXPECT_EQ(bytes.rfind("\xEF\xBB\xBF", 0) == 0, c.in.rfind("\xEF\xBB\xBF", 0) == 0) << c.name;
  }
}

TEST(SetupDocument, RefusesACharacterTheFilesCodePageCannotHoldAndKeepsTheFile) {
  test::TempFolder dir;
  const std::string in = "Config_File=caf\xE9.vxs\r\n";
  const std::string path = dir.write("kovo.ini", in);
  std::string error;
  auto doc = SetupDocument::Load(path, &error);
  ASSERT_TRUE(doc);
  SetupFields f = doc->Fill(fields_for_server());
  f[26 - 1].text = "\xE6\x97\xA5.vxs";
  doc->Apply(f);
  const FileOutcome saved = doc->Save();
  EXPECT_FALSE(saved.ok);
  EXPECT_THAT(saved.message, HasSubstr("Windows-1252"));
  EXPECT_EQ(test::read_bytes(path), in);
}

TEST(SetupDocument, AFileThatCannotBeReadIsReported) {
  test::TempFolder dir;
  std::string error;
  EXPECT_FALSE(SetupDocument::Load(dir.file("missing.ini"), &error));
  EXPECT_THAT(error, HasSubstr("missing.ini"));
}

TEST(ScriptFileValue, TheNameAloneInTheSettingsFolder) {
  test::TempFolder dir;
  const std::string ini = dir.file("kovo.ini");
  EXPECT_EQ(ScriptFileValue(dir.file("panel.vxs"), ini), "panel.vxs");
  EXPECT_EQ(ScriptFileValue(dir.file("sub/panel.vxs"), ini), dir.file("sub/panel.vxs"));
}

}  // namespace
}  // namespace kovo
