// Any bytes as a field dump, imported into a tree.
#include <cstdint>
#include <string_view>

#include "field_dump.h"
#include "script_tree.h"
#include "text_forms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kovo::ScriptTree tree;
  kovo::VarNames names;
  kovo::import_field_dump_text(std::string_view(reinterpret_cast<const char*>(data), size), tree,
                               names);
  return 0;
}
