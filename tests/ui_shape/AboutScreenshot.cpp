// Grabs the About window as the main window shows it: about_screenshot <file.png>.

#include "ufAbout.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QPixmap>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <file.png>\n", argv[0]);
        return 2;
    }
    QWidget owner;
    owner.setWindowTitle(QStringLiteral("Tessaro"));
    tessaro::TfAbout* about = tessaro::CreateAboutWindow(&owner, owner.windowTitle(), QString());
    // As the main window restyles it at start-up.
    QFont font = about->lProjectName->font();
    font.setPointSize(15);
    about->lProjectName->setFont(font);
    about->show();
    QApplication::processEvents();
    if (!about->grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
