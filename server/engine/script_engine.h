#pragma once
// The engine's state for one loaded script: the 10000 variables, the loaded tree, the
// lists the loader fills for the runtime, the timed assignments and TOGGLE pulses, the
// random generator and the error report. Everything runs on the main thread except
// the subscriber lists, guarded by context_lock().
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "link_outputs.h"
#include "loaded_script.h"
#include "repeated_line_limiter.h"
#include "script_error.h"
#include "script_variable.h"
#include "timed_assignments.h"

namespace kovo {

// Variables in file order that the runtime walks; filled by the loader.
struct ScriptLists {
  std::vector<TVariable*> fsuipc_write;   // simulator write list
  std::vector<TVariable*> fsuipc_read;    // simulator read list
  std::vector<TVariable*> kovp_client[2]; // variables of KOVP client links #0 and #1
  void clear();
};

class ScriptEngine {
 public:
  using LogFn = std::function<void(const std::string&)>;
  using ClockFn = std::function<int64_t()>;  // milliseconds, monotonic

  static constexpr int32_t kVariables = kVariableCount;
  // Nested runs of command lines (assignments that trigger assignments) allowed before
  // the run is stopped with StackOverflowError; fits a normal thread stack with room.
  static constexpr int32_t kMaxDepth = 256;
  // Runs of command lines that one assignment from outside may cause, nested or one after
  // another. Lines whose runs multiply within the depth (a subroutine that calls another
  // twice, which calls it back, with a counter that stops each branch) would otherwise
  // hold the server for ever; a real cascade stays far below this.
  static constexpr int32_t kMaxRunsPerAssignment = 100000;
  // IF/ELSE blocks open at once under one variable.
  static constexpr int32_t kBlockStack = 200;
  // Same error text within this many ms is logged once.
  static constexpr int64_t kErrorRepeatMs = 5000;

  explicit ScriptEngine(LinkOutputs* outputs = nullptr);
  ~ScriptEngine();
  ScriptEngine(const ScriptEngine&) = delete;
  ScriptEngine& operator=(const ScriptEngine&) = delete;

  // A fresh start for a load: every variable as created, empty tree, lists, timed
  // assignments and pulse ring.
  void reset();

  // Variable n; VariableRangeError outside 0..9999.
  TVariable& vari(int32_t n);
  // nullptr outside 0..9999.
  TVariable* find(int32_t n);

  tlnodo& tree() { return tree_; }
  ScriptLists& lists() { return lists_; }
  // Guards every variable's subscriber list and every subscriber's Salida.
  std::mutex& context_lock() { return context_lock_; }

  void set_outputs(LinkOutputs* outputs) { outputs_ = outputs ? outputs : &no_outputs_; }
  LinkOutputs& outputs() { return *outputs_; }
  void set_log(LogFn log) { log_ = std::move(log); }
  void set_clock(ClockFn clock) { clock_ = std::move(clock); }
  // TOGGLE_DELAY, in ticks.
  void set_toggle_delay(int32_t ticks) { toggle_delay_ = ticks; }
  int32_t toggle_delay() const { return toggle_delay_; }
  // The generator is seeded once from the clock at construction; tests seed it.
  void seed_random(uint64_t seed) { random_.seed(seed); }
  std::mt19937_64& random() { return random_; }

  void log(const std::string& line);

  // Logs "Script error: <class>: <message>", at most once per 5000 ms for the same text.
  void ReportScriptError(const std::exception& error);

  // One 10 ms tick of TIMER, DELAY and TOGGLE work. An error in one entry is reported
  // and the tick goes on with the rest.
  void RunTimedAssignments();
  // Queues a TIMER (kind 0) or DELAY; a full table refuses it with a script error
  // (ETimedTableFull), reported like the others. One with 0 or fewer ticks never fires:
  // it is kept apart, and beyond their own bound the oldest of them goes, logged at
  // most once a second with the count.
  void QueueTimedAssignment(int32_t kind, int32_t number, int32_t final_value, int32_t step,
                            int32_t ticks);
  // Queues the pulse that clears `bit` of variable `number` TOGGLE_DELAY ticks from now,
  // unless one is listed for that variable. A full ring refuses it with a script error
  // (EPulseRingFull); the TOGGLE then sets no bit, since nothing would clear it.
  enum class Pulse { Queued, AlreadyListed, Refused };
  Pulse QueuePulse(int32_t number, int32_t bit);
  const TimedAssignmentTable& timed_assignments() const { return timed_; }
  const PulseRing& pulse_ring() const { return ring_; }

  // Runs the command lines under the variable's node (called by TVariable::asignar).
  void RunCommandLines(TVariable& var);

 private:
  friend class Interpreter;

  std::vector<std::unique_ptr<TVariable>> vari_;
  tlnodo tree_;
  ScriptLists lists_;
  std::mutex context_lock_;

  LinkOutputs no_outputs_;
  LinkOutputs* outputs_;
  LogFn log_;
  ClockFn clock_;
  int32_t toggle_delay_ = 2;
  std::mt19937_64 random_;

  TimedAssignmentTable timed_;
  PulseRing ring_;
  // Drops of never-firing timed work, at most a line a second; flushed by the tick.
  RepeatedLineLimiter limited_log_;
  int32_t ticks_since_flush_ = 0;
  int32_t depth_ = 0;
  int32_t runs_ = 0;  // runs of command lines since the outermost assignment began

  std::string last_error_;
  int64_t last_error_ms_ = 0;
  bool error_logged_ = false;
};

}  // namespace kovo
