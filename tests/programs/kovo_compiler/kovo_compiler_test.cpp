// kovo_compiler run as the server runs it: a real process with an argument list.
#include <unistd.h>

#include <gtest/gtest.h>


#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "compiled_file.h"
#include "named_pipe.h"
#include "run_program.h"
#include "script_files_fixture.h"

namespace kovo {
namespace {

using namespace kovo::testing;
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

}  // namespace
}  // namespace kovo
