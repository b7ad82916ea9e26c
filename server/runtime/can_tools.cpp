#include "can_tools.h"

#include <sstream>

#include "card_runtime.h"

namespace kovo {

namespace {
constexpr int kWatchMs = 1000;
}

CanTools::CanTools(CardRuntime& cards, const Launcher& launcher, LogFn log)
    : cards_(cards), launcher_(launcher), log_(std::move(log)) {
  cards_.set_can_lent([this] { return !handles_.empty(); });
}

CanTools::~CanTools() {
  cards_.set_can_lent(nullptr);
  // The tools outlive the server; only their handles are closed.
}

std::vector<std::string> CanTools::ToolArguments() const {
  std::string line;
  for (const std::string& t : cards_.can_setting_texts()) line += t + " ";
  std::istringstream in(line);
  std::vector<std::string> args;
  for (std::string word; in >> word;) args.push_back(word);
  return args;
}

void CanTools::LaunchCanTool(const std::string& program, const std::string& caption) {
  if (log_) log_("Launch " + caption);
  const std::vector<std::string> args = ToolArguments();
  cards_.release_can(false);
  std::optional<ProcessHandle> handle = launcher_.LaunchProgram(program, args);
  if (handle) {
    if (log_)
      log_("CANBus disabled while " + caption + " is open (enabled again when it is closed)");
    handles_.push_back(std::move(*handle));
    if (!watch_) {
      watch_ = std::make_unique<QTimer>();
      watch_->setInterval(kWatchMs);
      QObject::connect(watch_.get(), &QTimer::timeout, watch_.get(), [this] { WatchTools(); });
    }
    watch_->start();
    return;
  }
  // The launcher has logged why; other tools still running keep the link.
  if (handles_.empty()) EnableCanLink();
}

std::string CanTools::ReleaseForGatewayPage() {
  const auto& texts = cards_.can_setting_texts();
  const std::string host = texts.empty() ? std::string() : texts[0];
  if (host.empty()) {
    if (log_) log_("CANBus Cfg.: no CAN host is set (\"CANBus Host:\" in Setup)");
    return {};
  }
  cards_.release_can(true);
  if (log_) log_("Launch CANBus Configurator site");
  return "http://" + host;
}

void CanTools::EnableCanLink() {
  std::string error;
  switch (cards_.take_back_can(&error)) {
    case CardRuntime::CanReturn::Nothing:
      return;
    case CardRuntime::CanReturn::Opened:
      if (log_) log_("CANBus tool closed: CANBus enabled again");
      return;
    case CardRuntime::CanReturn::PortInUse:
      if (log_)
        log_("CANBus: UDP port " + cards_.can_config().local_port_text + " still in use (" +
             error + "). Press Reload.");
      return;
  }
}

void CanTools::WatchTools() {
  for (size_t i = handles_.size(); i-- > 0;)
    if (!handles_[i].running()) handles_.erase(handles_.begin() + std::ptrdiff_t(i));
  if (!handles_.empty()) return;
  if (watch_) watch_->stop();
  EnableCanLink();
}

}  // namespace kovo
