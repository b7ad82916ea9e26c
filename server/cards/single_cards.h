#pragma once
// The single-function cards: steppers (c_stp), keys (c_key), servos (c_ser), relays
// (c_rel), DC motors (c_dcm), and the analog block (c_ad) that all but the key card carry.
// Setters change buffers and mark them; the registry's senders put them on the wire.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "card_device.h"
#include "card_link.h"
#include "key_ring.h"

namespace kovo {

class TVariable;

// Fields every single-function controller has.
class SingleCard : public CardLink {
 public:
  SingleCard(c_device& card, int32_t ind) : ind(ind), device(card.device), cdev(&card) {}
  int32_t ind;
  uint16_t device;
  c_device* cdev;
  bool modificado = false;

 protected:
  bool is_virtual() const { return cdev->virtualkovo; }
  CardTransport* transport() const { return cdev->transport(); }
};

// `c_ad`: up to 8 analog channels (1..8).
class c_ad : public SingleCard {
 public:
  static constexpr int kChannels = 8;
  using SingleCard::SingleCard;
  std::array<int32_t, kChannels + 1> ent{};        // 1..8
  std::array<TVariable*, kChannels + 1> vari{};    // 1..8, bound by the loader
  // Stores a channel value and marks the block; channels outside 1..8 are ignored.
  void set_channel(int32_t channel, int32_t value);
};

// A controller that carries an analog block.
class AnalogCard : public SingleCard {
 public:
  AnalogCard(c_device& card, int32_t ind);
  ~AnalogCard() override;
  c_ad* ad() const { return ad_.get(); }

 private:
  std::unique_ptr<c_ad> ad_;
};

// Clickbox: 7 relays.
class c_rel : public AnalogCard {
 public:
  c_rel(c_device& card, int32_t ind);
  std::array<int32_t, 8> rel{};  // 1..7
  uint8_t relay = 0;             // bit r-1: relay r on
  void salida_rel(int32_t relay_number, int32_t value);
  // Sends the relay report when marked (polling timer).
  void send_pending();
};

// Spinwheel: 6 DC motors.
class c_dcm : public AnalogCard {
 public:
  c_dcm(c_device& card, int32_t ind);
  std::array<int32_t, 7> dcm{};  // 1..6
  std::array<uint8_t, 8> buf{};
  void control_motor(int32_t motor, int32_t value);
  void send_pending();
};

// Tiltarm: 6 servos (kind 1) or 16 servos (kinds 2 and 3).
class c_ser : public AnalogCard {
 public:
  c_ser(c_device& card, int32_t ind, uint8_t stipo);
  uint8_t stipo;
  std::array<int32_t, 17> ser{};  // 1..16
  std::array<uint8_t, 32> buf{};
  void salida_ser(int32_t servo, int32_t value);
  void send_pending();
};

// Gaugedrive: 3 stepper motors that follow target angles.
class c_stp : public AnalogCard {
 public:
  struct Motor {
    int32_t position = 0;   // steps, 0..steps_rev-1
    int32_t half_step = 0;
    int32_t command = 0;    // low byte: the command byte from the script
    int32_t max_step = 0;   // most steps per run
    int32_t steps_rev = 0;  // 0 until the card reports it
    int64_t target = 0;     // hundredths of a degree; any number of turns
    bool tracking = false;
  };
  c_stp(c_device& card, int32_t ind);
  std::array<Motor, 4> motor{};  // 1..3
  std::array<uint8_t, 8> buf{};
  void salida_stp(int32_t motor_number, uint8_t command, int32_t steps);
  void stepper_track(int32_t motor_number);
  void track_all();  // every reported motor, 1..3
  void send_pending();
  // Stores the card's steps per revolution from an input report and starts tracking.
  void report_steps(const std::array<uint16_t, 3>& steps);
};

// Pushpad: 88 keys delivered as codes through a ring.
class c_key : public SingleCard {
 public:
  c_key(c_device& card, int32_t ind);
  KeyRing cola;
  std::vector<TVariable*> vari;  // bound by the loader
  void send_start_report();
};

// Decodes a single-function card's input report (USB product id or CAN node kind
// `kind`: 1, 2, 3, 5, 6, 27 or 30) into its controller. `data` are report data bytes from
// byte 0 on; bytes a report does not carry are not read. False when `kind` is not a
// single-function report or the controller does not take it.
bool decode_single_card_report(CardLink* controller, int32_t kind, std::span<const uint8_t> data);

// Round(num / den) with halves to the even neighbour; den > 0.
int64_t round_div_half_even(int64_t num, int64_t den);

}  // namespace kovo
