#pragma once
// What a save may do with a path the user chose: write a new file, replace an old text or
// data file after asking, or keep whatever else is there. A program beside the scripts
// (the server itself is named like the listing's default) must never be replaced by a
// file that happens to take its name.
#include <string>

namespace kovo {

enum class SaveTarget {
  New,          // nothing there (a dangling link counts as nothing)
  Replaceable,  // a regular file that nobody may run: replaced only after a Yes
  Kept,         // a program, a folder, a device, a pipe, or what cannot be examined
};

SaveTarget save_target(const std::string& path);

}  // namespace kovo
