#include "qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace kovo {

QtTranslations::~QtTranslations() {
  if (installed_) QCoreApplication::removeTranslator(&translator_);
}

bool QtTranslations::set_spanish(bool spanish) {
  if (spanish == installed_) return true;
  if (!spanish) {
    QCoreApplication::removeTranslator(&translator_);
    installed_ = false;
    return true;
  }
  if (!translator_.load(QStringLiteral("qtbase_es"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return false;
  installed_ = QCoreApplication::installTranslator(&translator_);
  return installed_;
}

}  // namespace kovo
