#pragma once
// A KOVP connection as the engine sees it: an outgoing text buffer that value
// notifications are appended to. The KOVP server's connection context derives from it.
#include <string>

namespace kovo {

class KovpSubscriber {
 public:
  virtual ~KovpSubscriber() = default;
  // Text waiting to be sent by the connection's thread. Guarded by the engine's
  // context lock (ScriptEngine::context_lock()).
  std::string Salida;
};

}  // namespace kovo
