// Assignment: the order of its effects, notifications, link outputs and error reports.
#include <gtest/gtest.h>

#include "test_support.h"

namespace kovo::test {
namespace {

using Calls = std::vector<std::string>;

struct EngineVariables : ::testing::Test, EngineFixture {
  KovpSubscriber sub;
  void subscribe(int32_t n) {
    std::lock_guard lock(engine.context_lock());
    v(n).add_cliente(&sub);
  }
};

TEST_F(EngineVariables, UnchangedValueDoesNothingUnlessSubroutine) {
  Tnodo* plain = script.var(1);
  script.add(plain, assign(V(2), V(2), OP_ADD, K(1)));
  Tnodo* sub_node = script.var(3, LINK_SUBRUTINE);
  script.add(sub_node, assign(V(2), V(2), OP_ADD, K(1)));
  subscribe(1);
  subscribe(3);

  v(1).asignar(5);
  v(1).cambiadonf = false;
  v(1).asignar(5);
  EXPECT_FALSE(v(1).cambiadonf);
  EXPECT_EQ(v(2).valor, 1);

  v(3).asignar(0);  // first value ever: a change
  v(3).asignar(0);  // a subroutine runs again, without a new notification
  EXPECT_EQ(v(2).valor, 3);
  EXPECT_EQ(sub.Salida, "Qor.Resp:1=5:\r\nQor.Resp:3=0:\r\n");
}

TEST_F(EngineVariables, FirstValueIsAChangeExceptTheSentinel) {
  subscribe(7);
  v(7).asignar(0);
  EXPECT_EQ(sub.Salida, "Qor.Resp:7=0:\r\n");
  EXPECT_TRUE(v(7).cambiadonf);
  EXPECT_TRUE(v(7).has_had_value);

  TVariable& fresh = v(8);
  fresh.asignar(TVariable::kNoValue);
  EXPECT_FALSE(fresh.cambiadonf);
  EXPECT_EQ(fresh.valor, TVariable::kNoValue);
  EXPECT_FALSE(fresh.has_had_value);
}

TEST_F(EngineVariables, ForgettingTheLastNoticeKeepsTheValueAndTellsItAgain) {
  // What a re-notification does to a variable that has no initial value.
  subscribe(9);
  v(9).asignar(4);
  v(9).uvalor = TVariable::kNoValue;
  EXPECT_TRUE(v(9).has_had_value);
  v(9).asignar(4);
  EXPECT_EQ(sub.Salida, "Qor.Resp:9=4:\r\nQor.Resp:9=4:\r\n");
}

TEST_F(EngineVariables, SimulatorValueIsNotMarkedForWritingBack) {
  v(4).asignar(10);
  v(4).cambiadonf = false;
  v(4).asignar(20, false, true, false);
  EXPECT_EQ(v(4).valornf, 10);
  EXPECT_FALSE(v(4).cambiadonf);
  EXPECT_EQ(v(4).valor, 20);
}

TEST_F(EngineVariables, InactiveVariableStoresAndNotifiesOnly) {
  Tnodo* n = script.var(5, LINK_KEYS);
  script.add(n, assign(V(6), K(9)));
  v(5).activa = false;
  subscribe(5);
  v(5).asignar(3);
  EXPECT_EQ(sub.Salida, "Qor.Resp:5=3:\r\n");
  EXPECT_TRUE(out.calls.empty());
  EXPECT_EQ(v(6).valor, 0);
}

TEST_F(EngineVariables, EncoderZeroStoresButRunsNothing) {
  Tnodo* n = script.var(10, LINK_VARDO_ENCODER);
  script.add(n, assign(V(11), V(11), OP_ADD, K(1)));
  subscribe(10);
  v(10).asignar(1);
  v(10).asignar(0);
  EXPECT_EQ(v(11).valor, 1);
  EXPECT_EQ(sub.Salida, "Qor.Resp:10=1:\r\nQor.Resp:10=0:\r\n");
}

TEST_F(EngineVariables, SubroutineAssignsItselfWithoutRunningAgain) {
  Tnodo* n = script.var(20, LINK_SUBRUTINE);
  script.add(n, assign(V(20), V(20), OP_ADD, K(10)));
  script.add(n, assign(V(21), V(21), OP_ADD, K(1)));
  subscribe(20);
  v(20).asignar(1);
  EXPECT_EQ(v(20).valor, 11);
  EXPECT_EQ(v(21).valor, 1);
  EXPECT_EQ(sub.Salida, "Qor.Resp:20=1:\r\nQor.Resp:20=11:\r\n");
  EXPECT_FALSE(v(20).cambiadonf && v(20).valornf == 11);  // no simulator mark
}

TEST_F(EngineVariables, EverySubscriptionGetsTheLineInOrder) {
  KovpSubscriber other;
  {
    std::lock_guard lock(engine.context_lock());
    v(30).add_cliente(&sub);
    v(30).add_cliente(&other);
    v(30).add_cliente(&sub);
  }
  v(30).asignar(-4);
  EXPECT_EQ(sub.Salida, "Qor.Resp:30=-4:\r\nQor.Resp:30=-4:\r\n");
  EXPECT_EQ(other.Salida, "Qor.Resp:30=-4:\r\n");
  {
    std::lock_guard lock(engine.context_lock());
    v(30).remove_cliente_all(&sub);
  }
  v(30).asignar(2);
  EXPECT_EQ(sub.Salida, "Qor.Resp:30=-4:\r\nQor.Resp:30=-4:\r\n");
  EXPECT_EQ(other.Salida, "Qor.Resp:30=-4:\r\nQor.Resp:30=2:\r\n");
}

// ---- link outputs ----

struct LinkCase {
  const char* name;
  int32_t link;
  const char* tipo;
  int32_t value;
  Calls expected;
  bool card = true;
};

c_var link_record(const LinkCase& c) {
  c_var r = var_record(100, c.link);
  r.tipo = c.tipo;
  r.entrada = 3;
  r.device = 1;
  r.digito1 = 2;
  r.cifras = 4;
  r.aceleracion = 7;
  r.posi = 100;
  r.posc = 500;
  r.posd = 900;
  r.varl = "42";
  return r;
}

class EngineLinkOutput : public ::testing::TestWithParam<LinkCase> {};

TEST_P(EngineLinkOutput, DrivesWhatTheLinkCodeSays) {
  const LinkCase& c = GetParam();
  EngineFixture f;
  FakeCard card;
  f.script.var(link_record(c));
  if (c.card) f.v(100).usb = &card;
  f.v(100).asignar(c.value);
  EXPECT_EQ(f.out.calls, c.expected);
}

const LinkCase kLinkCases[] = {
    {"kovp_link1", LINK_KOVP, "", 9, {"kovp 1 42 9"}},
    {"vardo_out_on", LINK_VARDO_OUT, "", 9, {"vardo_write 3 1"}},
    {"vardo_out_without_card", LINK_VARDO_OUT, "", 9, {}, false},
    {"display_number", LINK_VARDO_DISPLAY, "", 1234, {"display_numero 2 4 1234"}},
    {"display_special_12", LINK_VARDO_DISPLAY, "", -999997, {"display_especial 2 4 12"}},
    {"display_special_low", LINK_VARDO_DISPLAY, "", -999999, {"display_especial 2 4 10"}},
    {"display_below_special", LINK_VARDO_DISPLAY, "", -1000000, {"display_numero 2 4 -1000000"}},
    {"servo_centre", LINK_VARDO_SERVO, "", 511, {"servo_write 3 500"}},
    {"servo_left", LINK_VARDO_SERVO, "", 0, {"servo_write 3 100"}},
    {"servo_right", LINK_VARDO_SERVO, "", 1023, {"servo_write 3 899"}},  // round(511*400/512)+500
    {"servo_inverted", LINK_VARDO_SERVO, "I", 0, {"servo_write 3 923"}},
    {"motor", LINK_VARDO_MOTOR, "", -5, {"motor_write 3 7 -5"}},
    {"pushpad_key", LINK_USB_PUSHPAD, "K", 400, {"send_keys 400"}},
    {"pushpad_not_k", LINK_USB_PUSHPAD, "", 4, {}},
    {"stepper_forward", LINK_USB_GAUGEDRIVE, "", 1500, {"stepper_target 3 1500"}},
    {"stepper_minus_one", LINK_USB_GAUGEDRIVE, "", -1, {"stepper_target 3 36001"}},
    {"stepper_most_negative", LINK_USB_GAUGEDRIVE, "", INT32_MIN, {"stepper_target 3 2147519648"}},
    {"tiltarm", LINK_USB_TILTARM, "", 300, {"usb_servo_write 3 300"}},
    {"tiltarm_inverted", LINK_USB_TILTARM, "I", 300, {"usb_servo_write 3 723"}},
    {"relay", LINK_USB_CLICKBOX, "", 1, {"relay_write 3 1"}},
    {"sound_play", LINK_SOUND, "", 1023, {"sound_play 1023"}},
    {"sound_stop", LINK_SOUND, "S", 5, {"sound_stop 5"}},
    {"sound_1024", LINK_SOUND, "", 1024, {}},
    {"keys", LINK_KEYS, "", 1, {"send_keys 1"}},
    {"keys_401", LINK_KEYS, "", 401, {}},
    {"spinwheel", LINK_USB_SPINWHEEL, "", 200, {"dc_motor_write 3 200"}},
    {"config", LINK_VARDO_CONFIG, "", 77, {"config_write 3 77"}},
    {"vjoy_axis", LINK_VJOY, "X", 16000, {"joystick_axis 3 16000"}},
    {"vjoy_button", LINK_VJOY, "B", 2, {"joystick_button 3 1"}},
    // A Type letter means the same whatever its case.
    {"vjoy_lower_case_axis", LINK_VJOY, "x", 2, {"joystick_axis 3 2"}},
    {"vjoy_lower_case_button", LINK_VJOY, "b", 2, {"joystick_button 3 1"}},
    {"vjoy_other_type", LINK_VJOY, "Y", 2, {}},
    {"servo_lower_case_inverted", LINK_VARDO_SERVO, "i", 0, {"servo_write 3 923"}},
    {"pushpad_lower_case_k", LINK_USB_PUSHPAD, "k", 400, {"send_keys 400"}},
    {"tiltarm_lower_case_inverted", LINK_USB_TILTARM, "i", 300, {"usb_servo_write 3 723"}},
    {"sound_lower_case_stop", LINK_SOUND, "s", 5, {"sound_stop 5"}},
    {"fsuipc_out", LINK_FSUIPC_OUT, "", 2, {}},
    {"switch", LINK_VARDO_SW, "", 2, {}},
};

INSTANTIATE_TEST_SUITE_P(EngineLinks, EngineLinkOutput, ::testing::ValuesIn(kLinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineVariables, KovpValueIsNotSentBackToItsLinkNorOnAClosedLink) {
  c_var r = var_record(50, LINK_KOVP);
  r.varl = "7";
  script.var(r);
  v(50).asignar(1, true, false, false);
  out.link_open[0] = false;
  v(50).asignar(2);
  out.link_open[0] = true;
  v(50).asignar(3);
  EXPECT_EQ(out.calls, Calls{"kovp 0 7 3"});
}

TEST_F(EngineVariables, KovpRemoteTextThatIsNotANumberIsAScriptError) {
  c_var r = var_record(51, LINK_KOVP);
  r.varl = "$12";
  Tnodo* n = script.var(r);
  script.add(n, assign(V(52), K(1)));
  set(51, 4);
  EXPECT_EQ(log, std::vector<std::string>{
                     "Script error: EConvertError: '$12' is not a valid integer value"});
  EXPECT_EQ(v(52).valor, 0);  // the error ended the assignment before the lines
}

TEST_F(EngineVariables, JoystickFailuresAreScriptErrors) {
  c_var axis = var_record(60, LINK_VJOY);
  axis.tipo = "X";
  c_var button = var_record(61, LINK_VJOY);
  button.tipo = "B";
  script.var(axis);
  script.var(button);
  out.joystick_ok = false;
  v(60).asignar(1);
  v(61).asignar(1);
  v(61).asignar(0);  // the same failure again within 5000 ms is not logged
  EXPECT_EQ(log, (std::vector<std::string>{
                     "Script error: EVJoySend: Fallo al enviar eje : input 0",
                     "Script error: EVJoySend: Fallo al enviar boton : input 0"}));
}

TEST_F(EngineVariables, ScriptErrorIsLoggedOncePer5000Ms) {
  const DivByZeroError e("Division by zero");
  now_ms = 1000;
  engine.ReportScriptError(e);
  now_ms = 6000;
  engine.ReportScriptError(e);  // 5000 ms later: still the same report
  engine.ReportScriptError(ZeroDivideError("Floating point division by zero"));
  engine.ReportScriptError(e);  // a different text came between
  now_ms = 11001;
  engine.ReportScriptError(e);
  EXPECT_EQ(log, (std::vector<std::string>{
                     "Script error: EDivByZero: Division by zero",
                     "Script error: EZeroDivide: Floating point division by zero",
                     "Script error: EDivByZero: Division by zero",
                     "Script error: EDivByZero: Division by zero"}));
}

TEST_F(EngineVariables, ResetForgetsEverything) {
  Tnodo* n = script.var(70, LINK_SUBRUTINE);
  script.add(n, assign(V(71), K(1)));
  subscribe(70);
  v(70).asignar(3);
  engine.reset();
  EXPECT_FALSE(v(70).activa);
  EXPECT_FALSE(v(70).subrutina);
  EXPECT_EQ(v(70).uvalor, TVariable::kNoValue);
  EXPECT_FALSE(v(70).has_had_value);
  EXPECT_EQ(v(70).script, nullptr);
  EXPECT_TRUE(v(70).clientes().empty());
  EXPECT_TRUE(engine.tree().empty());
  EXPECT_THROW(engine.vari(10000), VariableRangeError);
  EXPECT_EQ(engine.find(-1), nullptr);
}

}  // namespace
}  // namespace kovo::test
