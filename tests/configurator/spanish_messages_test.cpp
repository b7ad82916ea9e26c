// In Spanish mode, with the shipped language files, the newer messages of config_kovo come
// from the language table: the field dump's import details, the file types of its
// dialogs, the source line of a batch error, and a help page that cannot be opened.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "compile_commands.h"
#include "session_fixture.h"

namespace kovo::test {
namespace {

namespace fs = std::filesystem;

class SpanishMessages : public SessionTest {
 protected:
  SpanishMessages() { spanish(); }

  // The one box that importing `dump` shows (over an empty project, which asks nothing).
  std::string import_box(const std::string& dump) {
    session.clear_project();
    dialogs.open_answer = folder.write("dump.txt", dump);
    dialogs.boxes.clear();
    session.import_dump();
    return dialogs.boxes.size() == 1 ? dialogs.boxes[0].text : "(" + std::to_string(dialogs.boxes.size()) + " boxes)";
  }
};

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(SpanishMessages, ImportDetailsSayWhyADumpIsRefused) {
  const struct {
    const char* dump;
    const char* detail;  // Windows-1252, as the language file holds it
  } cases[] = {
      {"x", "L\xEDnea 1: un c\xF3" "digo de campo debe empezar por una cifra"},
      {"000\"5\"\r\n0x\"1\"", "L\xEDnea 2: un c\xF3" "digo de campo debe tener tres cifras"},
      {"00201\"1\"", "L\xEDnea 1: c\xF3" "digo de campo fuera de rango"},
      {"001x", "L\xEDnea 1: tras el c\xF3" "digo de campo debe ir una comilla doble"},
      {"000\"5\"101\"abc\"004\"0\"", "L\xEDnea 1: valor no v\xE1lido para su campo"},
      {"000\"5\"001\"0\"004\"0", "L\xEDnea 1: el \xFAltimo campo est\xE1 incompleto"},
      {"000\"5\"001\"0\"003\"0\"", "el \xFAltimo nodo est\xE1 incompleto"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dump);
    const std::string box = import_box(c.dump);
    EXPECT_EQ(box.rfind(session.lang()[70], 0), 0u) << box;
    EXPECT_TRUE(ends_with(box, folder.file("dump.txt") + "\r\n" + c.detail)) << box;
  }
}

TEST_F(SpanishMessages, ImportDetailsNameTheLinesLeftOut) {
  const std::string var0 = "000\"5\"001\"0\"003\"0\"101\"1\"004\"0\"\r\n";
  std::string too_deep = var0 + "201\"3\"";
  for (int i = 1; i <= 101; ++i)
    too_deep += "003\"" + std::to_string(i) + "\"200\"" + std::to_string(i - 1) + "\"004\"1\"\r\n";
  std::string many = var0;
  for (int i = 1; i <= 25; ++i) many += "003\"" + std::to_string(i) + "\"200\"99\"201\"1\"004\"1\"\r\n";
  const struct {
    const char* what;
    std::string dump;
    std::string end;
  } cases[] = {
      {"no parent", var0 + "003\"4\"200\"9\"201\"1\"004\"1\"",
       "Registro 4: l\xEDnea de comando descartada, falta su registro padre 9"},
      {"an assignment as parent",
       var0 + "003\"1\"200\"0\"201\"1\"004\"1\"\r\n003\"2\"200\"1\"004\"1\"",
       "Registro 2: l\xEDnea de comando descartada, su registro padre 1 no es una variable ni "
       "una l\xEDnea IF o ELSE"},
      {"too deep", too_deep,
       "Registro 101: l\xEDnea de comando descartada, est\xE1 anidada a m\xE1s de 100 niveles"},
      {"more than the box lists", many, "(5 m\xE1s)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string box = import_box(c.dump);
    EXPECT_TRUE(ends_with(box, c.end)) << box;
  }
}

TEST_F(SpanishMessages, FileTypesOfTheCompileDialogs) {
  CompileCommands commands(session);
  dialogs.open_answer.reset();
  commands.import_source();
  ASSERT_TRUE(dialogs.open_request);
  ASSERT_EQ(dialogs.open_request->filters.size(), 1u);
  EXPECT_EQ(dialogs.open_request->filters[0].label, "Fuente de script");
  const FileRequest output = commands.output_request();
  ASSERT_EQ(output.filters.size(), 1u);
  EXPECT_EQ(output.filters[0].label, "Script compilado");
  EXPECT_EQ(output.filters[0].extensions, std::vector<std::string>{".vxs"});
}

TEST_F(SpanishMessages, ABatchErrorNamesItsSourceInSpanish) {
  const std::string gear = folder.write("gear_lever.txt", "Var 5, Name GEAR\n{\n  V5 = 1\n}\nVar 7\n");
  const std::string broken = folder.write("broken.txt", "Var 20\n{\n  V20 = 1\n  V0020 = = 5\n}\n");
  session.settings().set_batch_list({gear, broken});
  CompileCommands commands(session);
  std::vector<std::string> log;
  commands.show_log = [&](const CompileReport& r) { log = r.log; };
  EXPECT_FALSE(commands.compile_batch());
  EXPECT_NE(std::find(log.begin(), log.end(), "Desde " + broken + ", l\xEDnea 4:   V0020 = = 5"),
            log.end());
}

TEST_F(SpanishMessages, AHelpPageThatCannotBeOpenedIsNamed) {
  const std::string page = folder.file("help/es/config_kovo.html");
  const std::string no_application =
      "No se ha encontrado ninguna aplicaci\xF3n para abrir la p\xE1gina de ayuda:\r\n" + page;
  const std::string not_there = session.lang()[151] + "\r\n" + page;
  const struct {
    const char* what;
    bool page_there;
    bool desktop_starts;  // and what it started gives up afterwards
    std::string said;
  } cases[] = {
      {"nothing started", true, false, no_application},
      {"started, then gave up", true, true, no_application},
      {"no such page", false, false, not_there},
  };
  std::function<void()> gave_up;
  bool starts = false;
  session.open_document = [&](const std::string&, std::function<void()> report) {
    gave_up = report;
    return starts;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.page_there) folder.write("help/es/config_kovo.html", "<html></html>");
    else fs::remove(page);
    starts = c.desktop_starts;
    dialogs.boxes.clear();
    session.help();
    if (c.desktop_starts) {
      EXPECT_TRUE(dialogs.boxes.empty());
      gave_up();
    }
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Warning);
    EXPECT_EQ(dialogs.boxes[0].text, c.said);
  }
}

}  // namespace
}  // namespace kovo::test
