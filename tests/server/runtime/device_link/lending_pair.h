#pragma once
// A slave and its master on loopback, as the lending tests start them: the slave lends the
// node of a played CAN gateway (card 5012), the master takes it as virtual card 6012 and
// its script uses it as card IDX 3 (switch input 1, lamp output 3).
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kovo_process.h"
#include "temp_folder.h"

namespace kovo::test {

inline const std::string kLendingCommonSettings =
    "LOCAL_IP=NO\nKOVP_IP=127.0.0.1\nKOVPCLIENT0_DISABLE=YES\nKOVPCLIENT1_DISABLE=YES\n"
    "FSUIPCDISABLE=YES\nMONITOR_TIME=1\n";

// A kovo started in `dir` (its own program folder) with these settings, and `env` added
// to its environment.
inline std::unique_ptr<KovoProcess> StartLendingServer(
    TempFolder& dir, const std::string& settings,
    std::vector<std::pair<std::string, std::string>> env = {}) {
  const std::string ini = dir.write("kovo.ini", kLendingCommonSettings + settings);
  return std::make_unique<KovoProcess>(std::vector<std::string>{ini}, std::move(env),
                                       own_program_folder(dir) + "/kovo");
}

// The keys that make a server the slave of the master on 127.0.0.1:master_port.
inline std::string SlaveKeys(uint16_t master_port) {
  return "VDEVICES_SLAVE=YES\nVDEVICES_HOST=127.0.0.1\nVDEVICES_PORT=" +
         std::to_string(master_port) + "\n";
}

// The slave's settings before its gateway's.
inline std::string SlaveSettings(uint16_t slave_port, uint16_t master_port) {
  return "KOVP_PORT=" + std::to_string(slave_port) + "\n" + SlaveKeys(master_port);
}

// The master's script, which uses the lent node.
inline const std::string kMasterScript =
    "Var 0001, Name SW, Link VARDO_SW, Device 3, Input 1\n"
    "Var 0002, Name LAMP, Link VARDO_OUT, Device 3, Output 3\n";

// Writes the master's script; CONFIG_FILE=cockpit.txt loads it.
inline void WriteMasterScript(TempFolder& dir) { dir.write("cockpit.txt", kMasterScript); }

}  // namespace kovo::test
