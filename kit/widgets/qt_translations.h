#pragma once
// Qt's own texts (the standard buttons Yes, No, Cancel; the file dialogs) in the chosen
// language. Our captions come from the language files; these come from Qt's catalogues
// (Debian's qt6-translations-l10n). A missing catalogue leaves Qt's English.
#include <QTranslator>

namespace kovo {

class QtTranslations {
 public:
  QtTranslations() = default;
  ~QtTranslations();
  QtTranslations(const QtTranslations&) = delete;
  QtTranslations& operator=(const QtTranslations&) = delete;

  // Spanish on or off for every window made from now on; true when Qt's own texts are
  // now in the asked language.
  bool set_spanish(bool spanish);

 private:
  QTranslator translator_;
  bool installed_ = false;
};

}  // namespace kovo
