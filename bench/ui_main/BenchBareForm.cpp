// bench_ui_form: the anchor of bench_ui_main's start-up ratios. The window's
// own form (ufMain.ui through uic) in a window of its size, with no logic, no
// devices and none of the program's libraries: what any program with this
// layout pays to its first frame. Writes one byte to standard output then.
#include "uFirstFrameProbe.h"

#include "ui_ufMain.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    tessaro::Ui::TfrmMain form;
    form.setupUi(&window);
    window.setFixedSize(762, 364);
    return tessaro::bench::ShowUntilFirstFrame(window);
}
