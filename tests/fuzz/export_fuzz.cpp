// Any bytes as an enciphered export, read under the key base of the seed files.
#include <cstdint>
#include <span>

#include "enciphered_export.h"
#include "script_tree.h"
#include "text_forms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kovo::ScriptFileContents contents =
      kovo::parse_encoded_export(std::span<const uint8_t>(data, size), 12345);
  kovo::ScriptTree tree;
  kovo::VarNames names;
  kovo::build_tree_from_records(contents.records, tree, names);
  return 0;
}
