#pragma once
// Finding a file whose name the settings reader upper-cased: Linux names are case
// sensitive, the settings file's names are not.
#include <filesystem>
#include <string>

namespace kovo {

// `path` itself when it exists; otherwise the path whose every missing component is
// replaced by the entry of its folder that matches it without regard to letter case
// (a..z against A..Z); `path` unchanged when some component has no match.
std::string ResolveFileNoCase(const std::string& path);

// The path made absolute against the working folder, without raising: a working folder
// that cannot be read leaves the path as it is.
std::filesystem::path absolute_path(const std::filesystem::path& path);

}  // namespace kovo
