#include "single_instance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace kovo::monitor {

SingleInstance::SingleInstance(const QString& folder)
    : socket_path_(QDir(folder).filePath("kovomonitor.socket")),
      lock_(QDir(folder).filePath("kovomonitor.lock")) {
  // A live copy keeps its lock however long it runs; only a dead one's lock is stale.
  lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
  if (lock_.isLocked()) lock_.unlock();
}

QString SingleInstance::RuntimeFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

bool SingleInstance::acquire() {
  if (!lock_.tryLock(0)) {
    if (lock_.error() == QLockFile::LockFailedError) {
      QLocalSocket wake;
      wake.connectToServer(socket_path_);
      if (wake.waitForConnected(2000)) {
        wake.write("show\n");
        wake.waitForBytesWritten(2000);
        wake.disconnectFromServer();
      }
      return false;
    }
    // No lock can be made here (a missing or read-only folder): run without the guard.
    return true;
  }
  server_ = std::make_unique<QLocalServer>();
  // A socket left by a copy that died is ours to replace now that we hold the lock.
  QLocalServer::removeServer(socket_path_);
  server_->listen(socket_path_);
  QObject::connect(server_.get(), &QLocalServer::newConnection, [this] {
    while (QLocalSocket* s = server_->nextPendingConnection()) {
      QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      if (show_request_) show_request_();
    }
  });
  return true;
}

}  // namespace kovo::monitor
