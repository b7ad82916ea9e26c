// Every example of the script language pages (docs/help/<en|es>/script_language.html) and
// every script of examples/ is compiled by the real kovo_compiler, as the server starts it;
// the examples that state a value are loaded into an engine and run to check it. The links
// and pictures of every help page are checked here too.
//
// How a page marks its examples (attributes a browser does not show):
// - every <pre> is a complete script (headers, blocks and all) and must compile, but for
//   <pre class="log">, which quotes a compiler's log (one with a list's From line is
//   checked against a compile of the lists section's sources, below);
// - <pre class="refused" data-message="M" data-line="N"> must be refused: M is the number
//   of the compiler's message (an entry of the configurator's language file) or its
//   literal text, N (optional) the line the log names;
// - data-set="S1 S2 ..." runs steps in order after the load (initial values are assigned
//   by the load): "V0105=3" assigns 3 to variable 105 as a card input would, "ticks=5"
//   runs five 10 ms ticks of timed work;
// - data-expect="V0104=13 V0106=2" lists the values the variables hold afterwards;
// - data-errors="EDivByZero EZeroDivide" lists the kinds of the "Script error:" lines the
//   steps log, in order (without it, none may be logged); the engine's clock stands still
//   but for the ticks, 10 ms each, so the 5 s repeat rule is seen as kovo applies it;
// - data-kovp="1=5 2=10" lists the value lines (Qor.Resp:1=5:) that a KOVP client
//   following every variable receives while the steps run, in order.
// Entities &lt; &gt; &amp; &quot; are decoded; tags inside a <pre> are dropped.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kovp_subscriber.h"
#include "language.h"
#include "own_compiler.h"
#include "recording_dialogs.h"
#include "script_engine.h"
#include "script_loader.h"
#include "run_program.h"
#include "temp_folder.h"


namespace kovo::test {
namespace {

namespace fs = std::filesystem;

const std::string kCompiler = std::string(KOVO_BIN_DIR) + "/kovo_compiler";
const fs::path kSource = KOVO_SOURCE_DIR;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Example {
  size_t line = 0;  // line of the page where the <pre> begins
  std::string text;
  bool refused = false;
  std::string message, message_line, set, expect, errors, kovp;
};

// The value of attribute `name` in the text of an opening tag; empty when absent.
std::string attribute(const std::string& tag, const std::string& name) {
  const std::string key = " " + name + "=\"";
  const size_t at = tag.find(key);
  if (at == std::string::npos) return {};
  const size_t begin = at + key.size();
  const size_t end = tag.find('"', begin);
  return end == std::string::npos ? std::string{} : tag.substr(begin, end - begin);
}

std::string decode(const std::string& html) {
  std::string out;
  for (size_t i = 0; i < html.size();) {
    if (html[i] == '<') {  // a tag inside the example: dropped
      const size_t end = html.find('>', i);
      i = end == std::string::npos ? html.size() : end + 1;
      continue;
    }
    if (html[i] == '&') {
      static const std::pair<const char*, char> entities[] = {
          {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&#39;", '\''}};
      bool found = false;
      for (const auto& [name, c] : entities) {
        if (html.compare(i, std::char_traits<char>::length(name), name) == 0) {
          out += c;
          i += std::char_traits<char>::length(name);
          found = true;
          break;
        }
      }
      if (found) continue;
    }
    out += html[i++];
  }
  return out;
}

std::vector<Example> examples_of(const std::string& page) {
  std::vector<Example> out;
  size_t pos = 0;
  while ((pos = page.find("<pre", pos)) != std::string::npos) {
    const size_t tag_end = page.find('>', pos);
    const size_t close = page.find("</pre>", tag_end);
    if (tag_end == std::string::npos || close == std::string::npos) {
      ADD_FAILURE() << "unclosed <pre> at byte " << pos;
      break;
    }
    const std::string tag = page.substr(pos, tag_end - pos);
    if (attribute(tag, "class") == "log") {
      pos = close;
      continue;
    }
    Example e;
    e.line = size_t(std::count(page.begin(), page.begin() + long(pos), '\n')) + 1;
    e.text = decode(page.substr(tag_end + 1, close - tag_end - 1));
    if (!e.text.empty() && e.text[0] == '\n') e.text.erase(0, 1);
    e.refused = attribute(tag, "class") == "refused";
    e.message = attribute(tag, "data-message");
    e.message_line = attribute(tag, "data-line");
    e.set = attribute(tag, "data-set");
    e.expect = attribute(tag, "data-expect");
    e.errors = attribute(tag, "data-errors");
    e.kovp = attribute(tag, "data-kovp");
    out.push_back(std::move(e));
    pos = close;
  }
  return out;
}

struct Compiled {
  int status = -1;
  std::string log;  // the compiler's log; absent after a success
  std::string vxs;
};

// Runs kovo_compiler on `source` as the server does: a process with an argument list.
Compiled compile(const std::string& source, const TempFolder& dir) {
  Compiled r;
  r.vxs = dir.file("example.vxs");
  const std::string log = dir.file("example.log");
  r.status = run_program(kCompiler, {"None", source, r.vxs, log});
  if (fs::exists(log)) r.log = read_text(log);
  return r;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// "V0104=28" as (104, 28); false when the step is no such pair.
bool variable_value(const std::string& step, int32_t& number, int32_t& value) {
  const size_t eq = step.find('=');
  if (step.size() < 2 || step[0] != 'V' || eq == std::string::npos) return false;
  try {
    size_t used = 0;
    number = std::stoi(step.substr(1, eq - 1), &used);
    if (used != eq - 1) return false;
    value = std::stoi(step.substr(eq + 1), &used);
    return used == step.size() - eq - 1 && number >= 0 && number < kVariableCount;
  } catch (const std::exception&) {
    return false;
  }
}

// The value lines of `text` ("Qor.Resp:1=5:\r\n..."), each as "1=5".
std::vector<std::string> value_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string head = "Qor.Resp:";
    if (line.rfind(head, 0) == 0 && line.size() > head.size() && line.back() == ':')
      out.push_back(line.substr(head.size(), line.size() - head.size() - 1));
    else
      out.push_back(line);
  }
  return out;
}

// Loads a compiled script, runs the steps and checks the expected values, the script
// errors logged (`errors`) and, unless `kovp` is empty, the lines a following client gets.
void run_and_check(const std::string& vxs, const std::string& set, const std::string& expect,
                   const std::string& errors = {}, const std::string& kovp = {}) {
  ScriptEngine engine;
  std::vector<std::string> log;
  engine.set_log([&log](const std::string& s) { log.push_back(s); });
  int64_t now_ms = 1000;
  engine.set_clock([&now_ms] { return now_ms; });
  engine.seed_random(1);
  RecordingDialogs<> dialogs;
  ScriptLoader loader(engine, dialogs);
  LoadRequest rq;
  rq.script_path = vxs;
  const LoadResult loaded = loader.ResetAndLoadScript(rq);
  ASSERT_TRUE(loaded.completed);
  KovpSubscriber client;  // follows every variable, as a KOVP connection would
  if (!kovp.empty()) {
    std::lock_guard lock(engine.context_lock());
    for (int32_t n = 0; n < kVariableCount; ++n) engine.vari(n).add_cliente(&client);
  }
  for (const std::string& step : words(set)) {
    int32_t n = 0, v = 0;
    if (step.rfind("ticks=", 0) == 0) {
      const int ticks = std::stoi(step.substr(6));
      for (int i = 0; i < ticks; ++i) {
        now_ms += 10;
        engine.RunTimedAssignments();
      }
    } else if (variable_value(step, n, v)) {
      try {
        engine.vari(n).asignar(v, false, false, false);
      } catch (const std::exception& e) {
        engine.ReportScriptError(e);
      }
    } else {
      ADD_FAILURE() << "step not understood: " << step;
    }
  }
  for (const std::string& want : words(expect)) {
    int32_t n = 0, v = 0;
    if (!variable_value(want, n, v)) {
      ADD_FAILURE() << "expectation not understood: " << want;
      continue;
    }
    EXPECT_EQ(engine.vari(n).valor, v) << "V" << n << " after " << set;
  }
  std::vector<std::string> error_kinds;
  const std::string prefix = "Script error: ";
  for (const std::string& line : log) {
    if (line.rfind(prefix, 0) == 0)
      error_kinds.push_back(
          line.substr(prefix.size(), line.find(':', prefix.size()) - prefix.size()));
    else
      EXPECT_EQ(line.find("Script error"), std::string::npos) << line;
  }
  EXPECT_EQ(error_kinds, words(errors)) << "script errors logged after " << set;
  if (!kovp.empty()) {
    std::lock_guard lock(engine.context_lock());
    EXPECT_EQ(value_lines(client.Salida), words(kovp)) << "KOVP lines after " << set;
    for (int32_t n = 0; n < kVariableCount; ++n) engine.vari(n).remove_cliente_all(&client);
  }
}

// The compiler's message text as kovo_compiler reads it: number M of the language file
// that the settings in its program folder choose, or a literal text.
std::string message_text(const std::string& message) {
  if (message.empty() || message.find_first_not_of("0123456789") != std::string::npos)
    return message;
  const std::string folder = std::string(KOVO_BIN_DIR) + "/";
  LanguageStrings lang;
  lang.load_file(data_file_path(folder, select_language_files(read_language_setting(folder)).language));
  return lang[std::stoi(message)];
}

void check_page(const fs::path& page_path) {
  const std::string page = read_text(page_path);
  ASSERT_FALSE(page.empty()) << page_path;
  const std::vector<Example> examples = examples_of(page);
  ASSERT_FALSE(examples.empty()) << page_path;
  for (const Example& e : examples) {
    SCOPED_TRACE(page_path.filename().string() + " line " + std::to_string(e.line) + ":\n" + e.text);
    TempFolder dir;
    const Compiled c = compile(dir.write("example.txt", e.text), dir);
    if (e.refused) {
      EXPECT_EQ(c.status, 1);
      const std::string text = message_text(e.message);
      EXPECT_FALSE(text.empty()) << "a refused example names a message that exists";
      if (!text.empty()) {
        EXPECT_THAT(c.log, ::testing::HasSubstr(text));
      }
      if (!e.message_line.empty()) {
        EXPECT_THAT(c.log, ::testing::HasSubstr("Line: " + e.message_line + " "));
      }
      EXPECT_TRUE(e.set.empty() && e.expect.empty() && e.errors.empty() && e.kovp.empty());
      continue;
    }
    EXPECT_EQ(c.status, 0) << c.log;
    if (c.status != 0) continue;
    if (!e.expect.empty() || !e.kovp.empty())
      run_and_check(c.vxs, e.set, e.expect, e.errors, e.kovp);
    else
      EXPECT_TRUE(e.set.empty() && e.errors.empty()) << "steps without an expected value";
  }
}

const fs::path kEnglish = kSource / "docs/help/en/script_language.html";
const fs::path kSpanish = kSource / "docs/help/es/script_language.html";

TEST(ScriptLanguagePage, EnglishExamplesCompileAndGiveTheirValues) { check_page(kEnglish); }

TEST(ScriptLanguagePage, SpanishExamplesCompileAndGiveTheirValues) {
  if (!fs::exists(kSpanish)) GTEST_SKIP() << "no Spanish page";
  check_page(kSpanish);
}

// The translation shows the same examples: same kinds, messages and checked values
// (comments inside them may be translated).
TEST(ScriptLanguagePage, BothLanguagesShowTheSameExamples) {
  if (!fs::exists(kSpanish)) GTEST_SKIP() << "no Spanish page";
  const auto en = examples_of(read_text(kEnglish));
  const auto es = examples_of(read_text(kSpanish));
  ASSERT_EQ(en.size(), es.size());
  for (size_t i = 0; i < en.size(); ++i) {
    SCOPED_TRACE("example " + std::to_string(i + 1) + " (English line " +
                 std::to_string(en[i].line) + ")");
    EXPECT_EQ(en[i].refused, es[i].refused);
    EXPECT_EQ(en[i].message, es[i].message);
    EXPECT_EQ(en[i].message_line, es[i].message_line);
    EXPECT_EQ(en[i].set, es[i].set);
    EXPECT_EQ(en[i].expect, es[i].expect);
    EXPECT_EQ(en[i].errors, es[i].errors);
    EXPECT_EQ(en[i].kovp, es[i].kovp);
  }
}

// A list's error logs quoted on a page (<pre class="log">) are what kovo_compiler prints in
// the page's language. The sources are the cells of the first table of the lists section
// (<th><code>name</code></th> over <td><code>text</code></td>); the log's From line names
// the source line that the page's example changed, and its text.
struct ListSource {
  std::string name, text;
};

std::vector<ListSource> list_sources(const std::string& page) {
  std::vector<ListSource> out;
  const size_t section = page.find("id=\"lists\"");
  const size_t table = page.find("<table>", section);
  if (section == std::string::npos || table == std::string::npos) return out;
  const std::string t = page.substr(table, page.find("</table>", table) - table);
  const std::regex name(R"(<th><code>([^<]+)</code></th>)");
  const std::regex cell(R"(<td><code>([\s\S]*?)</code></td>)");
  for (auto it = std::sregex_iterator(t.begin(), t.end(), name); it != std::sregex_iterator(); ++it)
    out.push_back({(*it)[1].str(), {}});
  size_t i = 0;
  for (auto it = std::sregex_iterator(t.begin(), t.end(), cell);
       it != std::sregex_iterator() && i < out.size(); ++it, ++i) {
    std::string html = std::regex_replace((*it)[1].str(), std::regex("<br>"), "\n");
    html = std::regex_replace(html, std::regex("&nbsp;"), " ");
    out[i].text = decode(html) + "\n";
  }
  return out;
}

std::vector<std::string> log_blocks_of(const std::string& page) {
  std::vector<std::string> out;
  const std::string open = "<pre class=\"log\">";
  for (size_t pos = 0; (pos = page.find(open, pos)) != std::string::npos;) {
    pos += open.size();
    std::string text = decode(page.substr(pos, page.find("</pre>", pos) - pos));
    if (!text.empty() && text[0] == '\n') text.erase(0, 1);
    out.push_back(std::move(text));
  }
  return out;
}

TEST(ScriptLanguagePage, ListLogsAreWhatTheCompilerPrintsInThePagesLanguage) {
  struct Language {
    fs::path page;
    const char* setting;  // the first line of Config_kovo.ini
    const char* file;
  };
  for (const Language& language : {Language{kEnglish, "2", "Config_kovo_eng.lng"},
                                   Language{kSpanish, "1", "Config_kovo_spa.lng"}}) {
    SCOPED_TRACE(language.page.string());
    const std::string page = read_text(language.page);
    const std::vector<ListSource> sources = list_sources(page);
    ASSERT_FALSE(sources.empty()) << "no table of sources in the lists section";
    int checked = 0;
    for (const std::string& block : log_blocks_of(page)) {
      // "From lamps.txt, line 4:   V1 = ..." in the page's own words.
      std::smatch from;
      const std::regex from_line(R"((?:^|\n)\S+ (\S+), \S+ (\d+): (.*)(?:\n|$))");
      if (!std::regex_search(block, from, from_line)) continue;
      SCOPED_TRACE(block);
      std::vector<ListSource> changed = sources;
      auto source = std::find_if(changed.begin(), changed.end(),
                                 [&](const ListSource& s) { return s.name == from[1].str(); });
      ASSERT_NE(source, changed.end()) << "the From line names no source of the table";
      std::vector<std::string> lines;
      std::istringstream in(source->text);
      for (std::string l; std::getline(in, l);) lines.push_back(l);
      const size_t n = std::stoul(from[2].str());
      ASSERT_TRUE(n >= 1 && n <= lines.size());
      lines[n - 1] = from[3].str();
      source->text.clear();
      for (const std::string& l : lines) source->text += l + "\n";

      TempFolder dir;
      const std::string compiler = own_compiler(dir);  // its settings go beside it
      dir.write("bin/Config_kovo.ini", std::string(language.setting) + "\r\n");
      fs::copy_file(kSource / "configurator/lang" / language.file, dir.path() / "bin" / language.file);
      std::string list;
      for (const ListSource& s : changed) {
        dir.write(s.name, s.text);
        list += s.name + "\n";
      }
      const std::string log = dir.file("list.log");
      EXPECT_EQ(run_program(compiler,
                            {"None", dir.write("list.lst", list), dir.file("list.vxs"), log}),
                1);
      // The log names the sources by the paths the list resolved, in this folder.
      std::string printed = read_text(log);
      std::erase(printed, '\r');
      for (size_t at; (at = printed.find(dir.path().string() + "/")) != std::string::npos;)
        printed.erase(at, dir.path().string().size() + 1);
      std::string quoted = block;
      while (!quoted.empty() && quoted.back() == '\n') quoted.pop_back();
      EXPECT_THAT(printed, ::testing::HasSubstr(quoted));
      ++checked;
    }
    EXPECT_GT(checked, 0) << "no list log with a From line";
  }
}

// Every link of every help page leads to a page that exists, and to an anchor that exists
// in it; every picture a page shows exists.
TEST(HelpPages, LinksAndPicturesLeadToFilesAndAnchorsThatExist) {
  for (const char* language : {"en", "es"}) {
    for (const auto& entry : fs::directory_iterator(kSource / "docs/help" / language)) {
      const fs::path& page_path = entry.path();
      if (page_path.extension() != ".html") continue;
      SCOPED_TRACE(page_path.string());
      const std::string page = read_text(page_path);
      int links = 0;
      for (const std::string attribute_name : {"href=\"", "src=\""}) {
        size_t pos = 0;
        while ((pos = page.find(attribute_name, pos)) != std::string::npos) {
          pos += attribute_name.size();
          const std::string target = page.substr(pos, page.find('"', pos) - pos);
          ++links;
          if (target.starts_with("http")) continue;
          const size_t hash = target.find('#');
          const fs::path file =
              hash == 0 ? page_path : page_path.parent_path() / target.substr(0, hash);
          if (!fs::exists(file)) {
            ADD_FAILURE() << target << ": no such file";
            continue;
          }
          if (hash != std::string::npos) {
            EXPECT_NE(read_text(file).find("id=\"" + target.substr(hash + 1) + "\""),
                      std::string::npos)
                << target << ": no such anchor";
          }
        }
      }
      EXPECT_GT(links, 0);
    }
  }
}

// The scripts of examples/, with what each is meant to do (a script may have several
// rows, each from a fresh load).
struct ExampleScript {
  const char* file;
  const char* set;
  const char* expect;
};

TEST(ExampleScripts, EveryScriptCompilesAndBehavesAsItsCommentsSay) {
  static const ExampleScript kScripts[] = {
      {"cockpit.txt", "ticks=50", "V0002=100 V0003=1"},
      // Legs up below 500 ft: the horn sounds; lever down, one leg moving: red lamp.
      {"gear_lever.txt", "V0009=300 V0003=0 V0004=0 V0005=0 V0001=1 V0003=8000",
       "V0002=16383 V0006=0 V0011=1 V0012=1 V0013=1 V0014=0"},
      // All three down and locked: greens on, red off, horn stopped.
      {"gear_lever.txt", "V0009=300 V0001=1 V0003=16383 V0004=16383 V0005=16383",
       "V0006=1 V0007=1 V0008=1 V0011=0 V0012=0 V0013=0 V0014=1"},
      {"heading_bug.txt", "V0001=-1 V0001=0", "V0002=359 V0003=359 V0004=65354"},
      {"heading_bug.txt", "V0010=5 V0010=0 V0010=401 V0010=0",
       "V0011=50000 V0012=50000 V0013=998768640"},
      {"altitude_display.txt", "V0002=12345 V0001=1 V0002=12400", "V0004=12400 V0005=124"},
      {"altitude_display.txt", "V0002=12345 V0001=1 V0001=0", "V0004=-999999 V0005=-999999"},
      {"keys_and_axis.txt", "V0001=1 V0003=255 V0005=1", "V0002=1 V0004=1023 V0006=1"},
      {"keys_and_axis.txt", "V0001=1 V0001=0 V0003=128", "V0002=0 V0004=514"},
  };
  std::vector<std::string> checked;
  for (const ExampleScript& s : kScripts) {
    SCOPED_TRACE(std::string(s.file) + ": " + s.set);
    TempFolder dir;
    const Compiled c = compile((kSource / "examples" / s.file).string(), dir);
    checked.push_back(s.file);
    EXPECT_EQ(c.status, 0) << c.log;
    if (c.status == 0) run_and_check(c.vxs, s.set, s.expect);
  }
  // A script added to examples/ needs its row in the table.
  for (const auto& entry : fs::directory_iterator(kSource / "examples")) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".txt" && ext != ".lst") continue;
    EXPECT_NE(std::find(checked.begin(), checked.end(), entry.path().filename().string()),
              checked.end())
        << entry.path();
  }
}

}  // namespace
}  // namespace kovo::test
