// kovo_compiler run as the server runs it: a real process with an argument list.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <algorithm>
#include <functional>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include "compiled_file.h"
#include "named_pipe.h"
#include "own_compiler.h"
#include "run_program.h"
#include "language.h"
#include "script_files_fixture.h"
#include "win1252.h"

namespace kovo {
namespace {

using namespace kovo::testing;
using test::own_compiler;
using test::run_program;

const std::string kCompiler = std::string(KOVO_BIN_DIR) + "/kovo_compiler";

struct Outcome {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string err;  // what it wrote on stderr
};

Outcome run_compiler(const std::vector<std::string>& args, const TempFolder& dir) {
  const std::string err_path = dir.file("stderr.txt");
  Outcome r;
  r.status = run_program(kCompiler, args, err_path);
  const auto err = read_bytes(err_path);
  r.err.assign(err.begin(), err.end());
  return r;
}

std::string text_of(const std::string& path) {
  const auto b = read_bytes(path);
  return {b.begin(), b.end()};
}

void write_text(const std::string& path, const std::string& text) {
  write_bytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

Outcome run_own_compiler(const std::string& exe, const std::vector<std::string>& args,
                         const TempFolder& dir) {
  const std::string err_path = dir.file("stderr.txt");
  Outcome r;
  r.status = run_program(exe, args, err_path);
  r.err = text_of(err_path);
  return r;
}

TEST(KovoCompiler, CarriesTheProgramMarker) {
  const std::string binary = text_of(kCompiler);
  EXPECT_NE(binary.find("BRIGHTPANELS-KOVO9-D12-PROGRAM"), std::string::npos);
}

TEST(KovoCompiler, WrongArgumentCountIsRefusedOnStderr) {
  TempFolder dir;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"None", "a.txt", "a.vxs"}, {"None", "a", "b", "c", "d"}}) {
    const Outcome r = run_compiler(args, dir);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("expected 4 arguments"), std::string::npos) << r.err;
  }
}

TEST(KovoCompiler, ASourceCompilesToTheOutputAndAnOldLogIsRemoved) {
  TempFolder dir;
  write_text(dir.file("main.txt"),
             "Var 1, Name GEAR, Link VARDO_OUT, Device 2, Output 33 // gear\r\n"
             "{\r\n  IF V2 > 5\r\n  {\r\n    V1 = 1\r\n  }\r\n}\r\nVar 2\r\n");
  write_text(dir.file("kovo.log"), "left from an earlier run\n");
  const Outcome r = run_compiler({"None", dir.file("main.txt"), dir.file("main.vxs"), dir.file("kovo.log")}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("kovo.log")));

  const ScriptFileContents c = read_compiled_script(dir.file("main.vxs"));
  ASSERT_TRUE(c.ok()) << c.error;
  ASSERT_EQ(c.records.size(), 4u);
  EXPECT_EQ(c.records[0].var.nombre, "GEAR");
  EXPECT_EQ(c.records[0].var.entrada, 33);
  EXPECT_EQ(c.records[1].lin.tipo, LINE_IF);
  EXPECT_EQ(c.records[2].lin.padre, c.records[1].index);
  EXPECT_EQ(c.records[3].var.nvar, 2);
}

TEST(KovoCompiler, AFailedCompileWritesTheLogAndLeavesTheOutputAlone) {
  TempFolder dir;
  write_text(dir.file("bad.txt"), "Var 1\n{\n  V1 = V99\n}\n");
  write_text(dir.file("bad.vxs"), "earlier output");
  const Outcome r = run_compiler({"None", dir.file("bad.txt"), dir.file("bad.vxs"), dir.file("kovo.log")}, dir);
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(text_of(dir.file("bad.vxs")), "earlier output");

  const auto log = lines_of(text_of(dir.file("kovo.log")));
  ASSERT_GE(log.size(), 5u);
  EXPECT_NE(log[1].find(dir.file("bad.txt")), std::string::npos);
  // After the three heading lines: the phase-3 error of the undeclared variable.
  EXPECT_EQ(log[4], " ==> V99");

  // A source that cannot be read fails the same way.
  const Outcome missing =
      run_compiler({"None", dir.file("none.txt"), dir.file("none.vxs"), dir.file("kovo2.log")}, dir);
  EXPECT_NE(missing.status, 0);
  const auto log2 = lines_of(text_of(dir.file("kovo2.log")));
  ASSERT_EQ(log2.size(), 4u);
  EXPECT_NE(log2[3].find("none.txt"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.file("none.vxs")));
}

TEST(KovoCompiler, AnOutputThatCannotBeWrittenIsAFailedCompile) {
  TempFolder dir;
  write_text(dir.file("main.txt"), "Var 1\n{\n  V1 = V1 + 1\n}\n");
  const std::string output = dir.file("no such folder/main.vxs");
  const Outcome r = run_compiler({"None", dir.file("main.txt"), output, dir.file("kovo.log")}, dir);
  EXPECT_NE(r.status, 0);
  EXPECT_FALSE(std::filesystem::exists(output));
  const auto log = lines_of(text_of(dir.file("kovo.log")));
  ASSERT_EQ(log.size(), 4u);
  EXPECT_NE(log[3].find("main.vxs"), std::string::npos) << log[3];
}

TEST(KovoCompiler, HugeOrEndlessSourcesAreRefusedInEveryPath) {
  TempFolder dir;
  // Sparse files past the bound; named pipes and a device, which would hold the compiler
  // for ever or without end, as a source, as a list and named by a list.
  const std::string huge = dir.file("huge.txt");
  write_text(huge, "");
  std::filesystem::resize_file(huge, (size_t(64) << 20) + 1);
  const std::string huge_list = dir.file("huge.lst");
  write_text(huge_list, "");
  std::filesystem::resize_file(huge_list, (size_t(64) << 20) + 1);
  const test::NamedPipe pipe(dir.file("pipe.txt"));
  const test::NamedPipe pipe_list(dir.file("pipe.lst"));
  write_text(dir.file("small.txt"), "Var 1\n");
  write_text(dir.file("zero.lst"), "small.txt\n/dev/zero\n");
  write_text(dir.file("big.lst"), "small.txt\nhuge.txt\n");
  write_text(dir.file("piped.lst"), "small.txt\npipe.txt\n");
  const std::string too_large = ": larger than 64 MB, the largest script source";
  const std::string a_pipe = ": a named pipe, not a regular file";
  const std::string a_device = ": a character device, not a regular file";
  const struct {
    std::string source;
    std::string why;  // the message after "Cannot read "
  } cases[] = {
      {huge, huge + too_large},
      {"/dev/zero", "/dev/zero" + a_device},
      {huge_list, huge_list + too_large},
      {dir.file("zero.lst"), "/dev/zero" + a_device},
      {dir.file("big.lst"), huge + too_large},
      {pipe.path(), pipe.path() + a_pipe},
      {pipe_list.path(), pipe_list.path() + a_pipe},
      {dir.file("piped.lst"), pipe.path() + a_pipe},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir.file("kovo.log"));
    const Outcome r = run_compiler({"None", c.source, dir.file("out.vxs"), dir.file("kovo.log")}, dir);
    EXPECT_EQ(r.status, 1) << c.source << ": " << r.err;
    const auto log = lines_of(text_of(dir.file("kovo.log")));
    ASSERT_EQ(log.size(), 4u) << c.source;
    EXPECT_EQ(log[3], "Cannot read " + c.why) << c.source;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.vxs")));
  }
}

TEST(KovoCompiler, AListIsGroupedBeforeItCompiles) {
  TempFolder dir;
  std::filesystem::create_directories(dir.file("KOVO_Scripts/Loaded"));
  write_text(dir.file("KOVO_Scripts/Loaded/a.txt"), "Var 1\r\n{\r\n  V1 = 1\r\n}\r\n");
  write_text(dir.file("KOVO_Scripts/Loaded/b.txt"), "Var 1\r\n{\r\n  V1 = 2\r\n}\r\n");
  // The list names its sources relative to its own folder, with "\" as the server's
  // dialog writes them.
  write_text(dir.file("kovo.lst"), ".\\KOVO_Scripts\\Loaded\\a.txt\r\n.\\KOVO_Scripts\\Loaded\\b.txt\r\n");
  const Outcome r = run_compiler({"None", dir.file("kovo.lst"), dir.file("kovo.vxs"), dir.file("kovo.log")}, dir);
  ASSERT_EQ(r.status, 0) << r.err << text_of(dir.file("kovo.log"));
  const ScriptFileContents c = read_compiled_script(dir.file("kovo.vxs"));
  ASSERT_TRUE(c.ok());
  std::vector<int32_t> numbers;
  for (const ScriptRecord& rec : c.records)
    if (rec.is_variable) numbers.push_back(rec.var.nvar);
  EXPECT_EQ(numbers, (std::vector<int32_t>{1, 2}));

  // A list naming a source that does not exist fails with the log.
  write_text(dir.file("broken.lst"), "KOVO_Scripts/Loaded/a.txt\nKOVO_Scripts/none.txt\n");
  const Outcome bad = run_compiler({"None", dir.file("broken.lst"), dir.file("broken.vxs"), dir.file("kovo.log")}, dir);
  EXPECT_NE(bad.status, 0);
  const auto log = lines_of(text_of(dir.file("kovo.log")));
  ASSERT_EQ(log.size(), 4u);
  EXPECT_NE(log[3].find("none.txt"), std::string::npos);
}

TEST(KovoCompiler, WithoutItsLanguageTextsItSpeaksEnglishAndNeverWaits) {
  // A device number the compiler refuses: its message is a language entry.
  const std::string source_text = "Var 1, Link VARDO_OUT, Device $10, Output 3\n";
  const std::string english = "ERROR! - A number is required";
  const std::string a_pipe = ": a named pipe, not a regular file";
  const struct {
    const char* name;
    std::function<void(const TempFolder&)> setup;
    std::string said;  // on standard error, after the folder's path; empty: nothing said
    std::string pipe = {};  // a named pipe made there
  } cases[] = {
      {"no language file", [](const TempFolder&) {}, "/bin/Config_kovo_eng.lng: No such file"},
      {"Spanish chosen, no Spanish file",
       [](const TempFolder& d) { d.write("bin/Config_kovo.ini", "1\r\n"); },
       "/bin/Config_kovo_spa.lng: No such file"},
      {"a short Spanish file",
       [](const TempFolder& d) {
         d.write("bin/Config_kovo.ini", "1\r\n");
         d.write("bin/Config_kovo_spa.lng", "&Archivo\r\n&Editar\r\n");
       },
       ""},
      {"settings file a named pipe", [](const TempFolder&) {}, "/bin/Config_kovo.ini" + a_pipe,
       "bin/Config_kovo.ini"},
      {"settings file a link to /dev/zero",
       [](const TempFolder& d) {
         std::filesystem::create_symlink("/dev/zero", d.file("bin/Config_kovo.ini"));
       },
       "/bin/Config_kovo.ini: a character device, not a regular file"},
      {"language file a named pipe", [](const TempFolder&) {},
       "/bin/Config_kovo_eng.lng" + a_pipe, "bin/Config_kovo_eng.lng"},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    const std::string exe = own_compiler(dir);
    c.setup(dir);
    // A compiler that waited on the pipe would be let go after a while, read it as empty
    // and say nothing about it.
    std::unique_ptr<test::NamedPipe> pipe;
    if (!c.pipe.empty()) pipe = std::make_unique<test::NamedPipe>(dir.file(c.pipe));
    write_text(dir.file("panel.txt"), source_text);
    const Outcome r = run_own_compiler(
        exe, {"None", dir.file("panel.txt"), dir.file("panel.vxs"), dir.file("kovo.log")}, dir);
    EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
    const auto log = lines_of(text_of(dir.file("kovo.log")));
    ASSERT_GE(log.size(), 4u) << c.name;
    EXPECT_EQ(log[3], english) << c.name;
    if (c.said.empty()) {
      EXPECT_EQ(r.err.find("cannot open the file"), std::string::npos) << c.name << ": " << r.err;
    } else {
      EXPECT_NE(r.err.find(dir.path().string() + c.said), std::string::npos) << c.name << ": " << r.err;
    }
  }
}

TEST(KovoCompiler, TheLogHeadingSaysWhatEachPathIs) {
  TempFolder dir;
  write_text(dir.file("bad.txt"), "Var 1\n{\n  V1 = V99\n}\n");
  const Outcome single =
      run_compiler({"None", dir.file("bad.txt"), dir.file("bad.vxs"), dir.file("kovo.log")}, dir);
  EXPECT_EQ(single.status, 1);
  auto log = lines_of(text_of(dir.file("kovo.log")));
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "KOVO compiler: compilation failed");
  EXPECT_EQ(log[1], "Source: " + dir.file("bad.txt"));
  EXPECT_EQ(log[2], "Output (not written): " + dir.file("bad.vxs"));

  // A list: the line numbers are of the grouped file, and the heading says which it is.
  write_text(dir.file("bad.txt"), "Var 1\n{\n  V1 = NOSUCHWORD\n}\n");
  write_text(dir.file("good.txt"), "Var 2\n{\n  V2 = 1\n}\n");
  write_text(dir.file("panel.lst"), "good.txt\nbad.txt\n");
  const Outcome list =
      run_compiler({"None", dir.file("panel.lst"), dir.file("panel.vxs"), dir.file("kovo.log")}, dir);
  EXPECT_EQ(list.status, 1);
  log = lines_of(text_of(dir.file("kovo.log")));
  ASSERT_GE(log.size(), 5u);
  const std::string grouped = dir.file("Config_kovo.tmp");
  EXPECT_EQ(log[1], "List: " + dir.file("panel.lst") + ", grouped into " + grouped +
                        " (each \"Line:\" below is of that file; the line after it names"
                        " the source and its own line)");
  EXPECT_EQ(log[2], "Output (not written): " + dir.file("panel.vxs"));
  // The error's line number points at the offending line of the grouped file.
  size_t number = 0;
  for (const std::string& l : log)
    if (l.rfind("Line: ", 0) == 0) number = std::stoul(l.substr(6));
  const auto grouped_lines = lines_of(text_of(grouped));
  ASSERT_GE(number, 1u);
  ASSERT_LE(number, grouped_lines.size());
  EXPECT_NE(grouped_lines[number - 1].find("NOSUCHWORD"), std::string::npos)
      << grouped_lines[number - 1];

  // A list that cannot be read was never grouped: the heading names only the list.
  const Outcome unread = run_compiler(
      {"None", dir.file("none.lst"), dir.file("none.vxs"), dir.file("kovo.log")}, dir);
  EXPECT_EQ(unread.status, 1);
  log = lines_of(text_of(dir.file("kovo.log")));
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[1], "List: " + dir.file("none.lst"));
}

TEST(KovoCompiler, AnErrorInAListNamesItsSourceAndItsOwnLine) {
  TempFolder dir;
  write_text(dir.file("gear_lever.txt"), "Var 5, Name GEAR\n{\n  V5 = 1\n}\nVar 7\n");
  write_text(dir.file("broken.txt"), "Var 20\n{\n  V20 = 1\n  V0020 = = 5\n}\n");
  write_text(dir.file("unnamed.txt"), "Var 30\r\n{\r\n  V30 = &NOSUCH\r\n}\r\n");
  struct Case {
    const char* list;
    std::vector<std::string> tail;  // the log's last lines
  } cases[] = {
      // Phase 2: after the grouped file's line, the source's own line and text.
      {"gear_lever.txt\nbroken.txt\n",
       {"Line: 13   V0003 = = 5", "From " + dir.file("broken.txt") + ", line 4:   V0020 = = 5",
        " ==> ="}},
      // Phase 3 names no line of a single source; of a list it names both.
      {"gear_lever.txt\nunnamed.txt\n",
       {" ==> &NOSUCH", "Line: 12   V0003 = &NOSUCH",
        "From " + dir.file("unnamed.txt") + ", line 3:   V30 = &NOSUCH"}},
  };
  for (const Case& c : cases) {
    write_text(dir.file("panel.lst"), c.list);
    const Outcome r = run_compiler(
        {"None", dir.file("panel.lst"), dir.file("panel.vxs"), dir.file("kovo.log")}, dir);
    EXPECT_EQ(r.status, 1) << c.list;
    const auto log = lines_of(text_of(dir.file("kovo.log")));
    ASSERT_GE(log.size(), c.tail.size()) << c.list;
    EXPECT_EQ(std::vector<std::string>(log.end() - c.tail.size(), log.end()), c.tail) << c.list;
    // The grouped file is where the heading says, and its line is the one logged.
    const auto grouped = lines_of(text_of(dir.file("Config_kovo.tmp")));
    for (const std::string& line : log) {
      if (line.rfind("Line: ", 0) != 0) continue;
      const size_t n = std::stoul(line.substr(6));
      ASSERT_LE(n, grouped.size());
      EXPECT_EQ("Line: " + std::to_string(n) + " " + grouped[n - 1], line);
    }
  }
}

// The server reads this log into its own, which is UTF-8: so is the log, whatever the
// language file (Windows-1252), the paths (UTF-8) and the sources (either) it quotes.
TEST(KovoCompiler, ItsSpanishLogIsUtf8AndNamesTheSourceOfAListsError) {
  namespace fs = std::filesystem;
  TempFolder dir;
  const std::string exe = own_compiler(dir);
  dir.write("bin/Config_kovo.ini", "1\r\n");
  fs::copy_file(fs::path(KOVO_LANG_DIR) / "Config_kovo_spa.lng", dir.file("bin/Config_kovo_spa.lng"));
  const std::string folder = "se\xC3\xB1" "ales";  // "señales", as the file system names it
  write_text(dir.file(folder + "/gear_lever.txt"), "Var 5, Name GEAR\n{\n  V5 = 1\n}\nVar 7\n");
  write_text(dir.file(folder + "/broken.txt"), "Var 20\n{\n  V20 = 1\n  V0020 = = 5 // a\xF1o\n}\n");
  write_text(dir.file("panel.lst"), folder + "/gear_lever.txt\n" + folder + "/broken.txt\n");
  const Outcome r = run_own_compiler(
      exe, {"None", dir.file("panel.lst"), dir.file("panel.vxs"), dir.file("kovo.log")}, dir);
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string log = text_of(dir.file("kovo.log"));
  EXPECT_TRUE(IsValidUtf8(log)) << log;
  const auto lines = lines_of(log);
  const std::string from = "Desde " + dir.file(folder + "/broken.txt") +
                           ", l\xC3\xADnea 4:   V0020 = = 5 // a\xC3\xB1o";
  EXPECT_NE(std::find(lines.begin(), lines.end(), from), lines.end()) << log;
  // The compiler's own message, from the Spanish file, is there in UTF-8 too.
  LanguageStrings spanish;
  ASSERT_TRUE(spanish.load_file(dir.file("bin/Config_kovo_spa.lng")));
  const std::string error = "ERROR! - " + AnsiToUtf8(spanish[93]);
  EXPECT_NE(std::find(lines.begin(), lines.end(), error), lines.end()) << log;
}

// The temporary files of the output being written in `dir`.
std::vector<std::string> temporaries(const TempFolder& dir, const std::string& output_name) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir.path(), ec))
    if (e.path().filename().string().rfind(output_name + ".tmp-", 0) == 0)
      found.push_back(e.path().string());
  return found;
}

// A source whose compiled file takes a while to write.
void write_large_source(const std::string& path, int variables) {
  std::ofstream out(path, std::ios::binary);
  for (int v = 1; v <= variables; ++v) {
    out << "Var " << v << ", Value 1\n{\n";
    for (int k = 0; k < 100; ++k) out << "  V" << v << " = V" << v << " + " << k << "\n";
    out << "}\n";
  }
}

// Starts the compiler on ever larger sources until it is caught writing its output
// (frozen as soon as its temporary file shows), sends it `sig` and lets it go on; the
// wait status. `ignored` is a signal it inherits as ignored (nohup, a background job);
// -1 when it was never caught writing.
int signal_while_writing(const TempFolder& dir, int sig, int ignored = 0) {
  for (int variables = 500; variables <= 8000; variables *= 2) {
    write_large_source(dir.file("big.txt"), variables);
    std::vector<std::string> words = {kCompiler, "None", dir.file("big.txt"),
                                      dir.file("big.vxs"), dir.file("kovo.log")};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    if (ignored) ::sigaction(ignored, &ignore, &before);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, kCompiler.c_str(), nullptr, nullptr, argv.data(), environ);
    if (ignored) ::sigaction(ignored, &before, nullptr);
    if (spawned != 0) return -1;
    int wstatus = 0;
    bool ended = false, caught = false;
    while (!ended && !caught) {
      if (!temporaries(dir, "big.vxs").empty()) {
        ::kill(pid, SIGSTOP);
        caught = !temporaries(dir, "big.vxs").empty();
        if (!caught) ::kill(pid, SIGCONT);
      }
      if (!caught) ended = ::waitpid(pid, &wstatus, WNOHANG) == pid;
    }
    if (!caught) continue;
    ::kill(pid, sig);
    ::kill(pid, SIGCONT);
    return ::waitpid(pid, &wstatus, 0) == pid ? wstatus : -1;
  }
  return -1;
}

TEST(KovoCompiler, ASignalEndsItWithoutLeavingItsTemporaryFile) {
  TempFolder dir;
  write_text(dir.file("big.vxs"), "earlier output");
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    const int wstatus = signal_while_writing(dir, sig);
    ASSERT_NE(wstatus, -1) << "the compiler was never seen writing, signal " << sig;
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == sig) << sig << ": " << wstatus;
    EXPECT_TRUE(temporaries(dir, "big.vxs").empty()) << sig;
    EXPECT_EQ(text_of(dir.file("big.vxs")), "earlier output") << sig;
  }
}

// Under nohup a hang-up, and as a background job of a script an interrupt, were meant
// not to stop it: the compile ends as it would have.
TEST(KovoCompiler, ASignalItWasStartedToIgnoreLetsTheCompileEnd) {
  for (const int sig : {SIGHUP, SIGINT}) {
    TempFolder dir;
    write_text(dir.file("big.vxs"), "earlier output");
    const int wstatus = signal_while_writing(dir, sig, sig);
    ASSERT_NE(wstatus, -1) << "the compiler was never seen writing, signal " << sig;
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << sig << ": " << wstatus;
    EXPECT_TRUE(temporaries(dir, "big.vxs").empty()) << sig;
    const ScriptFileContents c = read_compiled_script(dir.file("big.vxs"));
    EXPECT_TRUE(c.ok()) << sig << ": " << c.error;
    EXPECT_FALSE(std::filesystem::exists(dir.file("kovo.log"))) << sig;
  }
}

// The output named through a link to a program, or a folder as the output: a failed
// compile that says why, with the program kept byte for byte and nothing written.
TEST(KovoCompiler, AnOutputThatIsAProgramOrAFolderIsNeverWritten) {
  namespace fs = std::filesystem;
  TempFolder dir;
  write_text(dir.file("main.txt"), "Var 1\n{\n  V1 = V1 + 1\n}\n");
  const std::string program = dir.file("tool");
  write_text(program, std::string("\x7f" "ELF\x02\x01\x01 a program"));
  fs::permissions(program, fs::perms(0755));
  fs::create_symlink(program, dir.file("linked.vxs"));
  fs::create_directory(dir.file("folder.vxs"));
  const struct {
    std::string output, why;
  } cases[] = {
      {dir.file("linked.vxs"), "a program, which a save never replaces"},
      {dir.file("folder.vxs"), "a folder, not a regular file"},
  };
  for (const auto& c : cases) {
    const Outcome r = run_compiler({"None", dir.file("main.txt"), c.output, dir.file("kovo.log")}, dir);
    EXPECT_EQ(r.status, 1) << c.output;
    const auto log = lines_of(text_of(dir.file("kovo.log")));
    ASSERT_EQ(log.size(), 4u) << c.output;
    EXPECT_EQ(log[3], "Cannot replace " + c.output + ": " + c.why);
  }
  EXPECT_EQ(text_of(program), std::string("\x7f" "ELF\x02\x01\x01 a program"));
  EXPECT_TRUE(fs::is_symlink(dir.file("linked.vxs")));
  EXPECT_TRUE(fs::is_empty(dir.file("folder.vxs")));
  EXPECT_TRUE(temporaries(dir, "tool").empty());
  EXPECT_TRUE(temporaries(dir, "folder.vxs").empty());
}

}  // namespace
}  // namespace kovo
