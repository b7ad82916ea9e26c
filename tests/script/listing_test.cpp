#include "listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "compiled_file.h"
#include "compiler.h"
#include "file_bytes.h"
#include "language.h"
#include "recording_dialogs.h"
#include "script_tree.h"
#include "temp_folder.h"
#include "text_forms.h"

namespace kovo {
namespace {

namespace fs = std::filesystem;

using test::read_bytes;

const fs::path kData = fs::path(KOVO_TEST_DATA) / "listing";

// Builds trees node by node with the texts the configurator gives them.
struct TreeBuilder {
  ScriptTree tree;
  VarNames names;

  ScriptNode* var(int32_t nvar, bool active = true) {
    c_var v;
    v.activo = active;
    v.nvar = nvar;
    return tree.append_variable(v, active ? cabecera_var(v) : "");
  }
  ScriptNode* line(ScriptNode* parent, int32_t tipo, double value = 1, bool active = true) {
    c_lin l;
    l.activo = active;
    l.tipo = tipo;
    if (tipo == LINE_ASSIGN || tipo == LINE_IF) {
      l.vari = {OPERAND_VARIABLE, OPERAND_CONSTANT, 0, 0};
      l.valor = {1, value, 0, 0};
      if (tipo == LINE_IF) l.operador = CMP_GT;
    }
    return tree.append_command(parent, l, active ? cabecera_var2(l, names) : "");
  }
};

ListingHeading heading() { return {"Config_KOVO ver 5.4 B1", "kovo.txt", "01/02/2024"}; }

TEST(TextListing, MatchesTheGoldenFile) {
  TreeBuilder b;
  ScriptNode* v1 = b.var(1);
  b.line(v1, LINE_ASSIGN, 1);
  ScriptNode* if1 = b.line(v1, LINE_IF, 5);
  b.line(if1, LINE_ASSIGN, 2);
  ScriptNode* inner = b.line(if1, LINE_IF, 6);  // IF without lines, followed by a line
  (void)inner;
  b.line(if1, LINE_ASSIGN, 3);
  ScriptNode* else1 = b.line(v1, LINE_ELSE);  // ELSE without lines, followed by a variable
  (void)else1;
  ScriptNode* unconfirmed = b.var(7, false);  // never confirmed: left out with its line
  b.line(unconfirmed, LINE_ASSIGN, 9);
  ScriptNode* v2 = b.var(-2);
  b.line(v2, LINE_ASSIGN, 4, false);  // a placeholder line is left out
  b.line(v2, LINE_IF, 7);             // an IF line at the very end gets its empty block
  EXPECT_EQ(text_listing(b.tree, heading()), read_bytes(kData / "listing_golden.txt"));
}

TEST(TextListing, OneIfWithOneLineNestsTwoBlocks) {
  TreeBuilder b;
  ScriptNode* v = b.var(3);
  ScriptNode* i = b.line(v, LINE_IF, 5);
  b.line(i, LINE_ASSIGN, 1);
  const std::string text = text_listing(b.tree, heading());
  const std::string body = text.substr(text.find("\r\n\r\n\r\n") + 6);
  EXPECT_EQ(body,
            "\r\nVar 0003\r\n"
            "{\r\n"
            "  IF V0001 > 5\r\n"
            "  {\r\n"
            "    V0001 = 1    \r\n"
            "  }\r\n"
            "}\r\n");
}

TEST(TextListing, EmptyTreeIsTheHeadingAlone) {
  ScriptTree tree;
  EXPECT_EQ(text_listing(tree, heading()),
            "// *****************************************************************************\r\n"
            "// * Config_KOVO ver 5.4 B1\r\n"
            "// *****************************************************************************\r\n"
            "// * FileName : kovo.txt\r\n"
            "// * Date : 01/02/2024\r\n"
            "\r\n\r\n");
}

// Flattens a tree for comparison: level, kind, record (without padre, which only
// carries file positions) and text.
struct FlatNode {
  int level;
  bool variable;
  c_var var;
  c_lin lin;
  std::string text;
  bool operator==(const FlatNode&) const = default;
};
std::vector<FlatNode> flatten(const ScriptTree& tree) {
  std::vector<FlatNode> out;
  tree.for_each([&](ScriptNode& n, int32_t) {
    int level = 0;
    for (const ScriptNode* p = n.parent; p; p = p->parent) ++level;
    FlatNode f{level, n.is_variable(), n.var, n.lin, n.text};
    f.var.padre = 0;
    f.lin.padre = 0;
    out.push_back(f);
  });
  return out;
}

// source -> tree -> compiled file -> tree -> listing -> tree, with identical records.
TEST(TextListing, CompilesBackToTheSameRecords) {
  LanguageStrings lang;
  ScriptTree first;
  VarNames names1;
  ScriptCompiler c1(first, names1, lang);
  c1.compile_text(read_bytes(kData / "roundtrip_source.txt"), "roundtrip_source.txt");
  ASSERT_FALSE(c1.compile_failed()) << ::testing::PrintToString(c1.compile_log());
  ASSERT_GT(first.node_count(), 80);

  // Through the compiled script file on the way: the tree read back is the same.
  const std::vector<uint8_t> file = compiled_script_bytes(first);
  const ScriptFileContents contents = parse_compiled_script(file);
  ASSERT_TRUE(contents.error.empty()) << contents.error;
  ScriptTree from_file;
  VarNames names_file;
  build_tree_from_records(contents.records, from_file, names_file);
  EXPECT_EQ(flatten(from_file), flatten(first));

  const std::string listing = text_listing(from_file, heading());
  ScriptTree second;
  VarNames names2;
  ScriptCompiler c2(second, names2, lang);
  c2.compile_text(listing, "kovo.txt");
  ASSERT_FALSE(c2.compile_failed()) << ::testing::PrintToString(c2.compile_log()) << listing;

  const auto a = flatten(first);
  const auto b = flatten(second);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << "node " << i << ": " << a[i].text;
  // And the listing of the second tree is the same text.
  EXPECT_EQ(text_listing(second, heading()), listing);
}

// Headers of every link code with attributes chosen at random, in random order (the
// link's own attributes mostly, now and then another or a value out of range): every
// header the compiler accepts lists into text that compiles back to the same records.
TEST(TextListing, RandomHeadersOfEveryLinkCompileBackToTheSameRecords) {
  // The attributes each link names besides Name, Static and Value: those it needs, and
  // those it may have.
  struct Own {
    std::vector<std::string> needed, optional;
  };
  const std::vector<Own> own = {
      {{}, {}},
      {{"Offset", "Length"}, {"Type", "Numbers"}},
      {{"Offset", "Length"}, {"Type", "Numbers"}},
      {{"Offset"}, {"Device"}},
      {{"Input"}, {"Device", "Type"}},
      {{"Output"}, {"Device"}},
      {{"Digit", "Numbers"}, {"Device", "Type"}},
      {{"Input", "Aceleration"}, {"Device", "Type"}},
      {{"Input", "PosL", "PosC", "PosR"}, {"Device"}},
      {{"Output", "PosL", "PosC", "PosR"}, {"Device", "Type"}},
      {{"Output", "Aceleration"}, {"Device", "Type"}},
      {{}, {}},
      {{"Offset", "Length"}, {"Type", "Numbers"}},
      {{}, {"Device", "Type"}},
      {{}, {"Device", "Output", "Type", "PosL", "PosC", "PosR"}},
      {{}, {"Device", "Output", "Type", "PosL", "PosC", "PosR"}},
      {{}, {"Device", "Output"}},
      {{}, {"Type"}},
      {{}, {}},
      {{}, {"Device", "Input", "PosL", "PosC", "PosR"}},
      {{}, {"Device", "Output"}},
      {{}, {"Device", "Type"}},
      {{"Output"}, {"Device"}},
      {{"Input", "Device"}, {"Type"}},
  };
  ASSERT_EQ(own.size(), size_t(kLinkCodeCount));
  // Values at the ends of the ranges, and a few outside.
  const std::map<std::string, std::vector<std::string>> values = {
      {"Value", {"0", "-7", "2147483646", "-2147483647"}},
      {"Offset", {"0", "$0BC0", "x10", "9999", "10000", "65535"}},
      {"Length", {"1", "2", "4", "8"}},
      {"Device", {"0", "1", "2", "16", "17", "100", "127"}},
      {"Input", {"0", "3", "127", "287", "#1", "#4"}},
      {"Output", {"0", "1", "16", "255"}},
      {"Type", {"1", "U", "X", "B", "ab"}},
      {"Digit", {"0", "255"}},
      {"Numbers", {"0", "8", "63"}},
      {"Aceleration", {"0", "1023"}},
      {"PosL", {"0", "1023"}},
      {"PosC", {"0", "512", "65535"}},
      {"PosR", {"0", "1023"}},
  };
  std::vector<std::string> every;
  for (const auto& [keyword, unused] : values) every.push_back(keyword);

  std::mt19937 rng(2024);
  const auto chance = [&](unsigned in) { return rng() % in == 0; };
  const auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  LanguageStrings lang;
  ScriptTree tree;
  VarNames names;
  ScriptCompiler compiler(tree, names, lang);
  std::vector<std::string> accepted;
  std::vector<int> accepted_per_link(kLinkCodeCount, 0);
  int device_before_link = 0;
  int number = 0;
  for (int32_t link = 0; link < kLinkCodeCount; ++link) {
    for (int round = 0; round < 50; ++round) {
      ++number;
      std::vector<std::string> keywords;
      if (link != 0) keywords.push_back("Link");
      for (const std::string& k : own[size_t(link)].needed)
        if (!chance(20)) keywords.push_back(k);
      for (const std::string& k : own[size_t(link)].optional)
        if (chance(2)) keywords.push_back(k);
      if (chance(10)) keywords.push_back(pick(every));
      if (chance(2)) keywords.push_back("Value");
      if (chance(2)) keywords.push_back("Name");
      if (chance(3)) keywords.push_back("Static");
      std::shuffle(keywords.begin(), keywords.end(), rng);

      std::string header = "Var " + std::to_string(number);
      for (const std::string& k : keywords) {
        header += (chance(2) ? ", " : " ") + k;
        const std::string value = k == "Link"     ? std::string(kLinkKeywords[size_t(link)])
                                  : k == "Name"   ? "N" + std::to_string(number)
                                  : k == "Static" ? ""
                                                  : pick(values.at(k));
        if (!value.empty()) header += (chance(2) ? ", " : " ") + value;
      }
      if (chance(3)) header += " // note " + std::to_string(round);

      tree.clear();
      compiler.compile_text(header, "header.txt");
      if (compiler.compile_failed()) continue;
      accepted.push_back(header);
      ++accepted_per_link[size_t(link)];
      const auto at = [&](const char* k) { return std::find(keywords.begin(), keywords.end(), k); };
      if (link != 0 && at("Device") < at("Link")) ++device_before_link;
    }
  }
  // Every link was tried with enough headers that passed, a device before the link too.
  for (int32_t link = 0; link < kLinkCodeCount; ++link)
    EXPECT_GE(accepted_per_link[size_t(link)], 5) << kLinkKeywords[size_t(link)];
  EXPECT_GT(device_before_link, 30);

  ScriptTree first;
  VarNames names1;
  ScriptCompiler c1(first, names1, lang);
  std::string source;
  for (const std::string& header : accepted) source += header + "\n";
  c1.compile_text(source, "accepted.txt");
  ASSERT_FALSE(c1.compile_failed()) << ::testing::PrintToString(c1.compile_log());
  const std::string listing = text_listing(first, heading());
  ScriptTree second;
  VarNames names2;
  ScriptCompiler c2(second, names2, lang);
  c2.compile_text(listing, "kovo.txt");
  ASSERT_FALSE(c2.compile_failed()) << ::testing::PrintToString(c2.compile_log());
  const auto a = flatten(first);
  const auto b = flatten(second);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << accepted[i] << "\n" << a[i].text;
}

// Boxes kept as their text and answered No until `answer` says otherwise; the save
// dialog answers `save_name` and must offer kovo.txt.
class ScriptedDialogs : public test::RecordingDialogs<test::box_text> {
 public:
  ScriptedDialogs() { answer = BoxAnswer::No; }
  std::optional<std::string> save_name;

  std::optional<std::string> save_file_name(std::string_view filter, std::string_view preset) override {
    EXPECT_EQ(filter, ".txt");
    EXPECT_EQ(preset, "kovo.txt");
    return save_name;
  }
};

TEST(TextListingCommand, AsksBeforeReplacingAndOpensTheEditor) {
  const test::TempFolder folder;
  const fs::path& dir = folder.path();
  const fs::path file = dir / "out.txt";
  TreeBuilder b;
  b.var(1);
  LanguageStrings lang;
  lang.set(55, "replace?");
  std::vector<std::string> opened;
  const OpenInEditor editor = [&](const std::string& p) { opened.push_back(p); };

  ScriptedDialogs dialogs;
  dialogs.save_name = file.string();
  export_text_listing_command(b.tree, "status", dialogs, lang, editor);  // new file: no question
  EXPECT_TRUE(dialogs.boxes.empty());
  ASSERT_EQ(opened.size(), 1u);
  const std::string written = read_bytes(file);
  EXPECT_NE(written.find("// * FileName : out.txt\r\n"), std::string::npos);
  EXPECT_NE(written.find("\r\nVar 0001\r\n"), std::string::npos);

  std::ofstream(file, std::ios::binary) << "old";
  export_text_listing_command(b.tree, "status", dialogs, lang, editor);  // No keeps the file
  EXPECT_EQ(dialogs.boxes, std::vector<std::string>{file.string() + "\r\nreplace?"});
  EXPECT_EQ(read_bytes(file), "old");
  EXPECT_EQ(opened.size(), 1u);

  dialogs.answer = BoxAnswer::Yes;
  export_text_listing_command(b.tree, "status", dialogs, lang, editor);
  EXPECT_NE(read_bytes(file), "old");
  EXPECT_EQ(opened.size(), 2u);

  dialogs.save_name.reset();  // cancelled: nothing at all
  export_text_listing_command(b.tree, "status", dialogs, lang, editor);
  EXPECT_EQ(opened.size(), 2u);

  // A folder that cannot be written: an error box, no editor.
  dialogs.save_name = (dir / "missing" / "x.txt").string();
  dialogs.boxes.clear();
  export_text_listing_command(b.tree, "status", dialogs, lang, editor);
  EXPECT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(opened.size(), 2u);
}

}  // namespace
}  // namespace kovo
