#include "compiled_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "enciphered_export.h"
#include "language.h"
#include "script_files_fixture.h"
#include "script_tree.h"
#include "text_forms.h"

namespace kovo {
namespace {

using namespace kovo::testing;

std::span<const uint8_t> view(const std::vector<uint8_t>& v) { return {v.data(), v.size()}; }

std::vector<const ScriptNode*> nodes_of(const ScriptTree& tree) {
  std::vector<const ScriptNode*> out;
  tree.for_each([&](ScriptNode& n, int32_t) { out.push_back(&n); });
  return out;
}

TEST(CompiledFile, WriterMatchesTheGoldenFileAndStoresParentIndexes) {
  ScriptTree tree;
  golden_tree(tree);
  const std::vector<uint8_t> bytes = compiled_script_bytes(tree);
  expect_masked_equal(bytes, "tree.vxs");
  // The writer stores what it wrote in the tree's records too.
  const auto nodes = nodes_of(tree);
  EXPECT_EQ(nodes[2]->lin.padre, 1);
  EXPECT_EQ(nodes[5]->lin.padre, 4);
  EXPECT_EQ(nodes[10]->lin.padre, 9);
}

TEST(CompiledFile, ReaderIgnoresUnspecifiedBytesOfTheGoldenFile) {
  const ScriptFileContents c = parse_compiled_script(view(read_bytes(data_path("tree.vxs"))));
  ASSERT_TRUE(c.ok()) << c.error;
  EXPECT_EQ(c.version, 5);
  EXPECT_TRUE(c.messages.empty());
  ASSERT_EQ(c.records.size(), golden_indexes().size());
  for (size_t i = 0; i < c.records.size(); ++i) EXPECT_EQ(c.records[i].index, golden_indexes()[i]);

  c_var gear = gear_var();
  EXPECT_EQ(c.records[0].var, gear);
  EXPECT_EQ(c.records[0].caption, "Var 0012, Name GEAR, Link VARDO_OUT, Device 2, Output 33 // gear lamp");
  EXPECT_EQ(c.records[5].var, hot_var());
  EXPECT_EQ(c.records[6].var, joystick_var());
  c_lin timer = make_line(LINE_FUNCTION, {3, 4, 4, 4}, {12, -3.25, 100, 10}, 0, FN_TIMER, "ramp");
  timer.padre = 4;
  EXPECT_FALSE(c.records[4].is_variable);
  EXPECT_EQ(c.records[4].lin, timer);
}

TEST(CompiledFile, RoundTripGivesTheSameRecordsAndNesting) {
  ScriptTree tree;
  golden_tree(tree);
  const std::vector<uint8_t> bytes = compiled_script_bytes(tree);

  ScriptTree read;
  VarNames names;
  const ScriptFileContents c = parse_compiled_script(view(bytes));
  ASSERT_TRUE(c.ok());
  build_tree_from_records(c.records, read, names);

  // Written nodes only, in order, with the same records; padre now holds each record's
  // own index, as after opening a file in the configurator.
  std::vector<std::pair<const ScriptNode*, int32_t>> written;
  tree.for_each([&](ScriptNode& n, int32_t i) {
    if (std::find(golden_indexes().begin(), golden_indexes().end(), i) != golden_indexes().end())
      written.push_back({&n, i});
  });
  const auto got = nodes_of(read);
  ASSERT_EQ(got.size(), written.size());
  for (size_t k = 0; k < got.size(); ++k) {
    const ScriptNode& a = *written[k].first;
    const ScriptNode& b = *got[k];
    ASSERT_EQ(a.is_variable(), b.is_variable());
    if (a.is_variable()) {
      c_var expect = a.var;
      expect.padre = written[k].second;
      EXPECT_EQ(b.var, expect);
      EXPECT_EQ(b.text, cabecera_var(b.var).substr(0, kCaptionMax));
    } else {
      c_lin expect = a.lin;
      expect.padre = written[k].second;
      EXPECT_EQ(b.lin, expect);
      EXPECT_EQ(b.text, cabecera_var2(b.lin, names));  // caption from the file is not kept
      ASSERT_NE(b.parent, nullptr);
    }
  }
  // The TIMER line hangs under the ELSE line, not under the variable.
  EXPECT_EQ(got[4]->parent, got[3]);
  EXPECT_EQ(got[3]->parent, got[0]);
}

TEST(CompiledFile, LinesWithoutAWrittenParentAreDroppedWithAMessage) {
  // A line pointing at record 7 (not in the file) and a line under that line.
  std::vector<uint8_t> bytes;
  auto add = [&](const ScriptRecord& r) {
    const auto rec = encode_vxs_record(r);
    bytes.insert(bytes.end(), rec.begin(), rec.end());
  };
  ScriptRecord v{0, true, "v", gear_var(), {}};
  ScriptRecord orphan{8, false, "", {}, make_line(LINE_IF, {3, 0, 0, 0}, {12, 0, 0, 0})};
  orphan.lin.padre = 7;
  ScriptRecord child{9, false, "", {}, make_line(LINE_ASSIGN, {3, 4, 0, 0}, {12, 1, 0, 0})};
  child.lin.padre = 8;
  ScriptRecord fine{10, false, "", {}, make_line(LINE_ASSIGN, {3, 4, 0, 0}, {12, 2, 0, 0})};
  fine.lin.padre = 0;
  add(v);
  add(orphan);
  add(child);
  add(fine);

  const ScriptFileContents c = parse_compiled_script(view(bytes));
  ASSERT_TRUE(c.ok());
  ASSERT_EQ(c.records.size(), 2u);
  EXPECT_EQ(c.records[1].index, 10);
  ASSERT_EQ(c.messages.size(), 2u);
  EXPECT_NE(c.messages[0].find("Record 8"), std::string::npos);
  EXPECT_NE(c.messages[0].find("parent record 7"), std::string::npos);

  ScriptTree tree;
  VarNames names;
  build_tree_from_records(c.records, tree, names);
  ASSERT_EQ(tree.variables().size(), 1u);  // nothing became a variable
  EXPECT_EQ(tree.variables()[0]->children.size(), 1u);
}

TEST(CompiledFile, ParentsAreFoundWhateverTheirRecordIndex) {
  // Indexes below the record count are kept in a table, others hashed: both find parents.
  std::vector<uint8_t> bytes;
  auto add = [&](int32_t index, bool is_variable, int32_t padre) {
    ScriptRecord r{index, is_variable, "", gear_var(), {}};
    if (!is_variable) {
      r.lin = make_line(LINE_ASSIGN, {3, 4, 0, 0}, {12, 1, 0, 0});
      r.lin.padre = padre;
    }
    const auto rec = encode_vxs_record(r);
    bytes.insert(bytes.end(), rec.begin(), rec.end());
  };
  add(0, true, 0);
  add(900, true, 0);
  add(-3, true, 0);
  add(1, false, 900);
  add(2, false, -3);
  add(3, false, 2);
  add(4, false, 5);  // no record 5 before it
  const ScriptFileContents c = parse_compiled_script(view(bytes));
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c.records.size(), 6u);
  ASSERT_EQ(c.messages.size(), 1u);
  EXPECT_NE(c.messages[0].find("parent record 5"), std::string::npos);
}

TEST(CompiledFile, LinesNestedDeeperThanTheCompilerAllowsAreDropped) {
  std::vector<uint8_t> bytes;
  ScriptRecord v{0, true, "", gear_var(), {}};
  const auto rec = encode_vxs_record(v);
  bytes.insert(bytes.end(), rec.begin(), rec.end());
  for (int32_t i = 1; i <= kMaxLineDepth + 50; ++i) {
    ScriptRecord l{i, false, "", {}, make_line(LINE_IF, {3, 0, 0, 0}, {12, 0, 0, 0})};
    l.lin.padre = i - 1;  // each IF under the one before
    const auto b = encode_vxs_record(l);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  const ScriptFileContents c = parse_compiled_script(view(bytes));
  EXPECT_EQ(c.records.size(), size_t(1 + kMaxLineDepth));
  ASSERT_EQ(c.messages.size(), 50u);
  EXPECT_NE(c.messages[0].find("deeper than 100"), std::string::npos);
}

TEST(CompiledFile, MalformedFilesGiveTheirMessage) {
  const auto golden = read_bytes(data_path("tree.vxs"));
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    size_t records;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"empty", {}, 0, true},
      {"one byte", {5}, 0, false},
      {"cut inside the third record", {golden.begin(), golden.begin() + 2 * 400 + 17}, 2, false},
      {"one byte too many", [&] { auto b = golden; b.push_back(0); return b; }(), 8, false},
  };
  for (const Case& c : cases) {
    const ScriptFileContents r = parse_compiled_script(view(c.bytes));
    EXPECT_EQ(r.ok(), c.ok) << c.what;
    EXPECT_EQ(r.records.size(), c.records) << c.what;
    if (!c.ok) {
      EXPECT_NE(r.error.find("400-byte records"), std::string::npos) << c.what;
    }
  }

  // Strings whose length byte claims more than the field holds read as the field's room.
  std::vector<uint8_t> bytes(golden.begin(), golden.begin() + 400);
  bytes[8] = 255;        // caption
  bytes[132 + 12] = 99;  // nombre
  const ScriptFileContents r = parse_compiled_script(view(bytes));
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(r.records[0].caption.size(), kCaptionMax);
  EXPECT_EQ(r.records[0].var.nombre.size(), kNombreMax);
}

TEST(CompiledFile, RandomBytesNeverCrashTheReader) {
  std::mt19937 rng(7);
  const auto golden = read_bytes(data_path("tree.vxs"));
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> bytes = golden;
    bytes.resize(rng() % (golden.size() + 50));
    for (int k = 0; k < 20; ++k)
      if (!bytes.empty()) bytes[rng() % bytes.size()] = uint8_t(rng());
    const ScriptFileContents c = parse_compiled_script(view(bytes));
    ScriptTree tree;
    VarNames names;
    build_tree_from_records(c.records, tree, names);
  }
}

class CompiledFileOnDisk : public ::testing::Test {
 protected:
  TempFolder dir;
  LanguageStrings lang;
  RecordingDialogs dialogs;
  void SetUp() override {
    lang.set(53, "KOVO");
    lang.set(56, "Wrong file version");
    lang.set(113, "Converted");
    lang.set(114, "Rename failed");
  }
};

TEST_F(CompiledFileOnDisk, StreamingGivesWhatTheWholeFileReaderGives) {
  // The golden file, and one with dropped lines, across more than one read chunk.
  std::vector<uint8_t> dropped;
  ScriptRecord v{0, true, "", gear_var(), {}};
  ScriptRecord orphan{8, false, "", {}, make_line(LINE_IF, {3, 0, 0, 0}, {12, 0, 0, 0})};
  orphan.lin.padre = 7;
  for (int i = 0; i < 400; ++i) {
    v.index = i * 2;
    const auto a = encode_vxs_record(v);
    dropped.insert(dropped.end(), a.begin(), a.end());
    const auto b = encode_vxs_record(orphan);
    dropped.insert(dropped.end(), b.begin(), b.end());
  }
  const std::vector<uint8_t> golden = read_bytes(data_path("tree.vxs"));
  for (const std::vector<uint8_t>* bytes : {&golden, const_cast<const std::vector<uint8_t>*>(&dropped)}) {
    const std::string path = dir.write("s.vxs", *bytes);
    const ScriptFileContents whole = parse_compiled_script(view(*bytes));
    std::vector<ScriptRecord> seen;
    const ScriptFileContents streamed =
        stream_compiled_script(path, [&](const ScriptRecord& r) { seen.push_back(r); });
    ASSERT_TRUE(streamed.ok()) << streamed.error;
    EXPECT_EQ(streamed.version, whole.version);
    EXPECT_EQ(streamed.messages, whole.messages);
    ASSERT_EQ(seen.size(), whole.records.size());
    for (size_t i = 0; i < seen.size(); ++i) {
      ScriptRecord expected = whole.records[i];
      expected.caption.clear();
      EXPECT_EQ(seen[i], expected) << i;
    }
  }
  // A length that is no whole number of records hands on nothing.
  std::vector<uint8_t> cut(golden.begin(), golden.end() - 1);
  size_t handed = 0;
  const ScriptFileContents c =
      stream_compiled_script(dir.write("cut.vxs", cut), [&](const ScriptRecord&) { ++handed; });
  EXPECT_FALSE(c.ok());
  EXPECT_EQ(handed, 0u);
}

TEST_F(CompiledFileOnDisk, EveryReaderNamesTheRecordACutFileEndsIn) {
  const std::vector<uint8_t> two(2 * kVxsRecordSize + 5, 0);
  const std::vector<uint8_t> one_old(kVxs3RecordSize + 9, 0);
  const std::vector<uint8_t> short_exported(5, 0);
  const std::string path = dir.write("cut.vxs", two);
  struct Case {
    const char* what;
    std::function<std::string()> read;
    std::string error;
  };
  const Case cases[] = {
      {"whole", [&] { return parse_compiled_script(view(two)).error; },
       "The file ends inside record 2: its length 805 is not a whole number of 400-byte records"},
      {"streamed", [&] { return stream_compiled_script(path, [](const ScriptRecord&) {}).error; },
       "The file ends inside record 2: its length 805 is not a whole number of 400-byte records"},
      {"version 3",
       [&] {
         std::string error;
         EXPECT_TRUE(convert_version3_bytes(view(one_old), &error).empty());
         return error;
       },
       "The file ends inside record 1: its length 385 is not a whole number of 376-byte records"},
      {"exported", [&] { return parse_encoded_export(view(short_exported), 0).error; },
       "The file ends inside record 0: its length 5 is not a whole number of 304-byte records"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(), c.error) << c.what;
}

TEST_F(CompiledFileOnDisk, OpenRefusesOtherVersionsAndDamagedFilesWithoutTouchingTheTree) {
  ScriptTree tree;
  golden_tree(tree);
  const int32_t before = tree.node_count();
  VarNames names;

  auto golden = read_bytes(data_path("tree.vxs"));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string expect;  // part of the box text
  };
  auto v6 = golden;
  v6[0] = 6;
  auto cut = golden;
  cut.resize(450);
  const std::vector<Case> cases = {
      {"v6.vxs", v6, "Wrong file version\r\n\r\n" + dir.file("v6.vxs") + "\r\nVersion 6 (Config_KOVO: 5)"},
      {"empty.vxs", {}, "Version 0 (Config_KOVO: 5)"},
      {"cut.vxs", cut, "400-byte records"},
  };
  for (const Case& c : cases) {
    write_bytes(dir.file(c.name), c.bytes);
    dialogs.boxes.clear();
    EXPECT_FALSE(open_project_file(dir.file(c.name), tree, names, dialogs, lang)) << c.name;
    ASSERT_EQ(dialogs.boxes.size(), 1u) << c.name;
    EXPECT_EQ(dialogs.boxes[0].caption, "KOVO");
    EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Error);
    EXPECT_NE(dialogs.boxes[0].text.find(c.expect), std::string::npos) << dialogs.boxes[0].text;
    EXPECT_EQ(tree.node_count(), before) << c.name;
  }
  dialogs.boxes.clear();
  EXPECT_FALSE(open_project_file(dir.file("missing.vxs"), tree, names, dialogs, lang));
  EXPECT_EQ(dialogs.boxes.size(), 1u);
}

TEST_F(CompiledFileOnDisk, SaveAndOpenGiveTheSameTree) {
  ScriptTree tree;
  golden_tree(tree);
  const std::string path = dir.file("kovo.vxs");
  ASSERT_TRUE(graba(tree, path).ok);

  ScriptTree read;
  read.append_variable(gear_var(), "old contents");
  VarNames names;
  ASSERT_TRUE(open_project_file(path, read, names, dialogs, lang));
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_EQ(read.node_count(), int32_t(golden_indexes().size()));
  EXPECT_EQ(names[20], "HOT");  // the name table is rebuilt from the file

  // Saving the read tree again gives the same bytes but for the record indexes, which
  // are now consecutive.
  ASSERT_TRUE(graba(read, dir.file("again.vxs")).ok);
  const ScriptFileContents a = read_compiled_script(path);
  const ScriptFileContents b = read_compiled_script(dir.file("again.vxs"));
  ASSERT_EQ(a.records.size(), b.records.size());
  for (size_t i = 0; i < a.records.size(); ++i) {
    EXPECT_EQ(b.records[i].index, int32_t(i));
    EXPECT_EQ(a.records[i].var.nvar, b.records[i].var.nvar);
    EXPECT_EQ(a.records[i].lin.valor, b.records[i].lin.valor);
  }
}

TEST_F(CompiledFileOnDisk, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  ScriptTree tree;
  golden_tree(tree);
  // The target is a folder: the rename over it fails.
  const std::string target = dir.file("taken.vxs");
  std::filesystem::create_directory(target);
  std::filesystem::create_directory(target + "/inside");
  const FileOutcome r = graba(tree, target);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find(target), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(target + "/inside"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  EXPECT_FALSE(graba(tree, dir.file("no/such/folder/kovo.vxs")).ok);
}

TEST_F(CompiledFileOnDisk, VersionThreeFilesAreConvertedInPlaceKeepingABackup) {
  const std::string path = dir.file("kovo.vxs");
  const auto old = read_bytes(data_path("tree_v3.vxs"));
  write_bytes(path, old);
  write_bytes(path + ".bak", {1, 2, 3});  // an earlier backup is replaced

  dialogs.open_answer = path;
  versiones(dialogs, lang);
  EXPECT_EQ(dialogs.open_preset, "kovo.vxs");
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, "Converted");
  EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::None);

  expect_masked_equal(read_bytes(path), "tree_v3_converted.vxs");
  EXPECT_EQ(read_bytes(path + ".bak"), old);
  EXPECT_FALSE(std::filesystem::exists(path + "2"));
  const ScriptFileContents c = read_compiled_script(path);
  ASSERT_TRUE(c.ok());
  for (const ScriptRecord& r : c.records)
    if (r.is_variable) {
      EXPECT_EQ(r.var.device, 0);
    }
  EXPECT_EQ(c.records[5].var.varl, "$0BC0");

  // A version-5 file is refused and left as it is.
  const auto now = read_bytes(path);
  dialogs.boxes.clear();
  versiones(dialogs, lang);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, "Wrong file version");
  EXPECT_EQ(read_bytes(path), now);

  // Cancelling the dialog does nothing.
  dialogs.boxes.clear();
  dialogs.open_answer.reset();
  versiones(dialogs, lang);
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(CompiledFileOnDisk, ConverterRefusesDamagedAndUnrenamableFiles) {
  auto old = read_bytes(data_path("tree_v3.vxs"));
  old.resize(376 + 100);
  const std::string path = dir.file("cut.vxs");
  write_bytes(path, old);
  FileOutcome problem;
  EXPECT_EQ(convert_version3_file(path, &problem), ConvertResult::Unreadable);
  EXPECT_NE(problem.message.find("376-byte records"), std::string::npos);
  EXPECT_EQ(read_bytes(path), old);
  EXPECT_FALSE(std::filesystem::exists(path + "2"));

  // The backup name is taken by a non-empty folder: the writer refuses it and the
  // file stays where it was.
  write_bytes(path, read_bytes(data_path("tree_v3.vxs")));
  std::filesystem::create_directories(path + ".bak/x");
  EXPECT_EQ(convert_version3_file(path, &problem), ConvertResult::WriteFailed);
  EXPECT_EQ(read_bytes(path), read_bytes(data_path("tree_v3.vxs")));
}

// The conversion writes through the one writer: what stands at the backup name is
// judged by its rule before anything changes, and no other name beside the file is used.
TEST_F(CompiledFileOnDisk, TheConverterKeepsWhatTheWriterKeepsAtTheBackupName) {
  namespace fs = std::filesystem;
  const auto v3 = read_bytes(data_path("tree_v3.vxs"));
  const std::vector<uint8_t> program = {0x7f, 'E', 'L', 'F', 2, 1, 1, 0};
  struct Case {
    const char* what;
    std::function<void(const std::string& bak)> plant;
    WriteFault::Kind fault;
    std::string why;
  };
  std::vector<Case> cases = {
      {"a program",
       [&](const std::string& bak) {
         write_bytes(bak, program);
         fs::permissions(bak, fs::perms(0755));
       },
       WriteFault::Program, "a program, which a save never replaces"},
      {"a folder", [](const std::string& bak) { fs::create_directory(bak); }, WriteFault::NotAFile,
       "a folder, not a regular file"},
      {"a link to a device", [](const std::string& bak) { fs::create_symlink("/dev/null", bak); },
       WriteFault::NotAFile, "a character device, not a regular file"},
  };
  if (::geteuid() == 0)
    cases.push_back({"a link planted by another user",
                     [&](const std::string& bak) {
                       fs::create_symlink(dir.file("theirs.vxs"), bak);
                       ASSERT_EQ(::lchown(bak.c_str(), 65534, 65534), 0);
                     },
                     WriteFault::UnfollowedLink,
                     "a link that another user made in a shared folder, not followed"});
  else
    std::printf("not root: the planted link at the backup name is not tried\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = dir.path() / c.what;
    fs::create_directory(folder);
    if (c.fault == WriteFault::UnfollowedLink) fs::permissions(folder, fs::perms(01777));
    const std::string path = (folder / "kovo.vxs").string();
    const std::string bak = path + ".bak";
    write_bytes(path, v3);
    c.plant(bak);
    const auto before = [&] {
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
      std::sort(names.begin(), names.end());
      return names;
    };
    const std::vector<std::string> names = before();
    const auto planted = fs::is_regular_file(fs::symlink_status(bak)) ? read_bytes(bak)
                                                                       : std::vector<uint8_t>{};
    dialogs.boxes.clear();
    dialogs.open_answer = path;
    versiones(dialogs, lang);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Error);
    EXPECT_EQ(dialogs.boxes[0].text, "Cannot replace " + bak + ": " + c.why);
    FileOutcome problem;
    EXPECT_EQ(convert_version3_file(path, &problem), ConvertResult::WriteFailed);
    EXPECT_EQ(problem.fault.kind, c.fault);
    EXPECT_EQ(problem.fault.path, bak);
    // Nothing changed: the file, what stands at the backup name, and the folder.
    EXPECT_EQ(read_bytes(path), v3);
    EXPECT_EQ(before(), names);
    if (!planted.empty()) {
      EXPECT_EQ(read_bytes(bak), planted);
      EXPECT_EQ(fs::status(bak).permissions() & fs::perms::all, fs::perms(0755));
    }
  }
  EXPECT_EQ(read_bytes("/dev/null"), std::vector<uint8_t>{});

  // A file of the user's at "<file>2" is never touched; the backup keeps the old
  // file's mode.
  const std::string path = dir.file("kovo.vxs");
  write_bytes(path, v3);
  fs::permissions(path, fs::perms(0600));
  const std::vector<uint8_t> theirs = {'m', 'i', 'n', 'e'};
  write_bytes(path + "2", theirs);
  FileOutcome problem;
  ASSERT_EQ(convert_version3_file(path, &problem), ConvertResult::Converted) << problem.message;
  expect_masked_equal(read_bytes(path), "tree_v3_converted.vxs");
  EXPECT_EQ(read_bytes(path + ".bak"), v3);
  EXPECT_EQ(fs::status(path + ".bak").permissions() & fs::perms::all, fs::perms(0600));
  EXPECT_EQ(read_bytes(path + "2"), theirs);
}

// A file of `size` bytes that costs no disk: `head`, then a hole.
std::string sparse_file(const std::string& path, const std::vector<uint8_t>& head, uint64_t size) {
  write_bytes(path, head);
  std::filesystem::resize_file(path, size);
  return path;
}

TEST_F(CompiledFileOnDisk, AFileLargerThanAnyScriptIsRefusedBeforeItIsRead) {
  ScriptTree tree;
  tree.append_variable(gear_var());
  std::vector<uint8_t> v5 = compiled_script_bytes(tree);
  std::vector<uint8_t> v3 = read_bytes(data_path("tree_v3.vxs"));
  std::vector<uint8_t> vxc = encoded_export_bytes(tree, kDefaultExportKeyBase);
  const uint64_t four_gib = uint64_t(4) << 30;
  struct Case {
    const char* what;
    std::string path;
    std::function<std::string(const std::string&)> read;  // the reader's error
  } cases[] = {
      {"whole .vxs", sparse_file(dir.file("a.vxs"), v5, four_gib),
       [](const std::string& p) { return read_compiled_script(p).error; }},
      {"streamed .vxs", sparse_file(dir.file("b.vxs"), v5, four_gib),
       [](const std::string& p) {
         size_t records = 0;
         const auto c = stream_compiled_script(p, [&](const ScriptRecord&) { ++records; });
         EXPECT_EQ(records, 0u);
         return c.error;
       }},
      {".vxc", sparse_file(dir.file("c.vxc"), vxc, four_gib),
       [](const std::string& p) { return read_encoded_export(p, kDefaultExportKeyBase).error; }},
      {"version-3 file", sparse_file(dir.file("d.vxs"), v3, four_gib),
       [](const std::string& p) {
         FileOutcome problem;
         EXPECT_EQ(convert_version3_file(p, &problem), ConvertResult::Unreadable);
         return problem.message;
       }},
  };
  for (const Case& c : cases) {
    const std::string error = c.read(c.path);
    EXPECT_EQ(error.rfind("Cannot read " + c.path + ": 4294967296 bytes, larger than a script can be", 0),
              0u) << c.what << ": " << error;
  }

  // The bound: every variable number, and a record per 7 bytes of the largest source.
  EXPECT_EQ(kMaxScriptRecords, 10000u + 67108865u / 7);
  for (const size_t record : {kVxsRecordSize, kVxs3RecordSize, kVxcRecordSize}) {
    EXPECT_EQ(script_file_size_refusal("x", kMaxScriptRecords * record, record), "") << record;
    EXPECT_NE(script_file_size_refusal("x", kMaxScriptRecords * record + 1, record), "") << record;
  }
}

}  // namespace
}  // namespace kovo
