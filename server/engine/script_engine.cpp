#include "script_engine.h"

#include <chrono>

namespace kovo {

void ScriptLists::clear() {
  fsuipc_write.clear();
  fsuipc_read.clear();
  kovp_client[0].clear();
  kovp_client[1].clear();
}

namespace {
int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

ScriptEngine::ScriptEngine(LinkOutputs* outputs)
    : outputs_(outputs ? outputs : &no_outputs_),
      clock_(steady_ms),
      random_(uint64_t(std::chrono::system_clock::now().time_since_epoch().count())),
      limited_log_([this](const std::string& line) { log(line); },
                   [this] { return clock_ ? clock_() : steady_ms(); }) {
  vari_.reserve(kVariables);
  for (int32_t n = 0; n < kVariables; ++n) vari_.push_back(std::make_unique<TVariable>(*this, n));
}

ScriptEngine::~ScriptEngine() = default;

void ScriptEngine::reset() {
  for (auto& v : vari_) v->reset();
  lists_.clear();
  timed_.clear();
  ring_.reset();
  tree_.clear();
}

TVariable& ScriptEngine::vari(int32_t n) {
  if (n < 0 || n >= kVariables)
    throw VariableRangeError("variable number " + std::to_string(n) + " outside 0..9999");
  return *vari_[size_t(n)];
}

TVariable* ScriptEngine::find(int32_t n) {
  if (n < 0 || n >= kVariables) return nullptr;
  return vari_[size_t(n)].get();
}

void ScriptEngine::log(const std::string& line) {
  if (log_) log_(line);
}

void ScriptEngine::ReportScriptError(const std::exception& error) {
  const auto* se = dynamic_cast<const ScriptError*>(&error);
  const std::string text = (se ? se->class_name() : std::string("Exception")) + ": " + error.what();
  const int64_t now = clock_ ? clock_() : steady_ms();
  if (error_logged_ && text == last_error_ && now - last_error_ms_ <= kErrorRepeatMs) return;
  last_error_ = text;
  last_error_ms_ = now;
  error_logged_ = true;
  log("Script error: " + text);
}

}  // namespace kovo
