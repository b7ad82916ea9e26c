#pragma once
// A script source compiled in-process into a compiled script file, as the configurator
// would write it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "compiled_file.h"
#include "compiler.h"
#include "language.h"
#include "script_tree.h"
#include "text_forms.h"

namespace kovo::test {

inline bool compile_to_vxs(std::string_view source, const std::string& path) {
  LanguageStrings lang;
  ScriptTree tree;
  VarNames names;
  ScriptCompiler compiler(tree, names, lang);
  compiler.compile_text(source, "cards.txt");
  if (compiler.compile_failed()) {
    ADD_FAILURE() << ::testing::PrintToString(compiler.compile_log());
    return false;
  }
  const std::vector<uint8_t> bytes = compiled_script_bytes(tree);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

}  // namespace kovo::test
