#pragma once
// One script variable. The engine owns all 10000 (ScriptEngine::vari); every value
// that enters the system reaches a variable through asignar.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records.h"

namespace kovo {

class CardLink;
class KovpSubscriber;
class ScriptEngine;
struct Tnodo;

class TVariable {
 public:
  // `uvalor` before any value was notified.
  static constexpr int32_t kNoValue = -9999999;

  TVariable(ScriptEngine& engine, int32_t number);
  TVariable(const TVariable&) = delete;
  TVariable& operator=(const TVariable&) = delete;

  // Back to the state of a fresh load: no value, no definition, no card, no subscribers.
  void reset();

  // Stores a value, notifies subscribers, drives the link and runs the command lines.
  // `cliente`: the value came from a remote KOVP server (not sent back to that link);
  // `fsuipc`: it was read from the simulator (not marked for writing back);
  // `refresco` has no effect. Script errors propagate to the caller.
  void asignar(int32_t valornuevo, bool cliente = false, bool fsuipc = false,
               bool refresco = false);
  // Drives the bound card's output with the value held now, as an assignment would, but
  // notifies no one and runs no lines: a card bound after the load takes the value.
  // Nothing for a variable that is inactive, has no card or is no card output.
  void drive_card();
  // Stores a value into the subroutine whose lines are running, without running them.
  void asignar_subrutina(int32_t valornuevo);
  // Appends texto + CR LF to the outgoing text of every subscribed connection.
  void notificar(std::string_view texto);

  // Subscriptions (the KOVP server). Call with the engine's context lock held.
  // A connection is listed once per registration.
  void add_cliente(KovpSubscriber* c);
  // Removes one registration of `c`; false when it had none.
  bool remove_cliente(KovpSubscriber* c);
  // Removes every registration of `c` (a connection that closes).
  void remove_cliente_all(KovpSubscriber* c);
  // Read with the context lock held.
  const std::vector<KovpSubscriber*>& clientes() const { return clientes_; }

  int32_t number() const { return number_; }
  int32_t link() const { return datos ? datos->link : 0; }

  bool activa = false;
  std::string nombre;            // the number in decimal
  int32_t valor = 0;
  int32_t valornf = 0;           // value to write to the simulator
  int32_t uvalor = kNoValue;     // value last notified
  // A value was assigned since the load. Kept apart from uvalor, which a re-notification
  // forgets so that every value is told again: a registration still answers `valor`.
  bool has_had_value = false;
  bool cambiadonf = false;       // a simulator write of valornf is pending
  bool subrutina = false;
  const c_var* datos = nullptr;  // definition record, in the loaded tree
  CardLink* usb = nullptr;       // bound card; the card layer clears it when it frees the card
  const Tnodo* script = nullptr; // the variable's node in the loaded tree
  // Receive buffers of the simulator read.
  uint8_t d1 = 0;
  uint16_t d2 = 0;
  uint32_t d4 = 0;
  double d8 = 0.0;

 private:
  void drive_link(bool cliente);

  ScriptEngine& engine_;
  int32_t number_;
  std::vector<KovpSubscriber*> clientes_;
  // Size of clientes_, readable without the lock so an assignment nobody watches
  // costs no locking.
  std::atomic<uint32_t> cliente_count_{0};
};

}  // namespace kovo
