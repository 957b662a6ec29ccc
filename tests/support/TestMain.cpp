#include "QtTestMain.h"

int main(int argc, char** argv)
{
    return tessaro::test::RunQtTests(argc, argv);
}
