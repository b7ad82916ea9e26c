// kovo_compiler None <source> <output> <log>
//
// Compiles a script source, or a ".lst" list of sources grouped into one, into a compiled
// script file. The server starts it before loading a source and tells success by the log
// alone: on failure the log holds three heading lines (what failed: the source or list,
// for a list the grouped file that the line numbers refer to, and the output not
// written) and then the error lines, where for a list a "From <source>, line <n>: <text>"
// line follows each "Line:" of the grouped file; on success an old log is removed. The log
// is UTF-8, as the server's own log is, in the configurator's language.
// SIGTERM, SIGINT and SIGHUP end it without leaving a temporary file. Runs without a
// display.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "compiled_file.h"
#include "compiler.h"
#include "grouping.h"
#include "language.h"
#include "replace_file.h"
#include "script_tree.h"
#include "text_forms.h"
#include "program_marker.h"
#include "text_lines.h"
#include "win1252.h"

KOVO_PROGRAM_MARKER();

namespace {

namespace fs = std::filesystem;

std::string upper_extension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return ext;
}

std::string native_path(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

fs::path program_folder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : self.parent_path();
}

// The compiler's messages in the configurator's language (Config_kovo.ini, first line);
// whatever the language file lacks, or all of it when there is none, in English.
// What cannot be read is said on standard error and never waited for.
kovo::LanguageStrings load_language(const fs::path& folder) {
  const std::string program_folder = folder.string() + "/";
  std::string why;
  const int lengua = kovo::read_language_setting(program_folder, &why);
  if (!why.empty())
    std::fprintf(stderr, "kovo_compiler: cannot open the file (%s), English is used\n", why.c_str());
  const kovo::LanguageFiles files = kovo::select_language_files(lengua);
  kovo::LanguageStrings lang;
  if (!lang.load_file(kovo::data_file_path(program_folder, files.language), &why))
    std::fprintf(stderr, "kovo_compiler: cannot open the file (%s), English texts are used\n",
                 why.c_str());
  lang.fill_missing_from_english();
  return lang;
}

// The lines of the compile log that say what went wrong: those after the last phase
// heading, without the progress marks.
std::vector<std::string> error_lines(const std::vector<std::string>& log) {
  size_t from = 0;
  for (size_t i = 0; i < log.size(); ++i)
    if (log[i] == "Phase 1" || log[i] == "Phase 2" || log[i] == "Phase 3") from = i + 1;
  std::vector<std::string> out;
  for (size_t i = from; i < log.size(); ++i) {
    if (log[i] == "  .OK." || log[i].find_first_not_of(' ') == std::string::npos) continue;
    out.push_back(log[i]);
  }
  return out;
}

// What a failed compile's log heading names.
struct Heading {
  std::string source;  // the source, or the list
  std::string output;  // the compiled file that was to be written
  std::string grouped; // for a list once grouped: the file the line numbers refer to
};

bool is_list(const std::string& source) { return upper_extension(source) == ".LST"; }

// Writes the log: three heading lines (the server skips them), then the error lines.
int fail(const Heading& heading, const std::string& log_path,
         const std::vector<std::string>& errors) {
  std::string text = "KOVO compiler: compilation failed\n";
  if (!is_list(heading.source)) {
    text += "Source: " + heading.source + "\n";
  } else if (heading.grouped.empty()) {
    text += "List: " + heading.source + "\n";
  } else {
    text += "List: " + heading.source + ", grouped into " + heading.grouped +
            " (each \"Line:\" below is of that file; the line after it names the source and"
            " its own line)\n";
  }
  text += "Output (not written): " + heading.output + "\n";
  // The log joins texts of both encodings: the language files are Windows-1252, paths
  // and sources may be UTF-8 or Windows-1252.
  const std::string heading_text = kovo::MixedToUtf8(text);
  std::string error_text;
  for (const std::string& line : errors) error_text += line + "\n";
  error_text = kovo::MixedToUtf8(error_text);
  const kovo::FileOutcome written = kovo::replace_file(log_path, heading_text + error_text);
  std::fprintf(stderr, "kovo_compiler: compilation of %s failed\n", heading.source.c_str());
  std::fwrite(error_text.data(), 1, error_text.size(), stderr);
  if (!written.ok) std::fprintf(stderr, "kovo_compiler: %s\n", written.message.c_str());
  return 1;
}

// The sources named by a list file, one path per line; relative paths are taken from the
// list's folder and "\" separates folders as "/" does. An empty line keeps its place.
std::vector<std::string> read_source_list(const std::string& list_path, std::string* error) {
  const std::string text = kovo::read_source_file(list_path, error);
  std::vector<std::string> sources;
  if (!error->empty()) return sources;
  const fs::path base = fs::path(list_path).parent_path();
  for (std::string_view entry : kovo::SplitLines(text)) {
    std::string line(entry);
    if (!line.empty()) {
      fs::path p(native_path(line));
      if (p.is_relative()) p = base / p;
      line = p.lexically_normal().string();
    }
    sources.push_back(std::move(line));
  }
  return sources;
}

}  // namespace

namespace {

int compile(const std::string& source, const std::string& output, const std::string& log_path) {
  Heading heading{source, output, {}};
  std::string compile_path = source;
  kovo::GroupedOrigins origins;
  if (is_list(source)) {
    std::string error;
    const std::vector<std::string> list = read_source_list(source, &error);
    if (!error.empty()) return fail(heading, log_path, {error});
    const fs::path out_folder = fs::path(output).parent_path();
    compile_path = (out_folder.empty() ? fs::path("Config_kovo.tmp")
                                       : out_folder / "Config_kovo.tmp").string();
    kovo::ScriptGrouper grouper;
    const kovo::FileOutcome grouped = grouper.group_script_files(list, compile_path, &origins);
    if (!grouped.ok) return fail(heading, log_path, {grouped.message});
    heading.grouped = compile_path;
  }

  const kovo::LanguageStrings lang = load_language(program_folder());
  auto tree = std::make_unique<kovo::ScriptTree>();
  kovo::VarNames names;
  kovo::ScriptCompiler compiler(*tree, names, lang);
  if (!heading.grouped.empty())
    compiler.set_line_origin([&origins, &lang](size_t line) { return origins.describe(line, &lang); });
  try {
    compiler.compile_script(compile_path);
  } catch (const std::runtime_error& e) {
    return fail(heading, log_path, {e.what()});
  }
  if (compiler.compile_failed())
    return fail(heading, log_path, error_lines(compiler.compile_log()));

  kovo::FileReplacer file(output);
  kovo::write_compiled_records(*tree, file);
  // The tree is freed while the file goes to disk: for a large script its nodes take
  // about as long to free as the flush takes, and nothing needs them any more.
  std::jthread free_tree([doomed = std::move(tree)]() mutable { doomed.reset(); });
  const kovo::FileOutcome written = file.commit();
  free_tree.join();
  if (!written.ok) return fail(heading, log_path, {written.message});

  if (::unlink(log_path.c_str()) != 0 && errno != ENOENT) {
    // A log left behind would read as a failed compile.
    std::fprintf(stderr, "kovo_compiler: cannot remove the old log %s: %s\n", log_path.c_str(),
                 std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr,
                 "kovo_compiler: expected 4 arguments, got %d\n"
                 "usage: kovo_compiler None <source .txt or .lst> <output .vxs> <log file>\n",
                 argc - 1);
    return 2;
  }
  const std::string source = native_path(argv[2]);
  const std::string output = native_path(argv[3]);
  const std::string log_path = native_path(argv[4]);
  // Stopped by the server (or by hand): the half-written output goes with the compiler.
  kovo::RemoveTemporaryFilesOnSignals();
  try {
    return compile(source, output, log_path);
  } catch (const std::exception& e) {
    // Out of memory or anything else unforeseen: still a log, so the server sees a
    // failed compile rather than a compiler that vanished.
    return fail({source, output, {}}, log_path,
                {std::string("kovo_compiler: ") + e.what()});
  }
}
