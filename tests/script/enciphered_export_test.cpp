#include "enciphered_export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bytes.h"
#include "script_files_fixture.h"
#include "script_tree.h"
#include "text_cipher.h"

namespace kovo {
namespace {

using namespace kovo::testing;

constexpr uint32_t kBase = 12345;  // the base the golden export was made with

std::span<const uint8_t> view(const std::vector<uint8_t>& v) { return {v.data(), v.size()}; }

TEST(EncipheredExport, WriterMatchesTheGoldenFile) {
  ScriptTree tree;
  golden_tree(tree);
  expect_masked_equal(encoded_export_bytes(tree, kBase), "tree.vxc");
}

TEST(EncipheredExport, ReaderKeysEachVariableByItsStoredRecordIndex) {
  // The golden export has gaps in its indexes (a placeholder at 3, an unconfirmed
  // variable at 7): the variable of index 9 is the file's seventh record, and it
  // deciphers only under the key of its own index.
  const ScriptFileContents c = parse_encoded_export(view(read_bytes(data_path("tree.vxc"))), kBase);
  ASSERT_TRUE(c.ok()) << c.error;
  EXPECT_TRUE(c.messages.empty());
  ASSERT_EQ(c.records.size(), golden_indexes().size());
  for (size_t i = 0; i < c.records.size(); ++i) EXPECT_EQ(c.records[i].index, golden_indexes()[i]);

  // Descriptions, comments and captions are not exported.
  auto without_texts = [](c_var v) {
    v.desc.clear();
    return v;
  };
  EXPECT_EQ(c.records[0].var, without_texts(gear_var()));
  EXPECT_EQ(c.records[5].var, without_texts(hot_var()));
  EXPECT_EQ(c.records[6].var, without_texts(joystick_var()));
  c_lin timer = make_line(LINE_FUNCTION, {3, 4, 4, 4}, {12, -3.25, 100, 10}, 0, FN_TIMER);
  timer.padre = 4;
  EXPECT_EQ(c.records[4].lin, timer);
  c_lin call = make_line(LINE_CALL, {3, 4, 0, 0}, {9999, 7, 0, 0});
  call.padre = 9;
  EXPECT_EQ(c.records[7].lin, call);
  for (const ScriptRecord& r : c.records) EXPECT_TRUE(r.caption.empty());
}

TEST(EncipheredExport, TwoExportsAreEqualAndHoldNoDescriptionOrComment) {
  ScriptTree tree;
  golden_tree(tree);
  const auto a = encoded_export_bytes(tree, kBase);
  const auto b = encoded_export_bytes(tree, kBase);
  EXPECT_EQ(a, b);
  const std::string text(a.begin(), a.end());
  for (const char* secret : {"gear lamp", "ramp", "GEAR", "$0BC0"}) EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  EXPECT_EQ(text.find(EncryptText(export_key_text(kBase, 0), "gear lamp")), std::string::npos);
}

TEST(EncipheredExport, NumberFieldsHoldTheSignedDecimalText) {
  struct Case {
    int32_t nvar;
    uint8_t letters;
  };
  for (const Case& c : {Case{-12, 6}, Case{9999, 8}, Case{0, 2}}) {
    ScriptTree tree;
    c_var v = gear_var();
    v.nvar = c.nvar;
    tree.append_variable(v);
    const auto bytes = encoded_export_bytes(tree, kBase);
    ASSERT_EQ(bytes.size(), kVxcRecordSize);
    EXPECT_EQ(bytes[32], c.letters) << c.nvar;
    const auto read = parse_encoded_export(view(bytes), kBase);
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.records[0].var.nvar, c.nvar);
  }
}

TEST(EncipheredExport, ValuesReadBackAsTheNumbersWritten) {
  // Long texts are written with fewer digits rather than cut, so a value never comes
  // back as another magnitude.
  const double values[] = {0,     1.5,      -3.25,   1e15,    123456789012345.0, 0.1,
                           1e-7,  -1.2345678901234567e-100, 1.2345678901234567e+100,
                           -2147483648.0, 65535, 1.0 / 3.0};
  for (double v : values) {
    const std::string text = export_value_text(v);
    EXPECT_LE(text.size(), 20u) << text;
    const auto back = parse_export_value(text);
    ASSERT_TRUE(back) << text;
    EXPECT_NEAR(*back, v, std::abs(v) * 1e-12) << text;
  }
  EXPECT_EQ(export_value_text(20), "20");
  EXPECT_EQ(export_value_text(-3.25), "-3.25");
  EXPECT_EQ(parse_export_value("1,5"), 1.5);  // written where "," is the separator
  EXPECT_FALSE(parse_export_value(""));
  EXPECT_FALSE(parse_export_value("12abc"));
  EXPECT_FALSE(parse_export_value("1e999"));
}

TEST(EncipheredExport, ProgressAdvancesInTenthsOfTheTree) {
  struct Case {
    int nodes, step, advances;
  };
  for (const Case& c : {Case{10, 10, 1}, Case{35, 3, 11}, Case{5, 5, 1}}) {
    ScriptTree tree;
    for (int i = 0; i < c.nodes; ++i) {
      c_var v = gear_var();
      v.nvar = i;
      tree.append_variable(v);
    }
    int maximum = -1, step = -1, advances = 0;
    bool finished = false;
    ExportProgress progress{[&](int m, int s) { maximum = m, step = s; }, [&] { ++advances; },
                            [&] { finished = true; }};
    encoded_export_bytes(tree, kBase, &progress);
    EXPECT_EQ(maximum, c.nodes);
    EXPECT_EQ(step, c.step) << c.nodes;
    EXPECT_EQ(advances, c.advances) << c.nodes;
    EXPECT_TRUE(finished);
  }
}

TEST(EncipheredExport, KeyBaseComesFromTheEnvironmentWhenValid) {
  EXPECT_EQ(parse_export_key("1"), 1u);
  EXPECT_EQ(parse_export_key("2147483647"), 2147483647u);
  for (const char* bad : {"", "0", "-5", "2147483648", "12a", " 12"}) EXPECT_FALSE(parse_export_key(bad)) << bad;

  ::unsetenv(kExportKeyVariable);
  EXPECT_EQ(export_key_base(), kDefaultExportKeyBase);
  ::setenv(kExportKeyVariable, "777", 1);
  EXPECT_EQ(export_key_base(), 777u);
  ::setenv(kExportKeyVariable, "nonsense", 1);
  EXPECT_EQ(export_key_base(), kDefaultExportKeyBase);
  ::unsetenv(kExportKeyVariable);

  // Key texts stay whole at the top of both ranges.
  EXPECT_EQ(export_key_text(2147483647u, 2147483647), "4294967294");
}

TEST(EncipheredExport, FileRoundTripThroughATemporaryFolder) {
  TempFolder dir;
  ScriptTree tree;
  golden_tree(tree);
  const std::string path = dir.file("cockpit.vxc");
  ASSERT_TRUE(export_encoded(tree, path, 99).ok);
  const ScriptFileContents c = read_encoded_export(path, 99);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c.records.size(), golden_indexes().size());
  EXPECT_FALSE(export_encoded(tree, dir.file("missing/x.vxc"), 99).ok);
  EXPECT_FALSE(read_encoded_export(dir.file("missing.vxc"), 99).ok());
}

// Bytes this process has taken through read() and its kin so far, as the kernel counts.
uint64_t bytes_read_so_far() {
  std::ifstream in("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (in >> key >> value)
    if (key == "rchar:") return value;
  ADD_FAILURE() << "no rchar in /proc/self/io";
  return 0;
}

// A file is read record by record, as a compiled script is: one of 300 MB whose record 1
// does not convert (a valid first record, then zeros) is refused after its first records,
// without reading or holding the rest. What a whole file gives is what parsing it gives.
TEST(EncipheredExport, AFileIsStreamedAndRefusedAtItsFirstRecordThatDoesNotConvert) {
  TempFolder dir;
  const auto golden = read_bytes(data_path("tree.vxc"));
  const std::string path = dir.write("golden.vxc", golden);
  const ScriptFileContents parsed = parse_encoded_export(view(golden), kBase);
  const ScriptFileContents read = read_encoded_export(path, kBase);
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(read.records, parsed.records);
  EXPECT_EQ(read.messages, parsed.messages);
  EXPECT_EQ(read.version, parsed.version);

  ScriptTree tree;
  c_var first;
  first.activo = true;
  first.nvar = 1;
  tree.append_variable(first);
  const std::string big = dir.write("big.vxc", encoded_export_bytes(tree, kBase));
  const uint64_t size = (uint64_t(300) << 20) / kVxcRecordSize * kVxcRecordSize;
  std::filesystem::resize_file(big, size);  // sparse: costs no disk
  const uint64_t before = bytes_read_so_far();
  size_t handed = 0;
  const ScriptFileContents c =
      stream_encoded_export(big, kBase, [&handed](ScriptRecord&&) { ++handed; });
  const uint64_t taken = bytes_read_so_far() - before;
  EXPECT_EQ(c.error, "Record 1 of the export: its variable number does not convert");
  EXPECT_EQ(handed, 1u);
  EXPECT_LT(taken, uint64_t(1) << 20) << "bytes read to refuse a " << size << "-byte file";
  EXPECT_EQ(read_encoded_export(big, kBase).error, c.error);
}

TEST(EncipheredExport, MalformedRecordsGiveTheirMessage) {
  const auto golden = read_bytes(data_path("tree.vxc"));
  auto patched = [&](size_t record, size_t offset, double value) {
    auto b = golden;
    put_f64(b.data() + record * kVxcRecordSize + offset, value);
    return b;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    size_t records;
    const char* error;  // part of the message; empty when the file is fine
  };
  const double nan = std::nan("");
  const std::vector<Case> cases = {
      {"cut inside record 2", {golden.begin(), golden.begin() + 2 * 304 + 5}, 2, "304-byte records"},
      {"index NaN", patched(1, 8, nan), 1, "record index"},
      {"index negative", patched(0, 8, -1), 0, "record index"},
      {"index with a fraction", patched(0, 8, 0.5), 0, "record index"},
      {"line kind huge", patched(1, 144, 1e300), 1, "whole-number"},
      {"operand kind infinite", patched(2, 264, INFINITY), 2, "whole-number"},
      {"operator NaN", patched(2, 296, nan), 2, "whole-number"},
  };
  for (const Case& c : cases) {
    const ScriptFileContents r = parse_encoded_export(view(c.bytes), kBase);
    EXPECT_EQ(r.records.size(), c.records) << c.what;
    EXPECT_NE(r.error.find(c.error), std::string::npos) << c.what << ": " << r.error;
  }

  // Deciphering under another key gives texts that do not convert.
  EXPECT_FALSE(parse_encoded_export(view(golden), kBase + 1).ok());
}

TEST(EncipheredExport, LinesWithoutKeyOrParentAreDroppedWithAMessage) {
  const auto golden = read_bytes(data_path("tree.vxc"));
  // The file without its first record: the IF line and what hangs under the first
  // variable come before any variable record.
  std::vector<uint8_t> headless(golden.begin() + kVxcRecordSize, golden.end());
  ScriptFileContents c = parse_encoded_export(view(headless), kBase);
  ASSERT_TRUE(c.ok()) << c.error;
  EXPECT_EQ(c.records.size(), 3u);  // the two variables and the CALL line
  ASSERT_EQ(c.messages.size(), 4u);
  EXPECT_NE(c.messages[0].find("before any variable"), std::string::npos);

  // A line whose parent index points nowhere.
  auto b = golden;
  put_i32(b.data() + 7 * kVxcRecordSize + 140, 8);
  c = parse_encoded_export(view(b), kBase);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c.records.size(), 7u);
  ASSERT_EQ(c.messages.size(), 1u);
  EXPECT_NE(c.messages[0].find("parent record 8"), std::string::npos);
}

TEST(EncipheredExport, RandomBytesNeverCrashTheReader) {
  std::mt19937 rng(11);
  const auto golden = read_bytes(data_path("tree.vxc"));
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> bytes = golden;
    bytes.resize(rng() % (golden.size() + 50));
    for (int k = 0; k < 20; ++k)
      if (!bytes.empty()) bytes[rng() % bytes.size()] = uint8_t(rng());
    parse_encoded_export(view(bytes), kBase);
  }
}

}  // namespace
}  // namespace kovo
