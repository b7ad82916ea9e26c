#include "desktop.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <memory>
#include <vector>

namespace kovo {
namespace {

QString local_path(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace

bool QtDesktop::open_document(const std::string& path) {
  const QFileInfo info(local_path(path));
  if (path.empty() || !info.exists()) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

bool QtDesktop::open_document_watched(const std::string& path, std::function<void()> gave_up) {
  const QFileInfo info(local_path(path));
  if (path.empty() || !info.exists()) return false;
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  // Without xdg-open Qt knows at once whether it found a launcher.
  if (opener.isEmpty() || !QCoreApplication::instance())
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
  // xdg-open says only by its exit code that nothing opens the type (its words go to
  // standard error). It may run the application in the foreground: it is left running
  // and its end is watched. When this program quits first it is let go, never killed,
  // so that the editor and what the user typed in it live on.
  auto process = std::make_unique<QProcess>();
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  process->setStandardInputFile(QProcess::nullDevice());
  QProcess* watched = process.get();
  QObject::connect(watched, &QProcess::finished, watched,
                   [watched, gave_up](int code, QProcess::ExitStatus status) {
                     // While the program closes down, nobody is left to tell.
                     if (QCoreApplication::closingDown()) return;
                     watched->deleteLater();
                     if (!gave_up) return;
                     if (status == QProcess::NormalExit && code == 0) return;
                     try {
                       gave_up();
                     } catch (...) {
                       // A slot lets nothing escape; the report itself failed.
                     }
                   });
  process->start(opener, {info.absoluteFilePath()});
  if (!process->waitForStarted()) return false;
  // The application owns it from here until it ends (deleteLater above); at quit it is
  // let go, since deleting a running QProcess kills it.
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, watched,
                   [watched] {
                     if (watched->state() == QProcess::NotRunning) return;
                     static auto* let_go = new std::vector<QProcess*>;  // reachable, never freed
                     watched->setParent(nullptr);
                     let_go->push_back(watched);
                   });
  process.release()->setParent(QCoreApplication::instance());
  return true;
}

bool QtDesktop::open_folder(const std::string& path) {
  const QFileInfo info(local_path(path));
  if (path.empty() || !info.isDir()) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

bool QtDesktop::open_web_address(const std::string& address) {
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  if (!url.isValid() || url.isRelative()) return false;
  return QDesktopServices::openUrl(url);
}

}  // namespace kovo
