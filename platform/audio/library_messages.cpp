// The sound libraries' own messages. Without a sound card OpenAL Soft and the ALSA
// library it loads print their errors on standard error; the server says in one log
// line what failed, so theirs stay off the terminal unless the user asks for them.
#include <dlfcn.h>

#include <cstdlib>

#include "audio.h"

namespace kovo::audio {

namespace {

bool is_set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

// ALSA's error handler and its setter (alsa/error.h); the library is found at run time,
// as OpenAL Soft finds it, so no ALSA headers are needed to build.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err,
                                  const char* format, ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler);

void ignore_alsa_error(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void QuietLibraryMessages() {
  if (is_set("ALSOFT_LOGLEVEL") || is_set("ALSOFT_LOGFILE")) return;
  // OpenAL Soft reads its log level when it is first used, not when it is loaded.
  ::setenv("ALSOFT_LOGLEVEL", "0", 1);
  // Kept loaded (RTLD_NODELETE): OpenAL Soft's own load of it later gets this copy, with
  // the handler set.
  void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_NODELETE);
  if (alsa == nullptr) return;  // no ALSA: nothing of it can print
  if (auto set = reinterpret_cast<AlsaSetErrorHandler>(::dlsym(alsa, "snd_lib_error_set_handler")))
    set(&ignore_alsa_error);
  ::dlclose(alsa);
}

}  // namespace kovo::audio
