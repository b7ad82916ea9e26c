#include "card_models.h"

#include <gtest/gtest.h>

namespace kovo {
namespace {

TEST(CardModels, TransportMaps) {
  struct Case {
    int32_t id;
    int32_t usb;  // -1: no card
    int32_t can;
  };
  const Case cases[] = {
      {0, 4, 4},      {1, 90, 90},    {2, 91, 91},    {3, 92, 92},    {4, -1, -1},
      {5, 93, 93},    {6, 94, 94},    {7, -1, -1},    {8, -1, -1},    {9, 5, 5},
      {12, -1, -1},   {18, 14, 14},   {19, 13, 13},   {25, 20, 20},   {26, -1, -1},
      {27, 192, 192}, {30, -1, 193},  {31, -1, -1},   {33, 24, 24},   {34, 17, 25},
      {35, 17, 26},   {36, -1, 27},   {38, -1, 29},   {39, -1, -1},   {-1, -1, -1},
      {65535, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(usb_model_type(c.id).value_or(-1), c.usb) << "product id " << c.id;
    EXPECT_EQ(can_model_type(c.id).value_or(-1), c.can) << "node kind " << c.id;
  }
}

TEST(CardModels, Capabilities) {
  struct Case {
    int32_t tipo;
    int32_t in, out, first, ana, digits, servos, dcm, stp, keys, relays, config;
    bool no_banks;
  };
  const Case cases[] = {
      {0, 72, 45, 11, 4, 64, 0, 0, 0, 0, 0, 0, false},
      {6, 0, 64, 1, 5, 0, 0, 0, 0, 0, 0, 0, false},
      {13, 0, 10, 0, 0, 0, 0, 0, 0, 88, 0, 0, false},
      {14, 8, 8, 0, 8, 0, 4, 4, 0, 0, 0, 6, false},
      {16, 8, 3, 20, 0, 8, 0, 1, 0, 0, 0, 0, false},
      {26, 32, 35, 0, 15, 0, 0, 0, 0, 0, 0, 1, true},
      {29, 17, 4, 0, 0, 4, 0, 0, 0, 0, 0, 0, true},
      {90, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, false},
      {93, 0, 0, 0, 5, 0, 0, 0, 0, 0, 7, 0, false},
      {192, 0, 0, 0, 7, 0, 16, 0, 0, 0, 0, 0, false},
      {193, 0, 0, 0, 5, 0, 16, 0, 0, 0, 0, 0, false},
      {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false},
      {50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    const CardCapabilities k = card_capabilities(c.tipo);
    EXPECT_EQ(k.n_diginputs, c.in) << c.tipo;
    EXPECT_EQ(k.n_digoutputs, c.out) << c.tipo;
    EXPECT_EQ(k.n_digoutini, c.first) << c.tipo;
    EXPECT_EQ(k.n_anainputs, c.ana) << c.tipo;
    EXPECT_EQ(k.n_digits, c.digits) << c.tipo;
    EXPECT_EQ(k.n_servos, c.servos) << c.tipo;
    EXPECT_EQ(k.n_dcmotors, c.dcm) << c.tipo;
    EXPECT_EQ(k.n_stpmotors, c.stp) << c.tipo;
    EXPECT_EQ(k.n_keys, c.keys) << c.tipo;
    EXPECT_EQ(k.n_relays, c.relays) << c.tipo;
    EXPECT_EQ(k.n_configchanels, c.config) << c.tipo;
    EXPECT_EQ(k.n_anaoutputs, 0) << c.tipo;
    EXPECT_EQ(k.no_banks, c.no_banks) << c.tipo;
  }
}

TEST(CardModels, NamesAndControllers) {
  EXPECT_EQ(model_name_usb(4), "USBBranchbox");
  EXPECT_EQ(model_name_can(4), "CANBusBranchbox");
  EXPECT_EQ(model_name_usb(26), "");
  EXPECT_EQ(model_name_can(26), "CanBusTZ26");
  EXPECT_EQ(model_name_can(92), "CanBusTiltarm");
  EXPECT_EQ(model_name_usb(1), "Gantry LPT");
  EXPECT_EQ(model_name_usb(50), "");
  EXPECT_EQ(model_name_usb(101), "");
  EXPECT_EQ(model_name_usb(-1), "");
  EXPECT_EQ(controller_kind(1), ControllerKind::none);
  EXPECT_EQ(controller_kind(0), ControllerKind::panel);
  EXPECT_EQ(controller_kind(29), ControllerKind::panel);
  EXPECT_EQ(controller_kind(193), ControllerKind::servo);
  EXPECT_EQ(servo_kind(192), 2);
  EXPECT_EQ(stored_model_type(193), 92);
}

}  // namespace
}  // namespace kovo
