#include "MainWindowFixture.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QTest>
#include <QToolTip>

namespace tessaro::test {
namespace {

const QString kHint = QStringLiteral("Password is not set!");

// The hint of an empty pass phrase goes once there is one, also when it is
// already up under the pointer: Qt leaves a shown tip up by itself.
TEST_F(MainWindowTest, PassPhraseHintGoesWithTheFirstCharacter)
{
    TKorvanWifiConfiguration configuration = SampleConfiguration();
    configuration.Password.clear();
    PlugIn("SN-A", configuration);
    FocusRow(0);
    QLineEdit& edit = Control<QLineEdit>("edtPass");
    ASSERT_EQ(edit.toolTip(), kHint);

    // In the field, the pointer resting on it: the hint comes up as a hover brings it.
    edit.setFocus();
    const QPoint inside = edit.rect().center();
    QHelpEvent hover(QEvent::ToolTip, inside, edit.mapToGlobal(inside));
    QApplication::sendEvent(&edit, &hover);
    ASSERT_TRUE(QToolTip::isVisible());
    ASSERT_EQ(QToolTip::text(), kHint);

    QTest::keyClick(&edit, Qt::Key_K);
    EXPECT_EQ(edit.text(), QStringLiteral("k"));
    EXPECT_TRUE(edit.toolTip().isEmpty());
    // Qt lets a tip fade for a moment; left alone it would stay for seconds.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 1000));
}

} // namespace
} // namespace tessaro::test
