#pragma once
// Grouping of several script sources into one (Config_kovo.tmp): every variable gets a
// new number so that no two sources collide, STATIC variables keep theirs, and the
// variable-0 blocks of all sources merge into one variable 0 at the top. Lines are
// read as words; the compile that follows checks the language.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "replace_file.h"

namespace kovo {

class LanguageStrings;

constexpr int32_t kNotAHeader = -999999;

// The variable number of a header line; its negation when the header says "STATIC"
// (before any "//" word); kNotAHeader for any other line.
int32_t var_number_of_line(std::string_view line);
// A "{" line raises the depth; true when the depth is now 1.
bool opens_block(std::string_view line, int& depth);
// A "}" line lowers the depth; true when the depth is now 0.
bool closes_block(std::string_view line, int& depth);

// One source of a grouping: its path (for messages) and its lines; an absent source
// (an empty line of the source list) names no file but keeps its index.
struct GroupSource {
  std::string path;
  std::vector<std::string> lines;
  bool present = true;
};

// Where a line of the grouped text came from: its source's index in the list and its own
// line there (from 1); line 0 for a line the grouping wrote itself.
struct LineOrigin {
  uint32_t source = 0;
  uint32_t line = 0;
};

// The origins of a grouping's lines: with them a compile error in the grouped file also
// names the user's own file and line. Kept as runs of consecutive lines, so that the
// largest grouping costs a few entries per source, not one per line.
class GroupedOrigins {
 public:
  // Starts over for a grouping of these sources (the paths as listed).
  void reset(std::vector<std::string> sources);
  // The origin of the next line of the grouped text.
  void add(const LineOrigin& origin);
  // The origin of line `grouped_line` (from 1); line 0 for a line the grouping wrote, or
  // one beyond the text.
  LineOrigin origin(size_t grouped_line) const;
  size_t line_count() const { return count_; }
  const std::vector<std::string>& sources() const { return sources_; }

  // "From <source>, line <n>: <the source's own text of that line>" for line
  // `grouped_line` (from 1) of the grouped text; empty for a line the grouping wrote.
  // The source is read again, so that a grouping does not hold every source meanwhile;
  // when it cannot be read the text is left out. The words come from `lang` when given
  // (entry 179), else they are English.
  std::string describe(size_t grouped_line, const LanguageStrings* lang = nullptr) const;

 private:
  struct Run {
    size_t first;       // the run's first grouped line, from 0
    LineOrigin origin;  // that line's origin; the next lines follow it one by one
  };
  std::vector<std::string> sources_;
  std::vector<Run> runs_;
  size_t count_ = 0;
};

class ScriptGrouper {
 public:
  // The grouped text of the sources, lines ending in LF; nullopt with `error` when a
  // source declares a variable number outside 0..9999 or the sources hold more than
  // 9999 variables in all.
  // `origins`, when given, receives where each grouped line came from.
  std::optional<std::string> group(const std::vector<GroupSource>& sources, std::string* error,
                                   GroupedOrigins* origins = nullptr);

  // group_script_files: reads the sources named by the list (an empty line names none),
  // groups them and writes `output_path` (Config_kovo.tmp). A source that cannot be read,
  // or a refused grouping, stops before anything is written.
  FileOutcome group_script_files(const std::vector<std::string>& source_list,
                                 const std::string& output_path,
                                 GroupedOrigins* origins = nullptr);

  // Rewrites one line of source f with that source's numbers; needs group() to have
  // numbered the sources (or set_number()).
  std::string rewrite_grouped_line(std::string_view line, size_t f) const;

  // The grouped number given to variable `number` of source f; -1 when none.
  int32_t grouped_number(size_t f, int64_t number) const;
  void set_number(size_t f, int32_t number, int32_t grouped);  // for tests of the rewrite

 private:
  struct Owner {
    uint32_t source = 0;
    int32_t number = 0;  // 0: the grouped number is free
  };
  static constexpr int32_t kVariableSlots = 10000;
  // tmatrizv.numeros: only the numbers a source declares are held, so that a long list
  // of sources costs memory in proportion to what they declare.
  using NumberMap = std::unordered_map<int32_t, int32_t>;

  void reset(size_t sources);
  bool give(size_t f, int32_t k, std::string* error);
  bool keep(size_t f, int32_t n, std::string* error);
  bool advance_cursor(std::string* error);

  std::vector<NumberMap> maps_;
  std::array<Owner, kVariableSlots> number_owner_{};
  int32_t cursor_ = 0;
};

}  // namespace kovo
