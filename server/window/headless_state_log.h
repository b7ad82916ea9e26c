#pragma once
// A server without a window tells in its log what the lamps and labels would show:
// one line per part whenever that part's state changes.
#include <map>
#include <string>
#include <vector>

#include "status_lamps.h"

namespace kovo {

class HeadlessStateLog {
 public:
  // The lines of the parts that changed since the last call, in a fixed order. Nothing
  // before the runtime first started (its state is not known yet).
  std::vector<std::string> Update(const StatusSnapshot& s);

 private:
  std::map<std::string, std::string> last_;
};

}  // namespace kovo
