#pragma once

namespace tessaro::test {

// Runs this program's tests with the application object they need: a
// QCoreApplication (its event dispatcher carries the hidraw layer's and the
// udev monitor's notifications, QProcess's too), or a QApplication in the
// programs that show widgets. A program with a check of its own before its
// tests calls it from its own main; the others take the library's.
int RunQtTests(int argc, char** argv);

} // namespace tessaro::test
