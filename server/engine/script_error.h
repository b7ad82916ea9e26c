#pragma once
// Errors that end a run of command lines. They travel out of TVariable::asignar to the
// caller, which reports them with ScriptEngine::ReportScriptError as
// "Script error: <class_name()>: <what()>".
#include <stdexcept>
#include <string>
#include <utility>

namespace kovo {

class ScriptError : public std::runtime_error {
 public:
  ScriptError(std::string class_name, const std::string& message)
      : std::runtime_error(message), class_name_(std::move(class_name)) {}
  const std::string& class_name() const { return class_name_; }

 private:
  std::string class_name_;
};

// DIV or MOD by zero.
struct DivByZeroError : ScriptError {
  explicit DivByZeroError(const std::string& m) : ScriptError("EDivByZero", m) {}
};
// Integer result that does not fit (DIV of the smallest 64-bit number by -1).
struct IntOverflowError : ScriptError {
  explicit IntOverflowError(const std::string& m) : ScriptError("EIntOverflow", m) {}
};
// Floating-point division by zero: LOGN(0), POWER(0, negative whole exponent).
struct ZeroDivideError : ScriptError {
  explicit ZeroDivideError(const std::string& m) : ScriptError("EZeroDivide", m) {}
};
// Invalid floating-point operation or a value that does not fit a 64-bit integer
// where one is taken (NaN, infinities, out of range).
struct InvalidOpError : ScriptError {
  explicit InvalidOpError(const std::string& m) : ScriptError("EInvalidOp", m) {}
};
// Assignments that keep triggering each other deeper than the engine allows.
struct StackOverflowError : ScriptError {
  explicit StackOverflowError(const std::string& m) : ScriptError("EStackOverflow", m) {}
};
// IF/ELSE blocks nested deeper than the interpreter's block stack.
struct NestingError : ScriptError {
  explicit NestingError(const std::string& m) : ScriptError("ENestingTooDeep", m) {}
};
// A variable number outside 0..9999 reached the interpreter.
struct VariableRangeError : ScriptError {
  explicit VariableRangeError(const std::string& m) : ScriptError("ERangeError", m) {}
};
// A text that should be an integer is not (the remote variable of a KOVP link).
struct ConvertError : ScriptError {
  explicit ConvertError(const std::string& m) : ScriptError("EConvertError", m) {}
};

}  // namespace kovo
