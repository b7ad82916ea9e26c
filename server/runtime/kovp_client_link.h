#pragma once
// The server as a KOVP client of up to two remote KOVP servers (link 0 and link 1).
// Variables with the KOVP link code stand for variables of the remote server: on
// connecting the link registers their remote numbers and sends their initial values;
// the remote server's value lines are assigned to the first local variable of each
// remote number; local changes go out through Send (the engine's kovp_send).
//
// Everything runs on the main thread with a non-blocking socket.
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "script_engine.h"

class QTcpSocket;
class QTimer;

namespace kovo {

struct KovpClientConfig {
  bool disabled = false;          // KOVPCLIENTn_DISABLE is YES, or slave mode
  std::string host = "localhost";
  uint16_t port = 8092;
};

class KovpClientLink : public QObject {
 public:
  struct Hooks {
    std::function<void(const std::string&)> log;  // "KOVP client #n Connected"
    std::function<void()> changed;                 // the status text changed
    std::function<void()> connected;               // the link came up
  };

  KovpClientLink(int index, ScriptEngine& engine, Hooks hooks);
  ~KovpClientLink() override;
  KovpClientLink(const KovpClientLink&) = delete;
  KovpClientLink& operator=(const KovpClientLink&) = delete;

  // From the settings (every start): host, port, disabled; the status text becomes
  // "Disabled" or "Active - Not connected". Reconnection is wanted unless disabled.
  void Configure(const KovpClientConfig& config);

  // One reconnection step (the housekeeping timer, once a second while wanted).
  void ReconnectStep();
  // Reload and shutdown: "Qor.Fin:" (no line end) on a connected link, then close.
  void CloseWithFin();

  // Is the link's socket connected (kovp_link_open)?
  bool open() const;
  // "Qor.Resp:<remote>=<value>:" for a local change.
  void Send(int32_t remote, int32_t value);

  // The loader replaced the variable lists: rebuild the remote-number index on next use.
  void ForgetIndex() { index_valid_ = false; }

  int index() const { return index_; }
  bool disabled() const { return config_.disabled; }
  bool connecting() const { return connecting_; }
  bool reconnect_wanted() const { return reconnect_wanted_; }
  const std::string& status_text() const { return status_; }
  const KovpClientConfig& config() const { return config_; }

  // Data handling, public for tests: the link's pending text grows by `data` (blanks
  // dropped) and every complete line (ended by CR LF) is handled.
  void ReceiveText(std::string_view data);

 private:
  void OnConnected();
  void OnLost();
  void OnError();
  void Read();
  void HandleLine(std::string_view line);
  void ApplyClientValues(std::string_view payload);
  TVariable* FindRemoteVariable(int32_t remote);
  void Write(const std::string& text);
  void set_status(const std::string& text);

  int index_;
  ScriptEngine& engine_;
  Hooks hooks_;
  KovpClientConfig config_;
  std::unique_ptr<QTcpSocket> socket_;
  bool connecting_ = false;
  bool reconnect_wanted_ = false;
  bool up_ = false;  // connected since the last attempt
  std::string status_;
  std::string pending_;  // LinkPending
  std::unordered_map<int32_t, int32_t> remote_index_;  // remote number -> local variable
  bool index_valid_ = false;
  // The list the index was built from, so that a replaced list forces a rebuild.
  const TVariable* const* index_list_ = nullptr;
  size_t index_size_ = 0;
};

// Both links with the one-shot re-notification that follows a link coming up.
class KovpClientLinks {
 public:
  KovpClientLinks(ScriptEngine& engine, KovpClientLink::Hooks hooks);
  ~KovpClientLinks();

  KovpClientLink& link(int i) { return *links_[i == 0 ? 0 : 1]; }
  // KOVPINI_DELAY in ms; 0 switches the re-notification off.
  void set_renotify_delay(int32_t ms) { delay_ms_ = ms; }
  // Reload: no re-notification is pending any more.
  void StopRenotify();
  bool renotify_pending() const;

 private:
  std::unique_ptr<KovpClientLink> links_[2];
  std::unique_ptr<QTimer> renotify_;
  ScriptEngine& engine_;
  int32_t delay_ms_ = 0;
};

// Every variable of the loaded script, in script order, loses its last notified
// value and gets its start value again (the initial value for plain, simulator-out and
// KOVP variables, the current value for switches and analog inputs), so that remote
// servers and KOVP subscribers hear every value again. A script error stops only the
// variable that raised it.
void RenotifyScriptValues(ScriptEngine& engine);

// The registration line and the initial-values line a link sends on connecting.
// Variables whose remote number does not read as an integer are left out.
std::string RegistrationLine(const std::vector<TVariable*>& list);
std::string InitialValuesLine(const std::vector<TVariable*>& list);

}  // namespace kovo
