#pragma once
// The settings dialogs as the main window's hooks: each shows its dialog over the
// running server's settings file, script and loaded script. The reload that follows a
// dialog is the main window's (Setup only when saved; the others always).
#include <functional>
#include <string>
#include <vector>

#include "config_devices.h"

class QWidget;

namespace kovo {

class DocumentOpener;
class ServerRuntime;
class UserDialogs;

using DialogParent = std::function<QWidget*()>;

// Copies of the main window's device-link list: any entry with `name`, `transport`
// (Usb, Can, Virtual or another), `tipo`, `device`, `idx`, `ncards` and `analog`.
template <class Entry>
std::vector<ConnectedCard> ConnectedCardsOf(const std::vector<Entry>& list) {
  using Transport = decltype(Entry::transport);
  std::vector<ConnectedCard> out;
  out.reserve(list.size());
  for (const Entry& e : list) {
    ConnectedCard c;
    c.reach = e.transport == Transport::Usb       ? CardReach::Hid
              : e.transport == Transport::Can     ? CardReach::Can
              : e.transport == Transport::Virtual ? CardReach::Virtual
                                                  : CardReach::None;
    if (c.reach == CardReach::Hid) c.product = e.name;
    c.tipo = e.tipo;
    c.device = e.device;
    c.idx = e.idx;
    c.ncards = e.ncards;
    c.ana = e.analog;
    out.push_back(std::move(c));
  }
  return out;
}

// Setup on the given settings file; true when it was saved. F1 in it opens kovo's help
// page through `documents`, when given.
std::function<bool(const std::string& settings_path)> SetupDialogHook(
    ServerRuntime& runtime, UserDialogs& dialogs, DialogParent parent,
    DocumentOpener* documents = nullptr);
// Config Devices over copies of the connected cards.
std::function<void(std::vector<ConnectedCard> cards)> ConfigDevicesDialogHook(
    ServerRuntime& runtime, UserDialogs& dialogs, DialogParent parent);
// Multiple Scripts beside the settings file.
std::function<void()> MultipleScriptsDialogHook(ServerRuntime& runtime, UserDialogs& dialogs,
                                                DialogParent parent);

}  // namespace kovo
