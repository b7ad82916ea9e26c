#pragma once
// The card registry: every card the server can talk to (USB HID cards, CAN nodes, the
// emulated base card, virtual cards), their IDX binding to the configured card lines,
// discovery at start and on plug/unplug, the card list text, the subscriber list, and
// the senders and ring drains of the single-function cards. Main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "can_nodes.h"
#include "card_device.h"
#include "card_registry.h"
#include "hid.h"

namespace kovo {

class c_exp;
class c_stp;
class c_key;
class c_ser;
class c_rel;
class c_dcm;
class c_ad;
class HidCard;
class TVariable;

class DeviceRegistry : public CardRegistry, public hid::Events, public CanNodeEvents {
 public:
  // Clears every script variable's binding to a controller that is being freed.
  using UnbindFn = std::function<void(CardLink&)>;
  // Assigns a value to a script variable (the engine's asignar).
  using AssignFn = std::function<void(TVariable&, int32_t)>;

  // `hid` may be null (no HID controller: USB discovery finds nothing).
  DeviceRegistry(hid::Controller* hid, CanSocket& can_socket);
  ~DeviceRegistry() override;
  DeviceRegistry(const DeviceRegistry&) = delete;
  DeviceRegistry& operator=(const DeviceRegistry&) = delete;

  // ---- settings and hooks ----
  void set_card_lines(std::vector<c_tabla_devices> lines) { l_tabla_devices = std::move(lines); }
  const std::vector<c_tabla_devices>& card_lines() const { return l_tabla_devices; }
  void set_cards_disabled(bool disabled) { cards_disabled_ = disabled; }
  bool cards_disabled() const { return cards_disabled_; }
  void set_unbind(UnbindFn fn) { unbind_ = std::move(fn); }
  // Called whenever the card list changed (the main window re-reads device_list_lines()).
  void set_list_changed(std::function<void()> fn) { list_changed_ = std::move(fn); }
  tcbusctl& can() { return cbusctl; }

  // ---- lifecycle (start sequence and reload teardown) ----
  void create_device_lists();
  // Makes the emulated card and the USB cards found, then refreshes the card list.
  void start_devices();
  void shutdown_devices();

  // ---- cards ----
  c_device* create_device(int32_t tipo, tcbusDevice* node, HidCard* hid, bool virtualkovo,
                          uint16_t device);
  void destroy_device(c_device* card);
  // IDX of a new card, -1 when no configured line takes it; sets `ncards` (1 without a match).
  int32_t device_idx_lookup(uint16_t& ncards, uint16_t device, int32_t tipo);
  c_device* create_virtual_device(int32_t tipo, uint16_t lender_number);
  // A lender withdrew a virtual card: its subscribers are told, the card goes and the
  // card list is refreshed.
  void withdraw_virtual_device(c_device* card);

  const std::vector<std::unique_ptr<c_device>>& devices() const { return l_devices; }
  // One line per card for the main window's card list (refresh_device_list).
  std::vector<std::string> device_list_lines() const;
  // Tells the list's owner to read it again; the presence broadcast calls it too.
  void refresh_device_list();
  // The Config Devices dialog's summary: one entry per card, plus one for the analog
  // block of each single-function card other than the key card.
  std::vector<c_device2> device_summaries() const;

  const std::vector<c_exp*>& panel_cards() const { return l_exp; }
  const std::vector<c_stp*>& stepper_cards() const { return l_stp; }
  const std::vector<c_key*>& key_cards() const { return l_key; }
  const std::vector<c_ser*>& servo_cards() const { return l_ser; }
  const std::vector<c_rel*>& relay_cards() const { return l_rel; }
  const std::vector<c_dcm*>& dc_motor_cards() const { return l_dcm; }
  std::vector<c_ad*> analog_blocks() const;

  uint32_t device_change_counter() const { return device_change_counter_; }
  bool cards_created() const { return cards_created_; }
  bool devices_stopped() const { return devices_stopped_; }
  int32_t claimed_device(int32_t tipo) const;

  // ---- subscribers (c_con) ----
  c_con* add_subscriber(c_device& card, c_con entry);
  // An entry of a peer that has no card (a slave's announcement).
  c_con* add_peer_entry(c_con entry);
  void remove_subscriber(c_con* entry);
  const std::vector<std::unique_ptr<c_con>>& subscribers() const { return l_con; }
  void stop_virtual_links();

  // ---- HID ----
  void poll_hid();                // delivers queued HID events (main thread)
  void hid_device_change();       // discovery of new devices
  void hid_device_unplug(HidCard& card);

  // ---- inputs of virtual cards ----
  void virtual_analog_input(int32_t channel, int32_t value, const c_device& card);

  // ---- single-function card outputs and drains ----
  void write_card_outputs();              // DC motors, servos, stepper tracking and steppers
  void send_relays();                     // relay reports of the polling timer
  void poll_keys(const AssignFn& assign); // key rings of key cards and type-13 panels
  void poll_analog_blocks(const AssignFn& assign);

  // CardRegistry: what the script loader binds through.
  CardLink* FindCardByIdx(CardKind kind, int32_t idx) override;
  InputBind bind_switch(CardLink& card, TVariable& var, int32_t entrada,
                        const std::string& tipo) override;
  InputBind bind_encoder(CardLink& card, TVariable& var, int32_t entrada, int32_t inputs,
                         int32_t nentradas, int32_t tipo, int32_t aceleracion) override;
  InputBind bind_analog(CardLink& card, TVariable& var, int32_t entrada, int32_t posi,
                        int32_t posc, int32_t posd) override;
  void bind_panel_keys(CardLink& card, TVariable& var) override;
  void bind_pushpad(CardLink& card, TVariable& var) override;
  void bind_stepper_motor(CardLink& card, int32_t motor, bool half_step, int32_t speed,
                          int32_t steps_rev, int32_t max_step) override;
  void bind_usb_analog(CardLink& card, TVariable& var, int32_t channel) override;
  void send_stepper_start_reports() override;
  void send_stepper_start_report(CardLink& card) override;
  void set_arrival_binder(ArrivalBinder binder) override { binder_ = std::move(binder); }
  void forget_arrived_cards() override { arrived_.clear(); }
  // Hands every card made since the last call (or the load) to the arrival binder, in the
  // order they came. The runtime calls it before it turns card input into values, so that
  // a new card's first report already feeds the script.
  void bind_arrived_cards();

  // hid::Events
  void devices_changed() override;
  void device_removed(const std::string& path) override;
  void input_report(hid::Device& device, std::span<const uint8_t> data) override;
  // CanNodeEvents
  void node_added(tcbusDevice& node) override;
  void node_unplugged(tcbusDevice& node) override;
  void node_data(tcbusDevice& node, std::span<const uint8_t> data) override;

 private:
  void remove_cards_if(const std::function<bool(const c_device&)>& pred);
  void drop_subscribers(c_device& card);
  void forget_controller(CardLink* controller);
  void deliver(c_device& card, int32_t kind, bool can, std::span<const uint8_t> data);
  HidCard* find_hid(const hid::Device& device) const;

  hid::Controller* hid_;
  tcbusctl cbusctl;
  std::vector<std::unique_ptr<HidCard>> hid_cards_;  // checked-out devices
  std::vector<c_tabla_devices> l_tabla_devices;
  std::vector<std::unique_ptr<c_device>> l_devices;
  std::vector<std::unique_ptr<c_con>> l_con;
  std::vector<c_exp*> l_exp;
  std::vector<c_stp*> l_stp;
  std::vector<c_key*> l_key;
  std::vector<c_ser*> l_ser;
  std::vector<c_rel*> l_rel;
  std::vector<c_dcm*> l_dcm;
  std::array<int32_t, 101> claimed_{};      // device number that took a wildcard line
  std::array<bool, 101> claimed_taken_{};   // that line is taken
  uint32_t device_change_counter_ = 0;
  bool devices_stopped_ = true;
  bool cards_created_ = false;
  bool cards_disabled_ = false;
  UnbindFn unbind_;
  std::function<void()> list_changed_;
  // Cards made and not yet handed to the binder; a card that goes leaves the list.
  std::vector<c_device*> arrived_;
  ArrivalBinder binder_;
};

}  // namespace kovo
