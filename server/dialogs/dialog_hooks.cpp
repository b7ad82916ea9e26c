#include "dialog_hooks.h"

#include "config_devices_window.h"
#include "dialog_guard.h"
#include "multiple_scripts_window.h"
#include "server_runtime.h"
#include "setup_window.h"

namespace kovo {

std::function<bool(const std::string&)> SetupDialogHook(ServerRuntime& runtime,
                                                        UserDialogs& dialogs,
                                                        DialogParent parent,
                                                        DocumentOpener* documents) {
  return [&runtime, &dialogs, parent, documents](const std::string& settings_path) {
    bool saved = false;
    GuardedSlot(dialogs, [&] {
      saved = RunSetupDialog(parent ? parent() : nullptr, settings_path,
                             runtime.settings().settings, dialogs, documents);
    });
    return saved;
  };
}

std::function<void(std::vector<ConnectedCard>)> ConfigDevicesDialogHook(ServerRuntime& runtime,
                                                                       UserDialogs& dialogs,
                                                                       DialogParent parent) {
  return [&runtime, &dialogs, parent](std::vector<ConnectedCard> cards) {
    GuardedSlot(dialogs, [&] {
      RunConfigDevicesDialog(parent ? parent() : nullptr, runtime.settings().settings_path_used,
                             runtime.script_path(), runtime.engine().tree(), std::move(cards),
                             dialogs);
    });
  };
}

std::function<void()> MultipleScriptsDialogHook(ServerRuntime& runtime, UserDialogs& dialogs,
                                                DialogParent parent) {
  return [&runtime, &dialogs, parent] {
    GuardedSlot(dialogs, [&] {
      RunMultipleScriptsDialog(parent ? parent() : nullptr, runtime.settings().settings_path_used,
                               dialogs);
    });
  };
}

}  // namespace kovo
