#pragma once
// A KOVP server on this process's main thread (which must own the QCoreApplication),
// for load runs without the kovo program: Run() serves until `work` returns on its own
// thread.
#include <QCoreApplication>
#include <QMetaObject>

#include <functional>
#include <thread>

#include "kovp_server.h"
#include "script_engine.h"

namespace kovo::bench {

class InProcessServer {
 public:
  InProcessServer() : server_(engine_, {}) {
    KovpServerConfig config;
    config.local_ip = false;
    config.kovp_ip = "127.0.0.1";
    config.port = 0;
    ok_ = !server_.Open(config).has_value();
    server_.StartQueue();
  }
  bool ok() const { return ok_; }
  uint16_t port() const { return server_.port(); }
  ScriptEngine& engine() { return engine_; }
  KovpServer& server() { return server_; }

  // Serves on the calling (main) thread while `work` runs on another.
  void Run(const std::function<void()>& work) {
    std::thread t([&] {
      work();
      QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); },
                                Qt::QueuedConnection);
    });
    QCoreApplication::exec();
    t.join();
  }

 private:
  ScriptEngine engine_;
  KovpServer server_;
  bool ok_ = false;
};

}  // namespace kovo::bench
