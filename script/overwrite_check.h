#pragma once
// What a save may do with a path the user chose: write a new file, replace an old text or
// data file after asking, or keep whatever else is there. A program beside the scripts
// (the server itself is named like the listing's default) must never be replaced by a
// file that happens to take its name.
#include <string>

namespace kovo {

enum class SaveTarget {
  New,          // nothing there (a link that may be followed to nothing counts as nothing)
  Replaceable,  // a regular file that is no program: replaced only after a Yes
  Kept,         // a program (an execute bit and content starting "\x7fELF" or "#!"), a
                // folder, a device, a pipe, a link that is not followed (see
                // MayFollowLink), or what cannot be examined
};

SaveTarget save_target(const std::string& path);

}  // namespace kovo
