// The script loader on real files in a temporary folder: versions and kinds, binding,
// warnings, validation, initial values, and crafted files.
#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <random>

#include "compiled_file.h"
#include "enciphered_export.h"
#include "lexer.h"
#include "loaded_script.h"
#include "recording_dialogs.h"
#include "script_loader.h"
#include "script_tree.h"
#include "temp_folder.h"
#include "test_support.h"

namespace kovo::test {
namespace {

namespace fs = std::filesystem;

// Cards with IDX 1 exist of every kind; input objects are refused past input 287.
struct FakeRegistry : CardRegistry {
  FakeCard panel, relay, analog, servo, dcm, keys, stepper;
  std::vector<std::string> calls;
  int switches_left = 500;
  // Panel cards of other IDX, in list order: the first whose IDX equals is found.
  std::vector<std::pair<int32_t, CardLink*>> more_panels;
  bool stepper_there = true;

  CardLink* FindCardByIdx(CardKind kind, int32_t idx) override {
    if (kind == CardKind::Panel)
      for (const auto& [i, card] : more_panels)
        if (i == idx) return card;
    if (kind == CardKind::Stepper && !stepper_there) return nullptr;
    if (idx != 1) return nullptr;
    switch (kind) {
      case CardKind::Panel: return &panel;
      case CardKind::Relay: return &relay;
      case CardKind::AnalogBlock: return &analog;
      case CardKind::Servo: return &servo;
      case CardKind::DcMotor: return &dcm;
      case CardKind::Keys: return &keys;
      case CardKind::Stepper: return &stepper;
    }
    return nullptr;
  }
  InputBind bind_switch(CardLink&, TVariable& v, int32_t e, const std::string& t) override {
    calls.push_back("switch " + v.nombre + " " + std::to_string(e) + " " + t);
    if (switches_left == 0) return InputBind::ObjectsFull;
    --switches_left;
    return e < 0 || e > 287 ? InputBind::InputsRefused : InputBind::Bound;
  }
  InputBind bind_encoder(CardLink&, TVariable& v, int32_t e, int32_t inputs, int32_t n,
                         int32_t tipo, int32_t acc) override {
    calls.push_back("encoder " + v.nombre + " " + std::to_string(e) + " " +
                    std::to_string(inputs) + " " + std::to_string(n) + " " +
                    std::to_string(tipo) + " " + std::to_string(acc));
    return e < 0 || e + inputs - 1 > 287 ? InputBind::InputsRefused : InputBind::Bound;
  }
  InputBind bind_analog(CardLink&, TVariable& v, int32_t e, int32_t, int32_t, int32_t) override {
    calls.push_back("analog " + v.nombre + " " + std::to_string(e));
    return InputBind::Bound;
  }
  void bind_panel_keys(CardLink&, TVariable& v) override { calls.push_back("keys " + v.nombre); }
  void bind_pushpad(CardLink&, TVariable& v) override { calls.push_back("pushpad " + v.nombre); }
  void bind_stepper_motor(CardLink&, int32_t m, bool half, int32_t speed, int32_t steps,
                          int32_t max) override {
    calls.push_back("stepper " + std::to_string(m) + " " + std::to_string(half) + " " +
                    std::to_string(speed) + " " + std::to_string(steps) + " " +
                    std::to_string(max));
  }
  void bind_usb_analog(CardLink&, TVariable& v, int32_t ch) override {
    calls.push_back("usb_analog " + v.nombre + " " + std::to_string(ch));
  }
  void send_stepper_start_reports() override { calls.push_back("start reports"); }
  void send_stepper_start_report(CardLink& card) override {
    if (&card == &stepper) calls.push_back("start report");
  }
  void set_arrival_binder(ArrivalBinder) override {}
  void forget_arrived_cards() override {}
};

// Records of a compiled script file, written in file order with consecutive indexes.
struct FileBuilder {
  std::vector<ScriptRecord> records;
  int32_t var(c_var v) {
    ScriptRecord r;
    r.index = int32_t(records.size());
    r.is_variable = true;
    r.var = std::move(v);
    records.push_back(r);
    return r.index;
  }
  int32_t line(int32_t parent, c_lin l) {
    ScriptRecord r;
    r.index = int32_t(records.size());
    r.is_variable = false;
    l.padre = parent;
    r.lin = l;
    records.push_back(r);
    return r.index;
  }
  std::vector<uint8_t> bytes(uint8_t version = 5) const {
    std::vector<uint8_t> out;
    for (const ScriptRecord& r : records) {
      VxsRecordBytes b = encode_vxs_record(r);
      b[0] = version;
      out.insert(out.end(), b.begin(), b.end());
    }
    return out;
  }
};

struct EngineLoader : ::testing::Test, EngineFixture {
  TempFolder folder;
  const fs::path& dir = folder.path();
  RecordingDialogs<caption_and_text> dialogs;  // boxes kept as "caption|text"
  FakeRegistry cards;
  ScriptLoader loader{engine, dialogs, &cards};
  FileBuilder file;

  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    return folder.write(name, bytes);
  }
  LoadResult load(const std::string& name = "kovo.vxs", bool vardo_disable = false) {
    LoadRequest rq;
    rq.script_path = write(name, file.bytes());
    rq.vardo_disable = vardo_disable;
    log.clear();
    return loader.ResetAndLoadScript(rq);
  }
  std::vector<std::string> warnings() const {
    std::vector<std::string> w;
    for (const auto& l : log)
      if (l.rfind("SCRIPT", 0) == 0) w.push_back(l);
    return w;
  }
};

c_var named(int32_t n, const char* name, int32_t link = LINK_NONE) {
  c_var v = var_record(n, link);
  v.nombre = name;
  return v;
}

TEST_F(EngineLoader, MissingEmptyAndOldFilesLoadNothing) {
  LoadRequest rq;
  rq.script_path = (dir / "none.vxs").string();
  LoadResult r = loader.ResetAndLoadScript(rq);
  EXPECT_EQ(r.kind, ScriptFileKind::None);
  EXPECT_EQ(log.back(), "File not found: " + rq.script_path);

  const struct {
    std::vector<uint8_t> bytes;
    const char* why;
  } nothing[] = {{{}, " is empty"}, {std::vector<uint8_t>(400, 0), " holds no script (its first byte is 0)"}};
  for (const auto& c : nothing) {
    log.clear();
    rq.script_path = write("empty.vxs", c.bytes);
    r = loader.ResetAndLoadScript(rq);
    EXPECT_EQ(r.kind, ScriptFileKind::None);
    // The two "Loading" lines, then why nothing runs.
    EXPECT_EQ(log.size(), 3u);
    EXPECT_EQ(log.back(), "Script file " + rq.script_path + c.why +
                              ": the server runs with an empty script");
  }
  EXPECT_TRUE(dialogs.boxes.empty());

  file.var(named(1, "A"));
  rq.script_path = write("old.vxs", file.bytes(4));
  log.clear();
  r = loader.ResetAndLoadScript(rq);
  EXPECT_FALSE(engine.vari(1).activa);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0], "Warning // Aviso|File Version INVALID // Version invalida de "
                              "fichero\r\n\r\n" + rq.script_path +
                                  "\r\nFile version: 4   KOVO expects: 5 or higher");
  EXPECT_EQ(log.back(), "Invalid script file version 4 (expected 5): " + rq.script_path);

  log.clear();
  rq.script_path = dir.string();
  r = loader.ResetAndLoadScript(rq);
  EXPECT_EQ(log.back(), "File I/O error: " + dir.string() + " is a folder");
}

TEST_F(EngineLoader, NewerVersionLoadsAndExtensionDecidesTheKind) {
  file.var(named(1, "A"));
  LoadRequest rq;
  rq.script_path = write("script.VxS", file.bytes(6));
  LoadResult r = loader.ResetAndLoadScript(rq);
  EXPECT_EQ(r.kind, ScriptFileKind::Compiled);
  EXPECT_EQ(r.colour.r, 0x0E);
  EXPECT_TRUE(r.completed);
  EXPECT_TRUE(engine.vari(1).activa);
  EXPECT_EQ(log[0], "Loading KOVO Script :");
  EXPECT_EQ(log[1], rq.script_path);
}

TEST_F(EngineLoader, EncipheredExportLoadsLikeTheCompiledFile) {
  ScriptTree tree;
  c_var a = named(-12, "STATIC_A");
  a.valori = 5;
  a.valori_b = true;
  ScriptNode* va = tree.append_variable(a);
  tree.append_command(va, assign(V(40), V(12), OP_ADD, K(0.5)));
  tree.append_variable(named(40, "B"));
  const std::vector<uint8_t> bytes = encoded_export_bytes(tree, export_key_base());
  LoadRequest rq;
  rq.script_path = write("script.dat", bytes);
  LoadResult r = loader.ResetAndLoadScript(rq);
  EXPECT_EQ(r.kind, ScriptFileKind::Export);
  EXPECT_EQ(r.colour.r, 0x5A);
  ASSERT_TRUE(r.completed) << (log.empty() ? "" : log.back());
  EXPECT_TRUE(engine.vari(12).activa);
  EXPECT_EQ(engine.vari(12).datos->nombre, "STATIC_A");
  EXPECT_EQ(engine.vari(12).valor, 5);
  EXPECT_EQ(engine.vari(40).valor, 6);  // 5.5 rounds to even
}

TEST_F(EngineLoader, AnExportRecordThatDoesNotConvertStopsTheLoadWhereverItLies) {
  ScriptTree tree;
  ScriptNode* va = tree.append_variable(named(12, "A"));
  tree.append_command(va, assign(V(40), V(12), OP_ADD, K(0.5)));
  tree.append_variable(named(40, "B"));
  const std::vector<uint8_t> good = encoded_export_bytes(tree, export_key_base());
  const size_t record = good.size() / 3;
  const std::string why = " of the export: its record index is no whole number from 0 up";
  const struct {
    size_t bad;  // the record made unreadable
    std::string said;
  } cases[] = {
      {0, "Script load stopped: Record 0" + why},
      {2, "File I/O error: Record 2" + why},  // as a compiled file read part-way
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = good;
    std::fill_n(bytes.begin() + std::ptrdiff_t(c.bad * record), record, uint8_t(0xFF));
    LoadRequest rq;
    rq.script_path = write("script.dat", bytes);
    log.clear();
    const LoadResult r = loader.ResetAndLoadScript(rq);
    EXPECT_FALSE(r.completed) << c.bad;
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), c.said);
    EXPECT_FALSE(engine.vari(12).activa) << c.bad;
    EXPECT_FALSE(engine.vari(40).activa) << c.bad;
  }
}

TEST_F(EngineLoader, WarningsAreCappedAtFiftyAndCounted) {
  file.var(named(12, "  PADDED "));
  for (int i = 0; i < 52; ++i) file.var(named(10000 + i, "X"));
  LoadResult r = load();
  const auto w = warnings();
  ASSERT_EQ(w.size(), 52u);
  EXPECT_EQ(w[0], "SCRIPT WARNING: Var 10000 (X): number outside 0..9999, variable ignored");
  EXPECT_EQ(w[50], "SCRIPT WARNING: more warnings not shown");
  EXPECT_EQ(w[51], "SCRIPT: 52 warning(s), see above");
  EXPECT_EQ(r.warnings, 52);
  EXPECT_TRUE(engine.vari(12).activa);
}

TEST_F(EngineLoader, WarningShowsFourDigitsAndTrimmedName) {
  c_var v = named(12, " MOTOR ", LINK_USB_GAUGEDRIVE);
  v.device = 1;
  v.entrada = 4;
  file.var(v);
  load();
  EXPECT_EQ(warnings()[0], "SCRIPT WARNING: Var 0012 (MOTOR): stepper motor 4 outside 1..3, "
                           "output not used");
  EXPECT_EQ(engine.vari(12).usb, nullptr);
}

TEST_F(EngineLoader, ListsAndSubroutines) {
  file.var(named(1, "W", LINK_FSUIPC_OUT));
  file.var(named(2, "R", LINK_FSUIPC_IN));
  file.var(named(3, "RW", LINK_FSUIPC_INOUT));
  c_var k0 = named(4, "K0", LINK_KOVP);
  c_var k1 = named(5, "K1", LINK_KOVP);
  k1.device = 7;
  file.var(k0);
  file.var(k1);
  file.var(named(6, "S", LINK_SUBRUTINE));
  load();
  ScriptLists& l = engine.lists();
  auto nums = [](const std::vector<TVariable*>& vs) {
    std::vector<int32_t> n;
    for (auto* v : vs) n.push_back(v->number());
    return n;
  };
  EXPECT_EQ(nums(l.fsuipc_write), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(nums(l.fsuipc_read), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(nums(l.kovp_client[0]), std::vector<int32_t>{4});
  EXPECT_EQ(nums(l.kovp_client[1]), std::vector<int32_t>{5});
  EXPECT_TRUE(engine.vari(6).subrutina);
}

struct BindCase {
  const char* name;
  int32_t link, device, entrada;
  const char* tipo;
  std::vector<std::string> calls;  // registry calls, then "start reports"
  const char* warning;             // "" for none
  bool has_card;
};

class EngineCardBinding : public EngineLoader, public ::testing::WithParamInterface<BindCase> {};

TEST_P(EngineCardBinding, BindsThroughTheRegistry) {
  const BindCase& c = GetParam();
  c_var v = named(30, "C", c.link);
  v.device = c.device;
  v.entrada = c.entrada;
  v.tipo = c.tipo;
  v.aceleracion = 3;
  v.posi = 5;
  v.posc = 200;
  v.posd = 400;
  file.var(v);
  load();
  std::vector<std::string> expected = c.calls;
  expected.push_back("start reports");
  EXPECT_EQ(cards.calls, expected);
  const auto w = warnings();
  if (*c.warning) {
    ASSERT_GE(w.size(), 1u);
    EXPECT_EQ(w[0], std::string("SCRIPT WARNING: Var 0030 (C): ") + c.warning);
  } else {
    EXPECT_TRUE(w.empty()) << w[0];
  }
  EXPECT_EQ(engine.vari(30).usb != nullptr, c.has_card);
  EXPECT_TRUE(engine.vari(30).activa);
}

const BindCase kBindCases[] = {
    {"switch", LINK_VARDO_SW, 1, 10, "P", {"switch 30 10 P"}, "", true},
    {"switch_bad_input", LINK_VARDO_SW, 1, 288, "", {"switch 30 288 "},
     "input 288 outside 0..287 or with more than 8 variables, input not used", true},
    {"switch_no_card", LINK_VARDO_SW, 2, 10, "", {}, "", false},
    {"encoder_3_inputs_refused", LINK_VARDO_ENCODER, 1, 286, "", {"encoder 30 286 3 3 0 3"},
     "inputs 286..288 outside 0..287 or with more than 8 variables, encoder not used", true},
    {"encoder_type_1_fits", LINK_VARDO_ENCODER, 1, 286, "1", {"encoder 30 286 2 2 1 3"}, "", true},
    {"encoder_type_0", LINK_VARDO_ENCODER, 1, 10, "0", {"encoder 30 10 3 2 0 3"}, "", true},
    {"analog", LINK_VARDO_ANALOGIC, 1, 20, "", {"analog 30 20"}, "", true},
    {"panel_output", LINK_VARDO_OUT, 1, 3, "", {}, "", true},
    {"panel_keys", LINK_VARDO_KEYS, 1, 0, "K", {"keys 30"}, "", true},
    {"pushpad", LINK_USB_PUSHPAD, 1, 0, "K", {"pushpad 30"}, "", true},
    {"stepper_half_step", LINK_USB_GAUGEDRIVE, 1, 2, "H", {"stepper 2 1 5 200 400"}, "", true},
    {"stepper_motor_0", LINK_USB_GAUGEDRIVE, 1, 0, "", {},
     "stepper motor 0 outside 1..3, output not used", false},
    {"usb_analog", LINK_USB_ANALOGIC, 1, 8, "", {"usb_analog 30 8"}, "", true},
    {"usb_analog_9", LINK_USB_ANALOGIC, 1, 9, "", {},
     "analog input 9 outside 1..8, input not used", false},
    {"servo", LINK_USB_TILTARM, 1, 1, "", {}, "", true},
    {"relay", LINK_USB_CLICKBOX, 1, 1, "", {}, "", true},
    {"dc_motor", LINK_USB_SPINWHEEL, 1, 1, "", {}, "", true},
    {"sound_has_no_card", LINK_SOUND, 1, 1, "", {}, "", false},
    // Files that hold a lower-case Type letter bind as with the upper-case one.
    {"switch_lower_case_push_button", LINK_VARDO_SW, 1, 10, "p", {"switch 30 10 P"}, "", true},
    {"stepper_lower_case_half_step", LINK_USB_GAUGEDRIVE, 1, 2, "h", {"stepper 2 1 5 200 400"},
     "", true},
};
INSTANTIATE_TEST_SUITE_P(EngineLinks, EngineCardBinding, ::testing::ValuesIn(kBindCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineLoader, ALowerCaseTypeLetterDrivesAsTheUpperCaseOne) {
  // Files written before the compiler stored the letter upper-case: each variable is
  // assigned once and must drive what its upper-case letter drives.
  struct Case {
    int32_t link;
    const char* tipo;
    int32_t value;
    const char* call;
  };
  const Case cases[] = {
      {LINK_VJOY, "x", 16000, "joystick_axis 3 16000"},
      {LINK_VJOY, "b", 1, "joystick_button 3 1"},
      {LINK_SOUND, "s", 5, "sound_stop 5"},
      {LINK_VARDO_SERVO, "i", 0, "servo_write 3 1018"},
      {LINK_USB_TILTARM, "i", 300, "usb_servo_write 3 723"},
      {LINK_USB_PUSHPAD, "k", 7, "send_keys 7"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    c_var v = named(int32_t(40 + i), "T", cases[i].link);
    v.device = 1;
    v.entrada = 3;
    v.tipo = cases[i].tipo;
    v.posi = 5;
    file.var(v);
  }
  ASSERT_TRUE(load().completed);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].call);
    TVariable& var = engine.vari(int32_t(40 + i));
    EXPECT_EQ(var.datos->tipo, upper_ascii(cases[i].tipo));
    out.calls.clear();
    var.asignar(cases[i].value);
    EXPECT_EQ(out.calls, std::vector<std::string>{cases[i].call});
  }
}

TEST_F(EngineLoader, VardoDisableBindsNoCardsAndSendsNoReports) {
  c_var v = named(30, "C", LINK_VARDO_SW);
  v.device = 1;
  file.var(v);
  load("kovo.vxs", true);
  EXPECT_TRUE(cards.calls.empty());
  EXPECT_EQ(engine.vari(30).usb, nullptr);
}

TEST_F(EngineLoader, WithoutARegistryNoCardIsFoundAndNothingIsSaid) {
  ScriptLoader bare(engine, dialogs, nullptr);
  c_var v = named(30, "C", LINK_VARDO_ENCODER);
  v.device = 1;
  file.var(v);
  LoadRequest rq;
  rq.script_path = write("kovo.vxs", file.bytes());
  LoadResult r = bare.ResetAndLoadScript(rq);
  EXPECT_TRUE(r.completed);
  EXPECT_EQ(r.warnings, 0);
  EXPECT_EQ(engine.vari(30).usb, nullptr);
}

TEST_F(EngineLoader, EncoderTypeThatIsNoNumberStopsTheLoad) {
  c_var a = named(1, "A");
  a.valori_b = true;
  a.valori = 9;
  file.var(a);
  c_var e = named(2, "E", LINK_VARDO_ENCODER);
  e.tipo = "X";
  file.var(e);
  file.var(named(3, "C"));
  LoadResult r = load();
  EXPECT_FALSE(r.completed);
  EXPECT_EQ(log.back(), "Script load stopped: 'X' is not a valid integer value (type of Var 2)");
  EXPECT_TRUE(engine.vari(1).activa);
  EXPECT_FALSE(engine.vari(3).activa);
  EXPECT_EQ(engine.vari(1).valor, 0);  // no initial values after a stopped load
}

TEST_F(EngineLoader, ValidationDisablesVariablesThatNameBadNumbers) {
  int32_t a = file.var(named(1, "A"));
  int32_t iff = file.line(a, if_(V(2), CMP_GT, K(0)));
  file.line(iff, assign(V(10000), K(1)));
  file.line(a, assign(V(-1), K(1)));  // a second bad line: still one warning
  int32_t b = file.var(named(2, "B"));
  file.line(b, call(K(12345)));
  int32_t c = file.var(named(3, "C"));
  file.line(c, fn(V(4), FN_LIMIT, K(1), K(2), V(std::nan(""))));
  int32_t d = file.var(named(4, "D"));
  file.line(d, assign(V(5), K(-1)));  // constants are not variable numbers
  load();
  EXPECT_EQ(warnings(), (std::vector<std::string>{
      "SCRIPT WARNING: Var 0001 (A): its script uses Var 10000 (outside 0..9999), the script of "
      "this variable is disabled",
      "SCRIPT WARNING: Var 0002 (B): its script uses Var 12345 (outside 0..9999), the script of "
      "this variable is disabled",
      "SCRIPT WARNING: Var 0003 (C): its script uses Var NAN (outside 0..9999), the script of "
      "this variable is disabled",
      "SCRIPT: 3 warning(s), see above"}));
  EXPECT_FALSE(engine.vari(1).activa);
  EXPECT_FALSE(engine.vari(3).activa);
  EXPECT_TRUE(engine.vari(4).activa);
}

TEST_F(EngineLoader, InitialValuesRunInFileOrderAfterBinding) {
  c_var a = named(1, "A");
  a.valori_b = true;
  a.valori = 4;
  int32_t ia = file.var(a);
  file.line(ia, assign(V(2), V(1), OP_MUL, K(10)));  // drives a variable defined later
  c_var b = named(2, "B", LINK_KEYS);
  file.var(b);
  c_var out = named(3, "O", LINK_VARDO_OUT);
  out.valori_b = true;
  out.valori = 1;
  file.var(out);
  c_var k = named(5, "K", LINK_KOVP);
  k.valori_b = true;
  k.valori = 0;
  file.var(k);
  load();
  EXPECT_EQ(engine.vari(2).valor, 40);
  EXPECT_EQ(engine.vari(3).valor, 0);  // VARDO_OUT takes no initial value
  EXPECT_NE(engine.vari(5).uvalor, TVariable::kNoValue);
}

TEST_F(EngineLoader, LaterRecordOfTheSameNumberWinsAndBothListBindingsStay) {
  int32_t a = file.var(named(1, "FIRST", LINK_FSUIPC_OUT));
  file.line(a, assign(V(10), K(1)));
  int32_t b = file.var(named(1, "SECOND", LINK_FSUIPC_IN));
  file.line(b, assign(V(11), K(1)));
  load();
  EXPECT_EQ(engine.vari(1).datos->nombre, "SECOND");
  EXPECT_EQ(engine.lists().fsuipc_write.size(), 1u);
  EXPECT_EQ(engine.lists().fsuipc_read.size(), 1u);
  engine.vari(1).asignar(3);
  EXPECT_EQ(engine.vari(10).valor, 0);
  EXPECT_EQ(engine.vari(11).valor, 1);
}

TEST_F(EngineLoader, NestedLinesHangUnderTheirIfLine) {
  int32_t a = file.var(named(1, "A"));
  int32_t iff = file.line(a, if_(V(1), CMP_GT, K(5)));
  file.line(iff, assign(V(10), K(1)));
  file.line(a, assign(V(11), V(11), OP_ADD, K(1)));
  load();
  engine.vari(1).asignar(3);
  engine.vari(1).asignar(6);
  EXPECT_EQ(engine.vari(10).valor, 1);
  EXPECT_EQ(engine.vari(11).valor, 2);
}

TEST_F(EngineLoader, TruncatedFileStopsBeforeBinding) {
  file.var(named(1, "A"));
  file.var(named(2, "B"));
  std::vector<uint8_t> bytes = file.bytes();
  bytes.resize(bytes.size() - 7);
  LoadRequest rq;
  rq.script_path = write("cut.vxs", bytes);
  LoadResult r = loader.ResetAndLoadScript(rq);
  EXPECT_FALSE(r.completed);
  EXPECT_EQ(log.back().rfind("Script load stopped: ", 0), 0u) << log.back();
  EXPECT_FALSE(engine.vari(1).activa);
}

TEST_F(EngineLoader, AFileLargerThanAnyScriptIsRefusedNamingIt) {
  file.var(named(1, "A"));
  ScriptTree tree;
  tree.append_variable(named(1, "A"));
  const struct {
    const char* name;
    std::vector<uint8_t> head;  // a valid first record, then a hole up to 4 GiB
  } cases[] = {{"big.vxs", file.bytes()}, {"big.vxc", encoded_export_bytes(tree, export_key_base())}};
  for (const auto& c : cases) {
    const std::string path = write(c.name, c.head);
    fs::resize_file(path, uint64_t(4) << 30);  // sparse: costs no disk
    LoadRequest rq;
    rq.script_path = path;
    log.clear();
    const LoadResult r = loader.ResetAndLoadScript(rq);
    EXPECT_FALSE(r.completed) << c.name;
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().rfind("Script load stopped: Cannot read " + path +
                                   ": 4294967296 bytes, larger than a script can be",
                               0),
              0u)
        << log.back();
    EXPECT_FALSE(engine.vari(1).activa) << c.name;
    EXPECT_EQ(engine.tree().primer, nullptr) << c.name;
  }
}

TEST_F(EngineLoader, OrphanLineIsAWarningNotAVariable) {
  int32_t a = file.var(named(1, "A"));
  file.line(a, assign(V(10), K(1)));
  file.line(77, assign(V(11), K(1)));
  LoadResult r = load();
  EXPECT_TRUE(r.completed);
  EXPECT_EQ(r.warnings, 1);
  EXPECT_EQ(warnings()[0].rfind("SCRIPT WARNING: Record 2", 0), 0u) << warnings()[0];
  engine.vari(1).asignar(1);
  EXPECT_EQ(engine.vari(10).valor, 1);
  EXPECT_EQ(engine.vari(11).valor, 0);
}

TEST_F(EngineLoader, CompileHookReplacesTheSourcePath) {
  file.var(named(1, "A"));
  const std::string compiled = write("main.vxs", file.bytes());
  LoadRequest rq;
  rq.script_path = (dir / "main.Txt").string();
  rq.compile_source = [&](const std::string& src) -> std::optional<std::string> {
    EXPECT_EQ(src, rq.script_path);
    return compiled;
  };
  EXPECT_TRUE(loader.ResetAndLoadScript(rq).completed);
  EXPECT_TRUE(engine.vari(1).activa);
  rq.compile_source = [](const std::string&) -> std::optional<std::string> { return {}; };
  EXPECT_FALSE(loader.ResetAndLoadScript(rq).completed);
  EXPECT_FALSE(engine.vari(1).activa);
  rq.empty_script = true;
  log.clear();
  loader.ResetAndLoadScript(rq);
  EXPECT_EQ(log, std::vector<std::string>{"Running -Empty Script-"});
}

// Records full of random numbers (NaN operands, huge and negative numbers, orphan
// parents, unknown kinds) load with warnings, and running every variable stays defined.
TEST_F(EngineLoader, CraftedFilesNeverCrash) {
  std::mt19937_64 rng(7);
  auto pick = [&](std::initializer_list<double> vs) {
    return *(vs.begin() + rng() % vs.size());
  };
  for (int round = 0; round < 40; ++round) {
    file.records.clear();
    for (int i = 0; i < 60; ++i) {
      if (rng() % 4 == 0 || file.records.empty()) {
        c_var v = named(int32_t(pick({1, 2, 3, 9999, 10000, -5, -2147483648.0, 42})), "R",
                        int32_t(rng() % 30) - 3);
        v.device = int32_t(rng() % 3);
        v.entrada = int32_t(pick({0, 1, 3, 287, 288, -1, 2147483647.0}));
        v.tipo = rng() % 2 ? "X" : "";
        v.varl = rng() % 2 ? "12" : "zz";
        v.valori_b = rng() % 2;
        v.valori = int32_t(rng());
        file.var(v);
      } else {
        c_lin l;
        l.activo = true;
        l.tipo = int32_t(rng() % 8) - 1;
        l.funcion = int32_t(rng() % 28);
        l.operador = int32_t(rng() % 14);
        for (int k = 0; k < 4; ++k) {
          l.vari[size_t(k)] = int32_t(rng() % 6);
          l.valor[size_t(k)] =
              pick({0, 1, 2, 3, 2.5, -1, 1e300, -1e300, NAN, INFINITY, 9999, 10000, 33});
        }
        const int32_t parent = rng() % 5 == 0 ? int32_t(rng() % 100)
                                               : int32_t(rng() % file.records.size());
        file.line(parent, l);
      }
    }
    load();
    for (int32_t n : {1, 2, 3, 42, 9999}) {
      for (int32_t value : {1, 0, -1, 7}) set(n, value);
    }
    for (int t = 0; t < 5; ++t) engine.RunTimedAssignments();
  }
  SUCCEED();
}

// A file numbers its records 0, 1, 2 ...; the tree keeps those in a table and hashes any
// other index. A line finds its parent either way, the latest node of an index wins, and
// nodes stay where they are while the tree grows.
// ---- a card that comes after the load ----

c_var on_card(int32_t n, const char* name, int32_t link, int32_t device, int32_t entrada) {
  c_var v = named(n, name, link);
  v.device = device;
  v.entrada = entrada;
  return v;
}

TEST_F(EngineLoader, ALateCardIsBoundAsTheLoadWouldAndItsOutputsTakeTheirValues) {
  file.var(on_card(1, "SW", LINK_VARDO_SW, 2, 5));
  file.var(on_card(2, "BAD", LINK_VARDO_SW, 2, 300));
  int32_t lamp = file.var(on_card(3, "LAMP", LINK_VARDO_OUT, 2, 3));
  file.line(lamp, assign(V(20), K(7)));
  file.var(on_card(4, "DARK", LINK_VARDO_OUT, 2, 4));    // never assigned
  file.var(on_card(5, "OTHER", LINK_VARDO_OUT, 1, 6));   // card IDX 1, there at the load
  file.var(on_card(6, "DISP", LINK_VARDO_DISPLAY, 2, 0));
  ASSERT_TRUE(load().completed);
  EXPECT_EQ(engine.vari(1).usb, nullptr);
  EXPECT_EQ(cards.calls, std::vector<std::string>{"start reports"});
  set(3, 1);
  set(6, 42);
  set(5, 1);
  engine.vari(20).valor = 0;
  out.calls.clear();
  cards.calls.clear();

  FakeCard late;
  cards.more_panels.push_back({2, &late});
  loader.BindArrivedCard(2, {&late});
  EXPECT_EQ(cards.calls, (std::vector<std::string>{"switch 1 5 ", "switch 2 300 "}));
  EXPECT_EQ(warnings(), std::vector<std::string>{
                            "SCRIPT WARNING: Var 0002 (BAD): input 300 outside 0..287 or with more "
                            "than 8 variables, input not used"});
  for (int n : {1, 2, 3, 4, 6}) EXPECT_EQ(engine.vari(n).usb, &late) << n;
  EXPECT_EQ(engine.vari(5).usb, &cards.panel);
  // The held values reach the new card only; no line runs.
  EXPECT_EQ(out.calls, (std::vector<std::string>{"vardo_write 3 1", "display_numero 0 0 42"}));
  EXPECT_EQ(engine.vari(20).valor, 0);

  // A second card with the same IDX is not found: it takes nothing from the first.
  FakeCard twin;
  cards.more_panels.push_back({2, &twin});
  cards.calls.clear();
  out.calls.clear();
  log.clear();
  loader.BindArrivedCard(2, {&twin});
  EXPECT_TRUE(cards.calls.empty());
  EXPECT_TRUE(out.calls.empty());
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(engine.vari(3).usb, &late);
}

TEST_F(EngineLoader, ALateCardsWarningsCountOnFromTheLoads) {
  for (int i = 0; i < 50; ++i) file.var(named(10000 + i, "X"));
  file.var(on_card(1, "BAD", LINK_VARDO_SW, 2, -1));
  load();
  ASSERT_EQ(warnings().size(), 51u);  // 50 and the count
  FakeCard late;
  cards.more_panels.push_back({2, &late});
  log.clear();
  loader.BindArrivedCard(2, {&late});
  EXPECT_EQ(warnings(), std::vector<std::string>{"SCRIPT WARNING: more warnings not shown"});
  EXPECT_EQ(loader.warnings(), 51);
}

TEST_F(EngineLoader, ALateStepperCardGetsItsMotorsAndStartReport) {
  cards.stepper_there = false;
  c_var gauge = on_card(1, "GAUGE", LINK_USB_GAUGEDRIVE, 1, 2);
  gauge.tipo = "H";
  gauge.posi = 5;
  gauge.posc = 200;
  gauge.posd = 50;
  file.var(gauge);
  file.var(on_card(2, "WRONG", LINK_USB_GAUGEDRIVE, 1, 4));
  load();
  set(1, 90);
  set(2, 10);
  cards.calls.clear();
  out.calls.clear();
  log.clear();
  cards.stepper_there = true;
  loader.BindArrivedCard(1, {&cards.stepper});
  EXPECT_EQ(cards.calls, (std::vector<std::string>{"stepper 2 1 5 200 50", "start report"}));
  EXPECT_EQ(warnings(), std::vector<std::string>{"SCRIPT WARNING: Var 0002 (WRONG): stepper "
                                                 "motor 4 outside 1..3, output not used"});
  EXPECT_EQ(engine.vari(2).usb, nullptr);
  EXPECT_EQ(out.calls, std::vector<std::string>{"stepper_target 2 90"});
}

// What the load did not bind, a late card does not bind either.
TEST_F(EngineLoader, ALateCardBindsNothingTheLoadWouldNotHave) {
  struct Case {
    const char* what;
    bool vardo_disable;
    bool stopped;      // an encoder type that is no number stops the load
  } cases[] = {{"cards disabled", true, false}, {"load stopped", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cards.more_panels.clear();
    file = FileBuilder{};
    file.var(on_card(1, "BEFORE", LINK_VARDO_SW, 2, 1));
    if (c.stopped) {
      c_var e = on_card(2, "ENC", LINK_VARDO_ENCODER, 7, 3);
      e.tipo = "X";
      file.var(e);
    }
    file.var(on_card(3, "AFTER", LINK_VARDO_SW, 2, 2));
    load("kovo.vxs", c.vardo_disable);
    cards.calls.clear();
    log.clear();
    FakeCard late;
    cards.more_panels.push_back({2, &late});
    loader.BindArrivedCard(2, {&late});
    const std::vector<std::string> bound =
        c.stopped ? std::vector<std::string>{"switch 1 1 "} : std::vector<std::string>{};
    EXPECT_EQ(cards.calls, bound);
    EXPECT_EQ(engine.vari(3).usb, nullptr);
    EXPECT_TRUE(log.empty()) << ::testing::PrintToString(log);
  }
}

TEST(LoadedTree, LinesFindTheirParentWhereverItsIndexLies) {
  tlnodo tree;
  std::vector<Tnodo*> vars;
  for (int32_t i = 0; i < 300; ++i) vars.push_back(tree.add_variable(c_var{}, i));
  Tnodo* far = tree.add_variable(c_var{}, 5000);
  Tnodo* negative = tree.add_variable(c_var{}, -5);
  Tnodo* again = tree.add_variable(c_var{}, 7);
  tree.add_variable(c_var{}, 301);                       // beyond the table: hashed
  Tnodo* table_end = tree.add_variable(c_var{}, 300);    // the table grows to 301
  Tnodo* table_later = tree.add_variable(c_var{}, 301);  // now in the table: the latest wins

  const struct {
    int32_t parent;
    Tnodo* expected;
  } cases[] = {
      {0, vars[0]},     {299, vars[299]},       {5000, far},      {-5, negative},
      {7, again},       {300, table_end},       {301, table_later}, {302, nullptr},
      {4999, nullptr},  {INT32_MIN, nullptr},
  };
  int32_t index = 10000;
  for (const auto& c : cases) {
    c_lin l;
    l.padre = c.parent;
    Tnodo* line = tree.add_line(l, index++);
    if (!c.expected) {
      EXPECT_EQ(line, nullptr) << c.parent;
      continue;
    }
    ASSERT_NE(line, nullptr) << c.parent;
    EXPECT_EQ(c.expected->nhijo, line) << c.parent;
  }
  for (int32_t i = 0; i < 300; ++i) EXPECT_EQ(vars[size_t(i)]->contador, i);
  EXPECT_EQ(tree.primer, vars[0]);
  EXPECT_EQ(tree.size(), 306u + 7u);

  tree.clear();
  EXPECT_TRUE(tree.empty());
  EXPECT_EQ(tree.add_line(c_lin{}, 1), nullptr);  // nothing of the old tree is found
}

}  // namespace
}  // namespace kovo::test
