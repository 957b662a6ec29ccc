#include "uStartOptions.h"
#include "uTranslations.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

#include <string>

namespace tessaro {
namespace {

// The first of the user's languages that is English or has a catalogue wins:
// someone who puts English before German gets English, not the German that
// Qt's own lookup would fall through to.
TEST(ChooseCatalogueLanguageTest, FirstLanguageWithACatalogueOrEnglish)
{
    const QStringList available{QStringLiteral("cs"), QStringLiteral("de")};
    struct TRow {
        QStringList UiLanguages;
        QString Chosen;
    };
    const TRow rows[] = {
        {{"cs-CZ", "cs"}, "cs"},
        {{"de-DE", "de-Latn-DE", "de"}, "de"},
        {{"de_AT.UTF-8"}, "de"},
        {{"CS"}, "cs"},
        {{"en-US", "en", "de"}, ""},
        {{"en-GB", "cs"}, ""},
        // A language without a catalogue is passed over for the next one.
        {{"pl-PL", "pl", "de-DE"}, "de"},
        {{"pl-PL", "fr"}, ""},
        {{"C"}, ""},
        {{"POSIX", "de"}, ""},
        {{}, ""},
        {{""}, ""},
        // "cz" is a country, not a language: no match by prefix.
        {{"cz", "de"}, "de"},
    };
    for (const TRow& row : rows) {
        EXPECT_EQ(ChooseCatalogueLanguage(row.UiLanguages, available), row.Chosen)
            << row.UiLanguages.join(QLatin1Char(',')).toStdString();
    }
}

TEST(TranslationsTest, TheProgramCarriesCzechAndGerman)
{
    EXPECT_EQ(CatalogueLanguages(), (QStringList{QStringLiteral("cs"), QStringLiteral("de")}));
}

// With no catalogue the texts are the ones written in the sources, byte for
// byte; with one, they come from it, before the application object is even
// asked.
TEST(TranslationsTest, TranslateGivesTheCataloguesTextOrTheSource)
{
    const char* source = "Scan";
    struct TRow {
        QStringList UiLanguages;
        QString Language;
        QString Scan;
    };
    const TRow rows[] = {
        {{"en-US"}, "", "Scan"},
        {{"C"}, "", "Scan"},
        {{"cs-CZ"}, "cs", "Vyhledat"},
        {{"de-DE"}, "de", "Suchen"},
    };
    for (const TRow& row : rows) {
        const TTranslations translations(row.UiLanguages);
        EXPECT_EQ(translations.Language(), row.Language);
        EXPECT_EQ(translations.Translate("tessaro::TfrmMain", source), row.Scan);
        // A text the catalogue does not have stays as written.
        EXPECT_EQ(translations.Translate("tessaro::TfrmMain", "Not a text of ours"),
                  QStringLiteral("Not a text of ours"));
    }
}

// Qt's own texts follow the window's language (its standard buttons, the
// edits' context menus), from Qt's catalogue that the distribution ships.
TEST(TranslationsTest, InstallBringsQtsOwnCatalogueToo)
{
    for (const char* language : {"cs", "de"}) {
        SCOPED_TRACE(language);
        TTranslations translations({QString::fromLatin1(language)});
        ASSERT_TRUE(translations.HasQtCatalogue()) << "is qt6-translations-l10n installed?";
        translations.Install();
        EXPECT_NE(QCoreApplication::translate("QLineEdit", "&Copy"), QStringLiteral("&Copy"));
        EXPECT_EQ(QCoreApplication::translate("tessaro::TfrmMain", "Scan"),
                  translations.Translate("tessaro::TfrmMain", "Scan"));
    }
    // Gone with the object that held them.
    EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Copy"), QStringLiteral("&Copy"));
    EXPECT_EQ(QCoreApplication::translate("tessaro::TfrmMain", "Scan"), QStringLiteral("Scan"));
}

// --help and --version are the program's; every other option is left for
// Qt, whose single-dash words must not be read as bundled letters.
TEST(StartOptionsTest, HelpAndVersionAmongQtsOptions)
{
    struct TRow {
        QStringList Arguments;
        bool Help;
        bool Version;
        QString Platform;
    };
    const TRow rows[] = {
        {{"tessaro"}, false, false, ""},
        {{"tessaro", "--help"}, true, false, ""},
        {{"tessaro", "-h"}, true, false, ""},
        {{"tessaro", "-help"}, true, false, ""},
        {{"tessaro", "--version"}, false, true, ""},
        {{"tessaro", "-platform", "offscreen", "--version"}, false, true, "offscreen"},
        {{"tessaro", "-style=fusion", "-reverse", "--help"}, true, false, ""},
        // Qt's own options alone: nothing for the program, the window starts.
        {{"tessaro", "-platform", "offscreen", "-reverse", "-qwindowgeometry", "100x100"}, false, false, "offscreen"},
        {{"tessaro", "--platform=wayland"}, false, false, "wayland"},
        {{"tessaro", "-visual", "32"}, false, false, ""},
        {{"tessaro", "--unknown"}, false, false, ""},
        {{"tessaro", "-hv"}, false, false, ""},
    };
    for (const TRow& row : rows) {
        const TStartOptions options = ParseStartOptions(row.Arguments);
        const std::string arguments = row.Arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(options.Help, row.Help) << arguments;
        EXPECT_EQ(options.Version, row.Version) << arguments;
        EXPECT_EQ(options.Platform, row.Platform) << arguments;
    }
}

} // namespace
} // namespace tessaro
