#pragma once
// One monitor per user: a lock file and a local socket in the user's runtime folder. A
// second copy finds the lock taken, asks the first through the socket to show itself,
// and ends.
#include <QLocalServer>
#include <QLockFile>
#include <QString>

#include <functional>
#include <memory>

namespace kovo::monitor {

class SingleInstance {
 public:
  // `folder`: where the lock and the socket live (the user's runtime folder).
  explicit SingleInstance(const QString& folder);
  ~SingleInstance();

  // True for the first copy, which then listens for later ones. False when another copy
  // holds the lock; that copy has been asked to show itself.
  bool acquire();
  // Runs in the first copy each time a later copy starts.
  void set_show_request(std::function<void()> f) { show_request_ = std::move(f); }

  // The user's runtime folder ($XDG_RUNTIME_DIR, else Qt's fallback).
  static QString RuntimeFolder();

 private:
  QString socket_path_;
  QLockFile lock_;
  std::unique_ptr<QLocalServer> server_;
  std::function<void()> show_request_;
};

}  // namespace kovo::monitor
