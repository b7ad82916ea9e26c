#include "overwrite_check.h"

#include "replace_file.h"

namespace kovo {

// Judged as the writer judges it, so that what a save offers to replace is what it may.
SaveTarget save_target(const std::string& path) {
  switch (check_replace_target(path).kind) {
    // A folder that is not there keeps nothing: the write itself then says why it fails.
    case ReplaceCheck::Nothing:
    case ReplaceCheck::NoFolder: return SaveTarget::New;
    case ReplaceCheck::File: return SaveTarget::Replaceable;
    case ReplaceCheck::Refused: break;
  }
  return SaveTarget::Kept;
}

}  // namespace kovo
