/*
 * Keeps at most one Qt translator installed, held in a function-local static that the one public
 * function fills or empties.
 */
#include "platform/toolkit_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace platform {
namespace {
// The installed translator, kept for the life of the program once made.
std::unique_ptr<QTranslator> &installed() {
  static std::unique_ptr<QTranslator> translator;
  return translator;
}
} // namespace

bool use_toolkit_language(bool korean) {
  std::unique_ptr<QTranslator> &translator = installed();
  if (!korean) {
    // Taken out of the application first, while the object still exists.
    if (translator) QCoreApplication::removeTranslator(translator.get());
    translator.reset();
    return true;
  }
  if (translator) return true;
  auto fresh = std::make_unique<QTranslator>();
  // A failed load drops `fresh` and leaves the holder empty, so a later call tries again.
  if (!fresh->load(QLocale(QLocale::Korean, QLocale::SouthKorea), "qtbase", "_",
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return false;
  QCoreApplication::installTranslator(fresh.get());
  translator = std::move(fresh);
  return true;
}

} // namespace platform
