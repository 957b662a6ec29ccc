// empty-core: QCoreApplication built and destroyed, nothing else. Its time
// under Wine less empty-c.exe's is the least any Qt Core program pays before
// doing anything (see breakdown-under-wine.sh).
#include <QCoreApplication>

int main(int argc, char** argv)
{
    const QCoreApplication application(argc, argv);
    return 0;
}
