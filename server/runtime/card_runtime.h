#pragma once
// The card layer in the running server: the device registry with its HID controller and
// the CAN link, started and shut down with the runtime, polled by the 10 ms tick and the
// polling timer. Card inputs become assignments here; assignments reach the cards
// through outputs(). A card that came since the last tick is handed to the registry's
// arrival binder before any output is written or input read. Changes of the card list are logged (a server without a window has
// no other place to show them). Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "can_link.h"
#include "card_inputs.h"
#include "card_io.h"
#include "card_outputs.h"
#include "device_registry.h"
#include "frequent_line_limiter.h"
#include "hid.h"

namespace kovo {

class ScriptEngine;

// The instance-number table of USB cards, in the program folder.
inline constexpr const char* kHidInstanceTableFile = "hid_instances.txt";

class CardRuntime : public CardIo {
 public:
  using LogFn = std::function<void(const std::string&)>;

  // `hid` may be null: no USB cards are found.
  CardRuntime(std::unique_ptr<hid::Controller> hid, LogFn log);
  ~CardRuntime() override;
  CardRuntime(const CardRuntime&) = delete;
  CardRuntime& operator=(const CardRuntime&) = delete;

  // The engine whose variables lose their binding to a card that leaves. Set it once the
  // runtime that owns the engine exists; without it no variable is ever unbound.
  void set_engine(ScriptEngine* engine) { engine_ = engine; }

  // CardIo.
  void attach(ScriptEngine& engine) override { set_engine(&engine); }
  void follow_settings(const SettingsReader& settings) override { settings_ = &settings; }
  void start(const SettingsReader& settings) override;
  void shutdown() override;
  bool running() const override { return running_; }
  void write_outputs() override;
  void poll_inputs(ScriptEngine& engine, const ErrorFn& report) override;
  void poll_slow(ScriptEngine& engine, const ErrorFn& report) override;
  CardRegistry* registry() override { return &registry_; }
  DeviceRegistry* device_registry() override { return &registry_; }
  LinkOutputs& outputs() override { return outputs_; }

  DeviceRegistry& devices() { return registry_; }
  CanLink& can_link() { return can_; }

  // ---- lending the CAN link to the CAN tools ----
  // Asked at every start: true while a CAN tool started by this server still runs; the
  // link then stays released and the start says it waits.
  void set_can_lent(std::function<bool()> lent) { can_lent_ = std::move(lent); }
  // The link as the last start configured it, and the four setting texts that the tools
  // get (CANBUS_HOST, CANBUS_PORT, CANBUS_RPORT, CANBUS_NET).
  const CanLinkConfig& can_config() const { return can_config_; }
  const std::vector<std::string>& can_setting_texts() const { return can_texts_; }
  // Socket inactive, node timer stopped; the nodes stay. `until_start`: the link is not
  // taken back before the next start or reload, whatever tool ends.
  void release_can(bool until_start);
  // Takes the link back (EnableCanLink): nothing when CANBUS_DISABLE or VARDO_DISABLE is
  // set (in the followed settings, else at the last start), the link is open already or
  // held until the next start.
  enum class CanReturn { Nothing, Opened, PortInUse };
  CanReturn take_back_can(std::string* bind_error);
  // The card list as the main window shows it.
  const std::vector<std::string>& card_list() const { return list_; }
  int32_t poll_count() const { return polls_.value(); }

 private:
  void unbind(CardLink& controller);
  // Compares the card list with the one before and logs what came and went; while
  // held, only notes that the list changed, for release_list().
  void list_changed();
  void release_list();

  LogFn log_;
  // Forged CAN node announcements can make cards come and go at the frame rate: past a
  // few a second, the card list's lines of one kind are written once a second with a count.
  FrequentLineLimiter card_lines_;
  ScriptEngine* engine_ = nullptr;
  const SettingsReader* settings_ = nullptr;
  // Declared before the registry, which sends through it and owns devices of it.
  CanLink can_;
  std::unique_ptr<hid::Controller> hid_;
  DeviceRegistry registry_;
  CardOutputs outputs_;
  PollCounter polls_;  // lives as long as the process: encoders time steps with it
  int32_t divisor_ad_ = 1;
  bool running_ = false;
  std::vector<std::string> list_;
  bool list_held_ = false;   // changes are compared once the batch of them ends
  bool list_stale_ = false;  // a change came while held
  std::function<bool()> can_lent_;
  CanLinkConfig can_config_;
  std::vector<std::string> can_texts_;
  bool cards_disabled_ = false;
  bool can_held_until_start_ = false;
};

// kovo's card layer: the hidapi controller, numbering cards through the table in
// `program_folder` (which ends with "/").
std::unique_ptr<CardRuntime> MakeSystemCardRuntime(const std::string& program_folder,
                                                   CardRuntime::LogFn log);

}  // namespace kovo
