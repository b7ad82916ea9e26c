#include "card_runtime.h"

#include <algorithm>
#include <exception>
#include <map>

#include "c_exp.h"
#include "script_engine.h"
#include "settings.h"
#include "single_cards.h"

namespace kovo {

namespace {

bool fits_16_bits(int32_t v) { return v >= 0 && v <= 65535; }

// The settings' card lines as the registry's card table. A line with a number that does
// not fit its 16-bit field could match the wrong card, so it is left out.
std::vector<c_tabla_devices> card_table(const std::vector<CardLine>& lines) {
  std::vector<c_tabla_devices> table;
  for (const CardLine& l : lines) {
    if (!fits_16_bits(l.idx) || !fits_16_bits(l.tipo) || !fits_16_bits(l.ncards) ||
        !fits_16_bits(l.device))
      continue;
    table.push_back({uint16_t(l.idx), uint16_t(l.tipo), uint16_t(l.device), uint16_t(l.ncards)});
  }
  return table;
}

// An assignment of a card input: a script error is reported and the next input goes on.
InputAssignFn reporting_assign(const CardIo::ErrorFn& report) {
  return [&report](TVariable& var, int32_t value) {
    try {
      var.asignar(value);
    } catch (const std::exception& e) {
      if (report) report(e);
    }
  };
}

}  // namespace

CardRuntime::CardRuntime(std::unique_ptr<hid::Controller> hid, LogFn log)
    : log_(std::move(log)),
      card_lines_([this](const std::string& line) {
        if (log_) log_(line);
      }),
      can_(log_), hid_(std::move(hid)), registry_(hid_.get(), can_),
      outputs_(registry_) {
  registry_.set_unbind([this](CardLink& controller) { unbind(controller); });
  registry_.set_list_changed([this] { list_changed(); });
  // A pass of datagrams, or a second's time-outs, may add or drop hundreds of cards: the
  // card list is compared once, at its end.
  can_.set_handlers(
      [this](std::span<const uint8_t> datagram, const std::string& sender) {
        list_held_ = true;
        registry_.can().receive(datagram, sender);
      },
      [this] {
        list_held_ = true;
        registry_.can().timeout();
        release_list();
      },
      [this] { release_list(); });
  registry_.can().set_on_refused(
      [this](uint16_t node, uint8_t kind) { can_.node_refused(node, kind); });
  registry_.can().set_log([this](const std::string& line) {
    if (log_) log_(line);
  });
}

CardRuntime::~CardRuntime() {
  // The engine may be gone already; the registry frees its cards without hooks.
  engine_ = nullptr;
  can_.set_handlers(nullptr, nullptr, nullptr);
  can_.close();
}

void CardRuntime::start(const SettingsReader& settings) {
  if (running_) shutdown();
  const ServerSettings& s = settings.settings;
  registry_.set_cards_disabled(s.vardo_disable);
  divisor_ad_ = std::max(s.divisor_ad, 1);
  registry_.set_card_lines(card_table(settings.card_table));
  registry_.create_device_lists();
  registry_.start_devices();

  const CanLinkConfig can = CanLinkConfig::FromSettings(settings);
  can_config_ = can;
  can_texts_ = {s.canbus_host, s.canbus_port, s.canbus_rport, s.canbus_net};
  cards_disabled_ = s.vardo_disable;
  can_held_until_start_ = false;
  if (!can.disabled && can_lent_ && can_lent_()) {
    // The tool watch takes the link back once the last tool has ended.
    can_.close();
    registry_.can().configure(can.timeout, can.net, std::string());
    if (log_) log_("CANBus: waiting for the CANBus tool to be closed");
  } else {
    const bool open = can_.open(can);
    registry_.can().configure(can.timeout, can.net,
                              open ? can_.gateway_address() : std::string());
    if (open) registry_.can().send_start_frame();
  }
  running_ = !s.vardo_disable;
}

void CardRuntime::release_can(bool until_start) {
  can_.close();
  if (until_start) can_held_until_start_ = true;
}

CardRuntime::CanReturn CardRuntime::take_back_can(std::string* bind_error) {
  // A reload that turned either key on may have skipped the start that refreshes the rest.
  if (settings_ != nullptr &&
      (settings_->settings.canbus_disable || settings_->settings.vardo_disable))
    return CanReturn::Nothing;
  if (can_config_.disabled || cards_disabled_ || can_held_until_start_ || can_.active())
    return CanReturn::Nothing;
  if (!can_.open(can_config_, bind_error)) return CanReturn::PortInUse;
  registry_.can().configure(can_config_.timeout, can_config_.net, can_.gateway_address());
  if (registry_.can().nodes().empty()) registry_.can().send_start_frame();
  return CanReturn::Opened;
}

void CardRuntime::shutdown() {
  registry_.shutdown_devices();
  can_.close();
  running_ = false;
}

void CardRuntime::write_outputs() {
  // Cards that came since the last tick are bound first: their outputs take their values.
  registry_.bind_arrived_cards();
  registry_.write_card_outputs();
}

void CardRuntime::poll_inputs(ScriptEngine&, const ErrorFn& report) {
  // Plug, unplug and input reports queued since the last tick.
  registry_.poll_hid();
  // A card plugged in this poll is bound before its first report is read.
  registry_.bind_arrived_cards();
  const int32_t tick = polls_.advance();
  const InputAssignFn assign = reporting_assign(report);
  // Copies: assignments run script lines, which never free cards but may be long.
  const std::vector<c_exp*> panels = registry_.panel_cards();
  for (c_exp* e : panels) e->vardo_timer();
  if (tick % divisor_ad_ == 0)
    for (c_exp* e : panels) ProcessAnalogInputs(*e, assign);
  for (c_exp* e : panels) ProcessDigitalInputs(*e, tick, assign);
}

void CardRuntime::poll_slow(ScriptEngine&, const ErrorFn& report) {
  const InputAssignFn assign = reporting_assign(report);
  registry_.bind_arrived_cards();
  registry_.poll_keys(assign);
  registry_.send_relays();
  registry_.poll_analog_blocks(assign);
}

void CardRuntime::unbind(CardLink& controller) {
  if (engine_ == nullptr) return;
  // Variables of the card's analog block point at the block, which goes with the card.
  const CardLink* block = nullptr;
  if (auto* analog = dynamic_cast<AnalogCard*>(&controller)) block = analog->ad();
  for (int32_t n = 0; n < ScriptEngine::kVariables; ++n) {
    TVariable* v = engine_->find(n);
    if (v != nullptr && v->usb != nullptr && (v->usb == &controller || v->usb == block))
      v->usb = nullptr;
  }
}

void CardRuntime::release_list() {
  list_held_ = false;
  if (list_stale_) list_changed();
}

void CardRuntime::list_changed() {
  if (list_held_) {
    list_stale_ = true;
    return;
  }
  list_stale_ = false;
  std::vector<std::string> now = registry_.device_list_lines();
  // Lines that left and lines that came, each counted as often as it appears.
  std::map<std::string, int> count;
  for (const auto& l : now) ++count[l];
  for (const auto& l : list_)
    if (--count[l] < 0) {
      ++count[l];
      card_lines_.line("disconnected", "Card disconnected: " + l);
    }
  for (const auto& l : now)
    if (count[l] > 0) {
      --count[l];
      card_lines_.line("connected", "Card connected: " + l);
    }
  list_ = std::move(now);
}

std::unique_ptr<CardRuntime> MakeSystemCardRuntime(const std::string& program_folder,
                                                   CardRuntime::LogFn log) {
  auto hid = hid::make_system_controller(program_folder + kHidInstanceTableFile, false, log);
  return std::make_unique<CardRuntime>(std::move(hid), std::move(log));
}

}  // namespace kovo
