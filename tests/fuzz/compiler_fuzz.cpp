// Any bytes as a script source, compiled; what compiles is written and read back.
#include <cstdint>
#include <string_view>

#include "compiled_file.h"
#include "compiler.h"
#include "language.h"
#include "script_tree.h"
#include "text_forms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const kovo::LanguageStrings lang;
  kovo::ScriptTree tree;
  kovo::VarNames names;
  kovo::ScriptCompiler compiler(tree, names, lang);
  compiler.compile_text(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.txt");
  const std::vector<uint8_t> bytes = kovo::compiled_script_bytes(tree);
  kovo::parse_compiled_script(bytes);
  return 0;
}
