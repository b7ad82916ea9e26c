#include "kovodll.h"

#include <gtest/gtest.h>

namespace kovo {
namespace {

using emucard::Call;
using emucard::EmuCard;

TEST(EmuCard, KeepsTheCardInMemory) {
  EmuCard& card = EmuCard::instance();
  card.reset();
  EXPECT_EQ(dll_entrada(3), 0u) << "blocks read 0 unless set";
  card.set_block(3, 0x1FF);
  EXPECT_EQ(dll_entrada(3), 0x1FFu);
  dll_salida(1511, 1);
  dll_display(70, 7);
  dll_display(300, 7);  // beyond the digits: only logged
  EXPECT_EQ(card.output(1511), 1);
  EXPECT_EQ(card.display(70), 7);
  EXPECT_EQ(card.display(300), 0);
  dll_arranca();
  dll_arranca();
  EXPECT_EQ(card.starts(), 2);
  card.reset();
  EXPECT_EQ(dll_entrada(3), 0u);
  EXPECT_EQ(card.starts(), 0);
}

TEST(EmuCard, RecordsCallsInOrder) {
  EmuCard& card = EmuCard::instance();
  card.reset();
  card.record_calls(true);
  dll_arranca();
  dll_salida(56, 0);
  dll_entrada(0);
  dll_display(1, 10);
  EXPECT_EQ(card.take_calls(),
            (std::vector<Call>{{Call::arranca, 0, 0}, {Call::salida, 56, 0},
                               {Call::entrada, 0, 0}, {Call::display, 1, 10}}));
  EXPECT_TRUE(card.take_calls().empty());
  card.record_calls(false);
}

}  // namespace
}  // namespace kovo
