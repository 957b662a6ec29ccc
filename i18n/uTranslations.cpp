/*
 * Picks one language from the user's list, then loads the program's catalogue and Qt's for it. The
 * constructor chooses and loads, Translate reads the program's catalogue directly, and Install
 * hands over whatever was loaded. With an empty language nothing is loaded and both flags stay
 * false.
 */
#include "uTranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>

// Resources of a static library are registered by hand, outside any namespace.
static void InitCatalogueResources()
{
    Q_INIT_RESOURCE(tessaro_catalogues);
}

namespace tessaro {

namespace {

constexpr const char* kCatalogueFolder = ":/i18n";

// "cs" of "cs-CZ", "cs_CZ.UTF-8" or "cs".
QString LanguageOf(const QString& uiLanguage)
{
    qsizetype end = 0;
    while (end < uiLanguage.size() && uiLanguage[end].isLetter()) {
        ++end;
    }
    return uiLanguage.left(end).toLower();
}

} // namespace

QString ChooseCatalogueLanguage(const QStringList& uiLanguages, const QStringList& available)
{
    // The user's order decides: for "fr", "en", "cs" with only "cs" available, "fr" is passed over
    // and "en" ends the search.
    for (const QString& uiLanguage : uiLanguages) {
        const QString language = LanguageOf(uiLanguage);
        // English, or the C locale's "C" and "POSIX": the texts as written.
        if (language == QLatin1String("en") || language == QLatin1String("c") || language == QLatin1String("posix")) {
            return {};
        }
        if (available.contains(language)) {
            return language;
        }
    }
    return {};
}

QStringList CatalogueLanguages()
{
    // Must come before the folder is listed, which would otherwise look empty.
    InitCatalogueResources();
    QStringList languages;
    const QStringList files = QDir(QString::fromLatin1(kCatalogueFolder))
                                  .entryList({QStringLiteral("tessaro_*.qm")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        // "tessaro_cs.qm" has 13 characters; without the 8 in front and the 3 of ".qm", "cs" is
        // left.
        languages.push_back(file.mid(8, file.size() - 8 - 3)); // tessaro_<language>.qm
    }
    return languages;
}

TTranslations::TTranslations(const QStringList& uiLanguages)
    : Language_(ChooseCatalogueLanguage(uiLanguages, CatalogueLanguages()))
{
    if (Language_.isEmpty()) {
        return;
    }
    ProgramLoaded_ = Program_.load(QStringLiteral("tessaro_") + Language_, QString::fromLatin1(kCatalogueFolder));
    // This one comes from the Qt installation, not the resources, so either catalogue can load
    // without the other.
    QtLoaded_ = Qt_.load(QStringLiteral("qtbase_") + Language_, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

QString TTranslations::Translate(const char* context, const char* text) const
{
    QString translated;
    if (ProgramLoaded_) {
        translated = Program_.translate(context, text);
    }
    // QTranslator gives an empty text for a source it does not know, so empty means untranslated.
    return translated.isEmpty() ? QString::fromUtf8(text) : translated;
}

void TTranslations::Install()
{
    // Qt asks the translator installed last first, so the program's catalogue goes second to take
    // precedence over Qt's.
    if (QtLoaded_) {
        QCoreApplication::installTranslator(&Qt_);
    }
    if (ProgramLoaded_) {
        QCoreApplication::installTranslator(&Program_);
    }
}

} // namespace tessaro
