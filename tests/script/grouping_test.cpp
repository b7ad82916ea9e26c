#include "grouping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "script_files_fixture.h"

namespace kovo {
namespace {

using namespace kovo::testing;

GroupSource source(std::vector<std::string> lines) { return {"src", std::move(lines), true}; }

const std::string kHeading =
    "//*************************\n"
    "//**  GROUPED KOVO FILES **\n"
    "//*************************\n"
    "\n";

std::string grouped(const std::vector<GroupSource>& sources) {
  ScriptGrouper g;
  std::string error;
  const auto text = g.group(sources, &error);
  EXPECT_TRUE(text) << error;
  return text ? text->substr(kHeading.size()) : std::string();
}

TEST(Grouping, HeaderNumbersAndTheStaticWord) {
  struct Case {
    const char* line;
    int32_t number;
  };
  const Case cases[] = {
      {"Var 12", 12},
      {"var 12, Link VARDO_OUT", 12},
      {"Var 5 STATIC // note", -5},
      {"Var 5 // STATIC copy", 5},
      {"Var 5, static", -5},
      {"Var 0 STATIC", 0},
      {"Var $10", 16},
      {"Var x10", 16},
      {"Var 0x10 STATIC", -16},
      {"Var a12", kNotAHeader},
      {"Var", kNotAHeader},
      {"// Var 12", kNotAHeader},
      {"V12 = 3", kNotAHeader},
      {"Var 99999999999", kNotAHeader},
      {"Var -5 STATIC", -5},
      {"", kNotAHeader},
  };
  for (const Case& c : cases) EXPECT_EQ(var_number_of_line(c.line), c.number) << c.line;
}

TEST(Grouping, BlockDepthCountsOnlyLinesThatBeginWithABrace) {
  int depth = 0;
  EXPECT_TRUE(opens_block("{", depth));
  EXPECT_FALSE(opens_block("  {", depth));  // depth 2
  EXPECT_FALSE(opens_block("V1 = 2", depth));
  EXPECT_EQ(depth, 2);
  EXPECT_FALSE(closes_block("}", depth));
  EXPECT_TRUE(closes_block("} // end", depth));
  EXPECT_FALSE(closes_block("V1 = 2 }", depth));
  EXPECT_EQ(depth, 0);
}

TEST(Grouping, LinesAreRewrittenWordByWord) {
  ScriptGrouper g;
  g.set_number(0, 12, 1);
  g.set_number(0, 10, 4);
  g.set_number(0, 11, 5);
  struct Case {
    const char* line;
    const char* out;
  };
  const Case cases[] = {
      {"Var 12, Link VARDO_OUT, Output 5 // lamp", "Var 0001 Link VARDO_OUT Output 5 // lamp"},
      {"V10 = V11 + 1 // copy V11", "  V0004 =  V0005 + 1 // copy  V0005"},
      {"IF (v10 > 3)", " IF  V0004 > 3"},
      {"Var a12", "##Var a12"},
      {"Var 0, Value 3", "Var 0, Value 3"},
      {"{", "{"},
      {"}", "}"},
      {"ELSE", "ELSE"},
      {"// V10 stays", "// V10 stays"},
      {"V99 = 1", "  V00-1 = 1"},          // a variable the source does not declare
      {"V12345 = V-3", "  V00-1 =  V00-1"},  // numbers beyond the table
      {"V0 = V10", "  V0000 =  V0004"},      // variable 0 is everybody's variable 0
      {"Var 10000", "##Var 10000"},
  };
  for (const Case& c : cases) EXPECT_EQ(g.rewrite_grouped_line(c.line, 0), c.out) << c.line;
}

TEST(Grouping, SourcesGetNumbersInTurnAndStaticNumbersAreKept) {
  struct Case {
    const char* what;
    std::vector<GroupSource> sources;
    std::string expect;
  };
  const std::vector<Case> cases = {
      {"two sources with the same numbers",
       {source({"Var 1", "Var 2", "{", "V2 = V1", "}"}), source({"Var 1", "Var 2", "{", "V2 = V1", "}"})},
       "Var 0001\nVar 0002\n{\n  V0002 =  V0001\n}\n"
       "Var 0003\nVar 0004\n{\n  V0004 =  V0003\n}\n"},
      {"a static number moves the earlier owner to the next free number",
       {source({"Var 1", "{", "V1 = 1", "}"}), source({"Var 1 STATIC", "{", "V1 = 2", "}"})},
       "Var 0002\n{\n  V0002 = 1\n}\nVar 0001 STATIC\n{\n  V0001 = 2\n}\n"},
      {"an empty line of the list keeps its index",
       {source({"Var 7"}), GroupSource{"", {}, false}, source({"Var 7"})},
       "Var 0001\nVar 0002\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(grouped(c.sources), c.expect) << c.what;
}

TEST(Grouping, VariableZeroBlocksMergeAtTheTop) {
  const std::string out = grouped({
      source({"// first", "Var 0", "{", "V1 = 1", "V0 = V1", "}", "Var 1", "{", "V1 = 2", "}"}),
      source({"Var 2", "{", "V2 = V0 + 1", "}"}),
      source({"Var 0", "Var 3"}),  // a variable 0 without a block: its header goes
  });
  EXPECT_EQ(out,
            "Var 0000, Value 0\n{\n  V0001 = 1\n  V0000 =  V0001\n}\n\n"
            "// first\nVar 0001\n{\n  V0001 = 2\n}\n"
            "Var 0002\n{\n  V0002 =  V0000 + 1\n}\n"
            "Var 0003\n");
  // Without any variable 0 there is no common block.
  EXPECT_EQ(grouped({source({"Var 4"})}), "Var 0001\n");
}

TEST(Grouping, VariableZeroBlockEndsAtItsOwnBrace) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::string expect;
  };
  const std::vector<Case> cases = {
      {"lines between the header and its brace",
       {"Var 0", "", "// start-up", "{", "V1 = 1", "}", "Var 1"},
       "Var 0000, Value 0\n{\n  V0001 = 1\n}\n\nVar 0001\n"},
      {"an IF block inside the variable-0 block",
       {"Var 0", "{", "IF V1 > 2", "{", "V1 = 0", "}", "V1 = 1", "}", "Var 1"},
       "Var 0000, Value 0\n{\n IF  V0001 > 2\n{\n  V0001 = 0\n}\n  V0001 = 1\n}\n\n"
       "Var 0001\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(grouped({source(c.lines)}), c.expect) << c.what;
}

TEST(Grouping, EveryGroupedLineKnowsItsSourceAndItsOwnLine) {
  ScriptGrouper g;
  std::string error;
  GroupedOrigins origins;
  const auto text = g.group({GroupSource{"a.txt", {"// a", "Var 0", "{", "V1 = 1", "}", "Var 1"}, true},
                             GroupSource{"", {}, false},
                             GroupSource{"c.txt", {"Var 0", "{", "V2 = 2", "}", "", "Var 2"}, true}},
                            &error, &origins);
  ASSERT_TRUE(text) << error;
  EXPECT_EQ(origins.sources(), (std::vector<std::string>{"a.txt", "", "c.txt"}));
  // The heading, variable 0's header, its braces and the blank line after it are the
  // grouping's own; every other line is a source's.
  const std::vector<std::pair<uint32_t, uint32_t>> expect = {
      {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},  // heading, "Var 0000", "{"
      {0, 4}, {2, 3},                                 // the variable-0 lines
      {0, 0}, {0, 0},                                 // "}" and the blank line
      {0, 1}, {0, 6}, {2, 5}, {2, 6}};
  std::vector<std::pair<uint32_t, uint32_t>> seen;
  for (size_t n = 1; n <= origins.line_count(); ++n)
    seen.emplace_back(origins.origin(n).source, origins.origin(n).line);
  EXPECT_EQ(seen, expect);
  EXPECT_EQ(origins.line_count(), size_t(std::count(text->begin(), text->end(), '\n')));
  EXPECT_EQ(origins.origin(0).line, 0u);
  EXPECT_EQ(origins.origin(expect.size() + 1).line, 0u);
}

TEST(Grouping, AGroupedLineIsDescribedByItsSourcesOwnText) {
  TempFolder dir;
  const std::string a = dir.file("a.txt");
  const std::string b = dir.file("b.txt");
  write_bytes(a, {'V', 'a', 'r', ' ', '1', '\n'});
  const std::string broken = "Var 20\r\n{\r\n  V20 = 1\r\n  V0020 = = 5\r\n}\r\n";
  write_bytes(b, std::vector<uint8_t>(broken.begin(), broken.end()));
  ScriptGrouper g;
  GroupedOrigins origins;
  ASSERT_TRUE(g.group_script_files({a, b}, dir.file("Config_kovo.tmp"), &origins).ok);
  // Heading (4 lines), "Var 0001" of a.txt, then b.txt from its line 1.
  EXPECT_EQ(origins.describe(9), "From " + b + ", line 4:   V0020 = = 5");
  EXPECT_EQ(origins.describe(5), "From " + a + ", line 1: Var 1");
  for (size_t line : {size_t(0), size_t(1), size_t(4), size_t(11)})
    EXPECT_EQ(origins.describe(line), "") << line;
  // A source gone since: the file and line are still named.
  std::filesystem::remove(b);
  EXPECT_EQ(origins.describe(9), "From " + b + ", line 4");
}

TEST(Grouping, NumbersBeyondTheTablesAreRefused) {
  struct Case {
    const char* what;
    std::vector<GroupSource> sources;
    const char* error;
  };
  std::vector<std::string> many;
  for (int i = 1; i <= 9999; ++i) many.push_back("Var " + std::to_string(i));
  const std::vector<Case> cases = {
      {"number above 9999", {source({"Var 1", "Var 10000"})}, "Variable number 10000 outside 0..9999 in src, line 2"},
      {"negative number", {source({"Var -3 STATIC"})}, "Variable number -3 outside 0..9999"},
      {"hexadecimal above the table", {source({"Var $FFFFFFFF"})}, "outside 0..9999"},
      {"more than 9999 variables", {source(many), source({"Var 1"})}, "more than 9999 variables"},
      {"a static number displacing the 9999th", {source(many), source({"Var 5 STATIC"})}, "more than 9999 variables"},
  };
  for (const Case& c : cases) {
    ScriptGrouper g;
    std::string error;
    EXPECT_FALSE(g.group(c.sources, &error)) << c.what;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
  ScriptGrouper g;
  std::string error;
  EXPECT_TRUE(g.group({source(many)}, &error)) << error;  // 9999 variables fit
}

TEST(Grouping, FilesAreReadAndTheGroupedFileWrittenWhole) {
  TempFolder dir;
  write_bytes(dir.file("a.txt"), {'V', 'a', 'r', ' ', '1', '\r', '\n', 'V', '1', ' ', '=', ' ', '2', '\r', '\n'});
  std::filesystem::create_directory(dir.file("sub"));
  write_bytes(dir.file("sub/b.txt"), {'V', 'a', 'r', ' ', '1'});
  const std::string out = dir.file("Config_kovo.tmp");

  ScriptGrouper g;
  FileOutcome r = g.group_script_files({dir.file("a.txt"), "", dir.path().string() + "\\sub\\b.txt"}, out);
  ASSERT_TRUE(r.ok) << r.message;
  const auto bytes = read_bytes(out);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), kHeading + "Var 0001\n  V0001 = 2\nVar 0002\n");

  // A source that cannot be read stops the grouping before anything is written.
  r = g.group_script_files({dir.file("a.txt"), dir.file("missing.txt")}, out);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("missing.txt"), std::string::npos);
  EXPECT_EQ(read_bytes(out), bytes);
}

}  // namespace
}  // namespace kovo
