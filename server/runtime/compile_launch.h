#pragma once
// Compiling a script source (.txt, or a .lst list of sources) with kovo_compiler before
// loading it.
#include <functional>
#include <string>

namespace kovo {

class UserDialogs;

// True when the path's extension is .TXT or .LST in any case.
bool IsScriptSource(const std::string& path);

// CompileScriptSource: runs `program_folder`/kovo_compiler with the arguments None,
// source, output (the source with extension .vxs) and `program_folder`/kovo.log, waits
// for it and logs its errors. On success `script_path` becomes the output and the
// result is true. A compiler that cannot be started, crashes, or ends with a non-zero
// exit code is a failed compile, as is a log file left behind.
bool CompileScriptSource(std::string& script_path, const std::string& program_folder,
                         const std::function<void(const std::string&)>& log,
                         UserDialogs& dialogs);

}  // namespace kovo
