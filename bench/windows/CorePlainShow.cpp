// core-plain-show: plain-show.exe's exchange, unchanged, run after a
// QCoreApplication has been built: the fastest a Qt Core program can do the
// exchange. Against plain-show.exe it gives Qt's share of stack-show.exe's
// time, against stack-show.exe our layers' share (see breakdown-under-wine.sh).
#include <QCoreApplication>

extern "C" int PlainShowMain(void);

int main(int argc, char** argv)
{
    const QCoreApplication application(argc, argv);
    return PlainShowMain();
}
