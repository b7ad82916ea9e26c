#include "desktop.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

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
