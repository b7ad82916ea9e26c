#pragma once
// Where the runtime meets the card layer. The runtime calls these at the points of its
// start, reload, 10 ms tick and polling timer; CardRuntime implements them over the card
// registry. NoCards stands in where no card layer is wanted: no card is ever found.
#include <exception>
#include <functional>
#include <vector>

#include "card_registry.h"
#include "link_outputs.h"
#include "settings.h"

namespace kovo {

class ScriptEngine;
class DeviceRegistry;

class CardIo {
 public:
  // Errors of assignments made while processing card inputs; the card layer reports
  // each and goes on with the next input, so that one bad script line does not drop
  // the rest of the tick's inputs.
  using ErrorFn = std::function<void(const std::exception&)>;

  virtual ~CardIo() = default;

  // The engine whose variables the cards feed and lose their binding to a card that
  // leaves; the runtime that owns the engine calls this once.
  virtual void attach(ScriptEngine& engine) {}
  // The settings in force, which every load rewrites in place; the runtime that owns them
  // calls this once. The start is skipped while VARDO_DISABLE is set, so what it saw may
  // be older than these.
  virtual void follow_settings(const SettingsReader& settings) {}

  // Start of the runtime (settings read, VARDO_DISABLE off): find the cards and bind
  // them to the card table; the CAN link takes its keys from the settings.
  virtual void start(const SettingsReader& settings) {}
  // Reload: every card object is freed; variables bound to them are about to go too.
  virtual void shutdown() {}
  // The card layer reports itself running (cards are polled only then).
  virtual bool running() const { return false; }

  // 10 ms tick, once per wake-up: send changed output reports.
  virtual void write_outputs() {}
  // 10 ms tick, once per wake-up while the cards run: turn changed inputs into values.
  virtual void poll_inputs(ScriptEngine& engine, const ErrorFn& report) {}
  // Polling timer: key rings, relay outputs and the analog blocks of single-function cards.
  virtual void poll_slow(ScriptEngine& engine, const ErrorFn& report) {}

  // What the script loader binds variables to; null: no card is found.
  virtual CardRegistry* registry() { return nullptr; }
  // The cards that the device link lists, links and lends; null: none.
  virtual DeviceRegistry* device_registry() { return nullptr; }

  // The card outputs of assignments (the card part of LinkOutputs).
  virtual LinkOutputs& outputs() { return no_outputs_; }

 private:
  LinkOutputs no_outputs_;
};

using NoCards = CardIo;

}  // namespace kovo
