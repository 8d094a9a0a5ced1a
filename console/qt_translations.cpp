#include "console/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace velmora::console {

namespace {

// The file dialog's "Folder", "Drive" and "Unknown" in its type column: Qt 6 asks for them
// under the icon provider's name, but the Russian catalogue Debian ships for Qt 6.4 still
// holds them under the dialog's, where Qt 5 asked. Asked again there; anything else is left to
// the other translators.
class FileTypeNames : public QTranslator {
 public:
  FileTypeNames(const QTranslator& catalogue, QObject* parent) : QTranslator(parent), catalogue_(catalogue) {}

  bool isEmpty() const override { return false; }

  QString translate(const char* context, const char* sourceText, const char* disambiguation,
                    int n) const override {
    if (qstrcmp(context, "QAbstractFileIconProvider") != 0) return {};
    return catalogue_.translate("QFileDialog", sourceText, disambiguation, n);
  }

 private:
  const QTranslator& catalogue_;
};

}  // namespace

bool InstallQtRussianTranslations(QCoreApplication& app) {
  auto* translator = new QTranslator(&app);
  // "qtbase_ru" covers the widgets and dialogs the console uses.
  if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                        QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  if (!QCoreApplication::installTranslator(translator)) return false;
  // Installed after the catalogue, so it is asked first; it answers only for its one context.
  QCoreApplication::installTranslator(new FileTypeNames(*translator, translator));
  return true;
}

}  // namespace velmora::console
