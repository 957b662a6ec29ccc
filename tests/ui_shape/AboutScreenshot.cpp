// Grabs the About window as the main window shows it:
//   about_screenshot <file.png> [LANGUAGE]
// in English or in LANGUAGE (cs, de). With --compare first, file.png is the
// committed picture, which must show exactly what the window renders now.

#include "ScreenshotCompare.h"
#include "uTranslations.h"
#include "ufAbout.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QPixmap>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const bool compare = argc >= 2 && std::strcmp(argv[1], "--compare") == 0;
    if (compare) {
        --argc;
        ++argv;
    }
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s [--compare] <file.png> [language]\n", argv[0]);
        return 2;
    }
    tessaro::TTranslations translations({QString::fromLocal8Bit(argc == 3 ? argv[2] : "C")});
    translations.Install();
    QWidget owner;
    owner.setWindowTitle(QStringLiteral("Tessaro"));
    tessaro::TfAbout* about = tessaro::CreateAboutWindow(&owner, owner.windowTitle(), QString());
    // As the main window restyles it at start-up.
    QFont font = about->lProjectName->font();
    font.setPointSize(15);
    about->lProjectName->setFont(font);
    about->show();
    QApplication::processEvents();
    const QString file = QString::fromLocal8Bit(argv[1]);
    if (compare) {
        return tessaro::test::CompareWithCommitted(about->grab().toImage(), file,
                                                   QFileInfo(file).completeBaseName() + QStringLiteral("-now.png"));
    }
    if (!tessaro::test::SaveScreenshot(about->grab().toImage(), file)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
