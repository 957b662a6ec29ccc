#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTranslator>

namespace tessaro {

// The language whose catalogue serves uiLanguages (the user's languages, most
// wanted first, as QLocale::uiLanguages gives them): the first one that is
// English, the language the texts are written in, or that available has a
// catalogue for. An empty text means the texts as written.
[[nodiscard]] QString ChooseCatalogueLanguage(const QStringList& uiLanguages, const QStringList& available);

// The languages the program carries a catalogue for ("cs", "de", ...).
[[nodiscard]] QStringList CatalogueLanguages();

// The program's catalogue for the user's language and Qt's own (qtbase), so
// that Qt's standard buttons and context menus speak the same language.
// Loaded before the application object exists, so that the first messages of
// the start are translated too.
class TTranslations {
public:
    explicit TTranslations(const QStringList& uiLanguages = QLocale::system().uiLanguages());
    TTranslations(const TTranslations&) = delete;
    TTranslations& operator=(const TTranslations&) = delete;

    // The chosen language, or an empty text for the texts as written.
    [[nodiscard]] const QString& Language() const { return Language_; }
    // Whether Qt's catalogue for it was found (qt6-translations-l10n).
    [[nodiscard]] bool HasQtCatalogue() const { return QtLoaded_; }

    // text of context in the chosen language; usable before Install.
    [[nodiscard]] QString Translate(const char* context, const char* text) const;

    // Hands both catalogues to the application object, so that tr() and Qt's
    // own texts follow them. They stay in use until this object goes.
    void Install();

private:
    QString Language_;
    QTranslator Program_;
    QTranslator Qt_;
    bool ProgramLoaded_ = false;
    bool QtLoaded_ = false;
};

} // namespace tessaro
