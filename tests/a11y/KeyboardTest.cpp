// What the keyboard alone can do in the main window.
#include "MainWindowFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

namespace tessaro::test {
namespace {

// Ctrl+Shift+A lists every device as the bar's Ctrl + double-click does,
// wherever the focus is (an edit's own keys included), until the next Scan.
TEST_F(MainWindowTest, CtrlShiftAListsEveryDeviceUntilTheNextScan)
{
    PlugIn("SN-A");
    PlugIn("SN-C", SampleConfiguration(), 0x04D8, 0x000A);
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    for (const char* focused : {"vstDevice", "edtSSID", "btnScan"}) {
        SCOPED_TRACE(focused);
        Click("btnScan");
        ASSERT_EQ(HiddenRows(), (std::vector<bool>{false, true}));
        QWidget& widget = Control<QWidget>(focused);
        widget.setFocus();
        QTest::keyClick(&widget, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(HiddenRows(), (std::vector<bool>{false, false}));
    }
    // Without Shift it is the edit's select-all, and reveals nothing.
    Click("btnScan");
    QTest::keyClick(&Control<QLineEdit>("edtSSID"), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(HiddenRows(), (std::vector<bool>{false, true}));
    EXPECT_TRUE(Messages.empty());
}

} // namespace
} // namespace tessaro::test
