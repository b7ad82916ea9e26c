#include "grouping.h"

#include <algorithm>
#include <limits>

#include "language.h"
#include "lexer.h"
#include "text_lines.h"

namespace kovo {

namespace {

std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsScriptSeparator(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !IsScriptSeparator(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

// "0000" followed by the number, last four characters: -1 comes out as "00-1".
std::string four_digits(int64_t n) {
  const std::string s = "0000" + std::to_string(n);
  return s.substr(s.size() - 4);
}

struct Header {
  int64_t number = 0;
  bool is_static = false;
};

// A header line's number and static flag, read as var_number_of_line reads them.
std::optional<Header> read_header(const std::vector<std::string_view>& words) {
  if (words.size() < 2 || words[0] == "//" || upper(words[0]) != "VAR") return std::nullopt;
  const auto n = read_integer_text(words[1]);
  if (!n) return std::nullopt;
  Header h{*n, false};
  for (size_t i = 2; i < words.size(); ++i) {
    if (words[i] == "//") break;
    if (upper(words[i]) == "STATIC") h.is_static = true;
  }
  return h;
}


std::string native_path(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace

int32_t var_number_of_line(std::string_view line) {
  const auto header = read_header(split_words(line));
  if (!header) return kNotAHeader;
  // A number beyond 32 bits is no integer text here; "STATIC" only counts for a number
  // that is not negative already.
  if (header->number < std::numeric_limits<int32_t>::min() ||
      header->number > std::numeric_limits<int32_t>::max())
    return kNotAHeader;
  const auto n = static_cast<int32_t>(header->number);
  if (n < 0 || !header->is_static) return n;
  return -n;
}

bool opens_block(std::string_view line, int& depth) {
  const auto words = split_words(line);
  if (words.empty() || words[0] != "{") return false;
  ++depth;
  return depth == 1;
}

bool closes_block(std::string_view line, int& depth) {
  const auto words = split_words(line);
  if (words.empty() || words[0] != "}") return false;
  --depth;
  return depth == 0;
}

void ScriptGrouper::reset(size_t sources) {
  maps_.assign(sources, NumberMap{});
  number_owner_.fill(Owner{});
  cursor_ = 0;
}

bool ScriptGrouper::advance_cursor(std::string* error) {
  do {
    ++cursor_;
  } while (cursor_ < kVariableSlots && number_owner_[cursor_].number != 0);
  if (cursor_ >= kVariableSlots) {
    if (error) *error = "The grouped sources declare more than 9999 variables";
    return false;
  }
  return true;
}

bool ScriptGrouper::give(size_t f, int32_t k, std::string* error) {
  if (k == 0) return true;  // variable 0 keeps its number
  if (!advance_cursor(error)) return false;
  maps_[f][k] = cursor_;
  number_owner_[cursor_] = Owner{static_cast<uint32_t>(f), k};
  return true;
}

bool ScriptGrouper::keep(size_t f, int32_t n, std::string* error) {
  maps_[f][n] = n;
  const Owner old = number_owner_[n];
  if (old.number != 0) {
    if (!advance_cursor(error)) return false;
    maps_[old.source][old.number] = cursor_;
    number_owner_[cursor_] = old;
  }
  number_owner_[n] = Owner{static_cast<uint32_t>(f), n};
  return true;
}

int32_t ScriptGrouper::grouped_number(size_t f, int64_t number) const {
  if (number < 0 || number >= kVariableSlots) return -1;
  // Variable 0 is the one shared variable of every source: its operands stay V0000.
  if (number == 0) return 0;
  if (f >= maps_.size()) return -1;
  const auto it = maps_[f].find(static_cast<int32_t>(number));
  return it == maps_[f].end() ? -1 : it->second;
}

void ScriptGrouper::set_number(size_t f, int32_t number, int32_t grouped) {
  if (number < 0 || number >= kVariableSlots) return;
  if (f >= maps_.size()) maps_.resize(f + 1);
  maps_[f][number] = grouped;
}

std::string ScriptGrouper::rewrite_grouped_line(std::string_view line, size_t f) const {
  const auto words = split_words(line);
  if (words.size() < 2 || words[0] == "//") return std::string(line);
  if (upper(words[0]) == "VAR") {
    const auto n = read_integer_text(words[1]);
    if (!n || *n < 0 || *n >= kVariableSlots) return "##" + std::string(line);
    if (*n == 0) return std::string(line);
    std::string out = "Var " + four_digits(grouped_number(f, *n));
    for (size_t i = 2; i < words.size(); ++i) {
      out += ' ';
      out += words[i];
    }
    return out;
  }
  std::string out;
  for (std::string_view w : words) {
    if (w.size() > 1 && (w[0] == 'V' || w[0] == 'v')) {
      if (const auto n = read_integer_text(w.substr(1))) {
        out += "  V" + four_digits(grouped_number(f, *n));
        continue;
      }
    }
    out += ' ';
    out += w;
  }
  return out;
}

void GroupedOrigins::reset(std::vector<std::string> sources) {
  sources_ = std::move(sources);
  runs_.clear();
  count_ = 0;
}

void GroupedOrigins::add(const LineOrigin& origin) {
  bool continues = false;
  if (!runs_.empty()) {
    const Run& last = runs_.back();
    if (last.origin.line == 0)
      continues = origin.line == 0;
    else
      continues = origin.source == last.origin.source &&
                  origin.line == last.origin.line + (count_ - last.first);
  }
  if (!continues) runs_.push_back({count_, origin});
  ++count_;
}

LineOrigin GroupedOrigins::origin(size_t grouped_line) const {
  if (grouped_line < 1 || grouped_line > count_) return {};
  const size_t at = grouped_line - 1;
  const auto run = std::upper_bound(runs_.begin(), runs_.end(), at,
                                    [](size_t n, const Run& r) { return n < r.first; }) - 1;
  if (run->origin.line == 0) return {};
  return {run->origin.source, static_cast<uint32_t>(run->origin.line + (at - run->first))};
}

std::string GroupedOrigins::describe(size_t grouped_line, const LanguageStrings* lang) const {
  const LineOrigin o = origin(grouped_line);
  if (o.line == 0 || o.source >= sources_.size()) return {};
  const std::string& path = sources_[o.source];
  std::string out = entry_text(lang, entry::kFromSourceLine, {path, std::to_string(o.line)});
  std::string error;
  const std::string text = read_source_file(native_path(path), &error);
  if (!error.empty()) return out;
  const auto source_lines = SplitLines(text);
  if (o.line <= source_lines.size()) out += ": " + std::string(source_lines[o.line - 1]);
  return out;
}

std::optional<std::string> ScriptGrouper::group(const std::vector<GroupSource>& sources,
                                                std::string* error, GroupedOrigins* origins) {
  reset(sources.size());
  struct Collected {
    const std::string* text;
    size_t source;
    size_t line;  // the source's own line, from 1
  };
  std::vector<Collected> var0_lines, other_lines;
  bool var0_flag = false;

  for (size_t f = 0; f < sources.size(); ++f) {
    const GroupSource& src = sources[f];
    if (!src.present) continue;
    int s = 0, depth = 0;
    size_t v0 = 0, open = 0, close = 0;
    long pending = 0;

    // First reading: number the variables and find the variable-0 region.
    for (size_t L = 1; L <= src.lines.size(); ++L) {
      const std::string& line = src.lines[L - 1];
      const auto words = split_words(line);
      const auto header = read_header(words);
      if (header && (header->number < 0 || header->number >= kVariableSlots)) {
        if (error)
          *error = "Variable number " + std::to_string(header->number) +
                   " outside 0..9999 in " + src.path + ", line " + std::to_string(L);
        return std::nullopt;
      }
      const int32_t number = header ? static_cast<int32_t>(header->number) : 0;
      const int32_t k = !header ? kNotAHeader : header->is_static ? -number : number;
      bool ok = true;
      switch (s) {
        case 0:
          if (k == 0) {
            s = 1;
            v0 = L;
          } else if (k > 0) {
            ok = give(f, k, error);
            s = 3;
          } else if (k != kNotAHeader) {
            ok = keep(f, -k, error);
            s = 3;
          }
          break;
        case 1:
          if (opens_block(line, depth)) {
            s = 2;
            open = L;
          } else {
            ++pending;
            close = v0;
            if (k >= 0) {
              ok = give(f, k, error);
              s = 3;
            } else if (k != kNotAHeader) {
              ok = keep(f, -k, error);
            }
          }
          break;
        case 2:
          // Blocks nested in the variable-0 block (IF, ELSE) are counted, so the block
          // ends at its own "}" and not at the first one inside it.
          opens_block(line, depth);
          if (closes_block(line, depth)) {
            s = 3;
            close = L;
          }
          ++pending;
          break;
        default:
          if (k >= 0)
            ok = give(f, k, error);
          else if (k != kNotAHeader)
            ok = keep(f, -k, error);
          break;
      }
      if (!ok) return std::nullopt;
    }
    if (v0 > 0) var0_flag = true;

    // Second reading: sort every line into the variable-0 block or the rest.
    for (size_t L = 1; L <= src.lines.size(); ++L) {
      const std::string* line = &src.lines[L - 1];
      if (pending <= 0 || L < v0) {
        other_lines.push_back({line, f, L});
      } else if (L == v0) {
        if (close == L) --pending;
      } else if (L == close) {
        --pending;
      } else if (L > open) {
        --pending;
        var0_lines.push_back({line, f, L});
      } else if (L < open) {
        // A comment or empty line between the variable-0 header and its "{": dropped,
        // and it was counted, so that the line after the block is not taken in.
        --pending;
      }
    }
  }

  if (origins) {
    std::vector<std::string> paths;
    for (const GroupSource& src : sources) paths.push_back(src.path);
    origins->reset(std::move(paths));
  }
  std::string out;
  auto put = [&](std::string_view s, const Collected* from = nullptr) {
    out += s;
    out += '\n';
    if (origins)
      origins->add(from ? LineOrigin{static_cast<uint32_t>(from->source),
                                     static_cast<uint32_t>(from->line)}
                        : LineOrigin{});
  };
  put("//*************************");
  put("//**  GROUPED KOVO FILES **");
  put("//*************************");
  put("");
  if (var0_flag) {
    put("Var 0000, Value 0");
    put("{");
  }
  for (const Collected& c : var0_lines) put(rewrite_grouped_line(*c.text, c.source), &c);
  if (var0_flag) {
    put("}");
    put("");
  }
  for (const Collected& c : other_lines) put(rewrite_grouped_line(*c.text, c.source), &c);
  return out;
}

FileOutcome ScriptGrouper::group_script_files(const std::vector<std::string>& source_list,
                                              const std::string& output_path,
                                              GroupedOrigins* origins) {
  std::vector<GroupSource> sources;
  sources.reserve(source_list.size());
  size_t total = 0;  // the grouped text is one source: it has the same bound
  for (const std::string& entry : source_list) {
    GroupSource src;
    src.path = entry;
    if (entry.empty()) {
      src.present = false;
    } else {
      std::string error;
      const std::string text = read_source_file(native_path(entry), &error);
      if (!error.empty()) return FileOutcome::failure(error);
      total += text.size();
      if (total > kMaxSourceBytes)
        return FileOutcome::failure("Cannot group the sources: together " +
                                    std::string(kSourceTooLarge));
      for (std::string_view line : SplitLines(text)) src.lines.emplace_back(line);
    }
    sources.push_back(std::move(src));
  }
  std::string error;
  const auto text = group(sources, &error, origins);
  // The working tables are not needed once the text is made.
  maps_.clear();
  maps_.shrink_to_fit();
  if (!text) return FileOutcome::failure(error);
  return replace_file(output_path, *text);
}

}  // namespace kovo
