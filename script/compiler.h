#pragma once
// The script compiler: reads a script source, checks every line and builds the
// configurator's tree of variable and command-line records, in three logged phases.
#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "language.h"
#include "lexer.h"
#include "records.h"
#include "script_tree.h"
#include "text_forms.h"

namespace kovo {

// The configurator's status line, the first line of every compile log.
inline constexpr std::string_view kCompilerStatusText = "Config_KOVO ver 5.4 B1";

// Deepest nesting of blocks.
inline constexpr size_t kMaxBlockDepth = 100;

class ScriptCompiler {
 public:
  // Nodes go to `tree` (appended to what it holds); `var_names` is refreshed in phase 3;
  // messages are entries 73 to 117 of `language_strings`.
  ScriptCompiler(ScriptTree& tree, VarNames& var_names, const LanguageStrings& language_strings);

  // Compiles a source file (8-bit text, LF or CR LF line ends). A file that cannot be read,
  // or one larger than kMaxSourceBytes, raises std::runtime_error after the heading lines
  // are logged; its text says why ("Cannot read <path>: ...").
  void compile_script(const std::string& path);
  // Compiles a source held in memory; `path` is only shown in the log.
  void compile_text(std::string_view source, std::string_view path = {});

  const std::vector<std::string>& compile_log() const { return log_; }
  bool compile_failed() const { return failed_; }

  // Lets a window's busy animation move: called before every token of a header line,
  // before the checks at the end of a header and for every variable in phase 3.
  void set_event_pump(std::function<void()> pump) { pump_ = std::move(pump); }
  // The caller's compile mode, held at 2 while a compile runs and put back after it.
  void set_compile_mode(int32_t* compilamodo) { compilamodo_ = compilamodo; }
  // The text of the first log line.
  void set_status_text(std::string text) { status_text_ = std::move(text); }
  // For a grouped source: the text of the line logged after an error's "Line: <n> ..."
  // (its source's own file and line), given n; an empty text adds no line.
  void set_line_origin(std::function<std::string(size_t line)> origin) {
    line_origin_ = std::move(origin);
  }

 private:
  // Header attributes, in the order of the header flags.
  enum Attr : int {
    A_NUMBER, A_STATIC, A_NAME, A_LINK, A_VALUE, A_OFFSET, A_LENGTH, A_DEVICE, A_INPUT,
    A_OUTPUT, A_TYPE, A_DIGIT, A_NUMBERS, A_ACELERATION, A_POSL, A_POSC, A_POSR, A_COUNT
  };

  struct CompileError {
    std::string message;
    bool with_token;
    std::string token;
  };
  struct StopCompile {};  // raised after a phase-3 error has been logged

  // A node built by this compile, in creation order (which is also display order).
  struct BuiltNode {
    ScriptNode* node;
    uint8_t references;  // bit i: operand i+1 is a "&name" reference
    uint32_t line;       // the source line it was built from, from 1
  };

  void begin(std::string_view path);
  void run(std::string_view source);
  void release();
  void finish();
  void split_lines(std::string_view source);
  void phase2();
  void phase3();

  void first_token(const ttokens& t);
  void next_token(const ttokens& t);
  void header_token(const ttokens& t);
  void header_value(const ttokens& t);
  void line_end();
  void header_end();
  void check_link_rules();
  void check_function();
  void make_command_node(int32_t tipo);

  Operand operand(const ttokens& t);
  void set_operand(int index, const Operand& op);
  // A whole number, else `not_number_entry` (not a constant) or 77 (a fraction).
  double header_number(const ttokens& t, int not_number_entry);

  [[noreturn]] void token_error(int entry, const ttokens& t);
  [[noreturn]] void token_error_text(std::string message, const ttokens& t);
  [[noreturn]] void line_error(int entry);
  [[noreturn]] void line_error_text(std::string message);
  std::string_view read_source_line(size_t number) const;
  void report(const CompileError& e);
  // Phase 3 names no line of a single source; of a grouped source it names the line of
  // node k and where it came from.
  void report_phase3_line(size_t k);
  void set_phase2_texts(size_t from, const VarNames& names);
  const std::string& entry(int n) const { return language_strings_[n]; }
  void pump() {
    if (pump_) pump_();
  }

  ScriptTree& tree_;
  VarNames& var_names_;
  const LanguageStrings& language_strings_;
  std::function<void()> pump_;
  std::function<std::string(size_t)> line_origin_;
  int32_t* compilamodo_ = nullptr;
  std::string status_text_{kCompilerStatusText};

  std::vector<std::string> log_;
  bool failed_ = true;

  // Per compile.
  std::vector<std::string_view> line_texts_;  // views into the source being compiled
  TokenLines lines_;  // the tokens of the line phase 2 is at
  std::vector<std::string> reference_list_;
  std::unordered_map<std::string, int32_t> name_table_;  // "&NAME" -> variable number
  std::bitset<kVariableCount> declared_vars_;
  std::vector<ScriptNode*> block_stack_;
  std::vector<BuiltNode> built_;
  std::chrono::steady_clock::time_point start_;

  // Per line.
  size_t line_index_ = 0;
  int line_state_ = 0;
  int sub_state_ = 0;
  int saved_state_ = 0;
  int previous_state_ = 0;
  bool is_if_ = false;
  c_lin lin_;
  c_var var_;
  int32_t offset_value_ = 0;
  uint8_t references_ = 0;
  std::bitset<A_COUNT> given_;
};

}  // namespace kovo
