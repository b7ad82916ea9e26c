// Any bytes as a compiled script file: the reader, the tree built from what it kept, the
// writer of that tree, and the version-3 converter.
#include <cstdint>
#include <span>

#include "compiled_file.h"
#include "script_tree.h"
#include "text_forms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const kovo::ScriptFileContents contents = kovo::parse_compiled_script(bytes);
  kovo::ScriptTree tree;
  kovo::VarNames names;
  kovo::build_tree_from_records(contents.records, tree, names);
  kovo::compiled_script_bytes(tree);
  std::string error;
  kovo::convert_version3_bytes(bytes, &error);
  return 0;
}
