#include "MainWindowFixture.h"
#include "ufAbout.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <functional>

namespace tessaro::test {
namespace {

const QString kNoDeviceFound = QStringLiteral("No device found!");

TEST_F(MainWindowTest, ScanListsMatchingDevicesAndHidesOthers)
{
    TEmulatedHidDevice& first = PlugIn("SN-A");
    TEmulatedHidDevice& second = PlugIn("SN-B");
    TEmulatedHidDevice& other = PlugIn("SN-C", SampleConfiguration(), 0x04D8, 0x000A);
    Click("btnScan");

    EXPECT_EQ(HiddenRows(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(RowTexts(0), (QStringList{"Emulated maker", "Emulated WiFi module", "2047/0301", "SN-A"}));
    EXPECT_EQ(RowTexts(1), (QStringList{"Emulated maker", "Emulated WiFi module", "2047/0301", "SN-B"}));
    EXPECT_EQ(RowTexts(2), (QStringList{"Emulated maker", "Emulated WiFi module", "04D8/000A", "SN-C"}));
    for (TEmulatedHidDevice* device : {&first, &second, &other}) {
        EXPECT_EQ(device->InputQueueDepth(), 128U);
    }
    EXPECT_TRUE(Messages.empty());
    // Nothing is focused after a rebuild, so Load and Save wait for a choice.
    EXPECT_EQ(Window->GetSelectedDevice(), nullptr);
    EXPECT_FALSE(Control<QPushButton>("btnLoad").isEnabled());
    EXPECT_FALSE(Control<QPushButton>("btnSave").isEnabled());
}

TEST_F(MainWindowTest, ScanWithoutVisibleRowSaysNoDeviceFound)
{
    Click("btnScan");
    EXPECT_EQ(MessageTexts(), QStringList{kNoDeviceFound});

    Messages.clear();
    PlugIn("SN-C", SampleConfiguration(), 0x04D8, 0x000A);
    Click("btnScan");
    EXPECT_EQ(HiddenRows(), std::vector<bool>{true});
    EXPECT_EQ(MessageTexts(), QStringList{kNoDeviceFound});
}

TEST_F(MainWindowTest, DeviceChangeRebuildsTheListWithoutScan)
{
    TEmulatedHidDevice& first = PlugIn("SN-A");
    EXPECT_EQ(HiddenRows(), std::vector<bool>{false});
    PlugIn("SN-B");
    EXPECT_EQ(HiddenRows(), (std::vector<bool>{false, false}));
    Controller->Unplug(first);
    QCoreApplication::processEvents();
    EXPECT_EQ(HiddenRows(), std::vector<bool>{false});
    EXPECT_EQ(RowTexts(0).value(3), QStringLiteral("SN-B"));
    EXPECT_TRUE(Messages.empty());
}

TEST_F(MainWindowTest, CtrlDoubleClickOnTheBarRevealsHiddenRowsUntilTheNextScan)
{
    PlugIn("SN-A");
    TEmulatedHidDevice& other = PlugIn("SN-C", SampleConfiguration(), 0x04D8, 0x000A);
    Click("btnScan");
    ASSERT_EQ(HiddenRows(), (std::vector<bool>{false, true}));

    QWidget& bar = Control<QWidget>("pnlButtons");
    // Between Scan and About: the bar itself, not one of its buttons.
    QTest::mouseDClick(&bar, Qt::LeftButton, Qt::ControlModifier, QPoint(300, 20));
    EXPECT_EQ(HiddenRows(), (std::vector<bool>{false, false}));

    // A revealed row can be chosen like any other.
    FocusRow(1);
    EXPECT_EQ(Control<QTreeWidget>("vstDevice").currentItem()->text(3), QStringLiteral("SN-C"));
    EXPECT_GT(other.OutputReportsWritten(), 0U);

    Click("btnScan");
    EXPECT_EQ(HiddenRows(), (std::vector<bool>{false, true}));
}

TEST_F(MainWindowTest, OtherMouseDownsOnTheBarRevealNothing)
{
    PlugIn("SN-C", SampleConfiguration(), 0x04D8, 0x000A);
    Click("btnScan");
    Messages.clear();
    QWidget& bar = Control<QWidget>("pnlButtons");

    struct TRow {
        const char* Name;
        std::function<void()> Act;
    };
    const TRow rows[] = {
        {"double click without Ctrl", [&] { QTest::mouseDClick(&bar, Qt::LeftButton, {}, QPoint(300, 20)); }},
        {"single Ctrl click", [&] { QTest::mouseClick(&bar, Qt::LeftButton, Qt::ControlModifier, QPoint(300, 20)); }},
        {"right Ctrl double click",
         [&] { QTest::mouseDClick(&bar, Qt::RightButton, Qt::ControlModifier, QPoint(300, 20)); }},
    };
    for (const TRow& row : rows) {
        row.Act();
        EXPECT_EQ(HiddenRows(), std::vector<bool>{true}) << row.Name;
    }
    EXPECT_TRUE(Messages.empty());
}

struct TRebuild {
    const char* Name;
    std::function<void(MainWindowTest&)> Run;

    friend void PrintTo(const TRebuild& row, std::ostream* out) { *out << row.Name; }
};

class RebuildTest : public MainWindowTest, public ::testing::WithParamInterface<TRebuild> {};

// The rows of a Scan or a device change are about to be dropped: their device
// must not be loaded again, and Load and Save must not stay enabled with no
// device behind them.
TEST_P(RebuildTest, DoesNotReloadAndDisablesLoadAndSave)
{
    TEmulatedHidDevice& device = PlugIn("SN-A");
    FocusRow(0);
    ASSERT_TRUE(Control<QPushButton>("btnLoad").isEnabled());
    ASSERT_TRUE(Messages.empty());
    const std::size_t reportsBefore = device.OutputReportsWritten();

    GetParam().Run(*this);
    QCoreApplication::processEvents();

    EXPECT_EQ(device.OutputReportsWritten(), reportsBefore);
    EXPECT_EQ(Window->GetSelectedDevice(), nullptr);
    EXPECT_FALSE(Control<QPushButton>("btnLoad").isEnabled());
    EXPECT_FALSE(Control<QPushButton>("btnSave").isEnabled());
    EXPECT_TRUE(Messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Triggers, RebuildTest,
                         ::testing::Values(TRebuild{"Scan", [](MainWindowTest& test) { test.Click("btnScan"); }},
                                           TRebuild{"DevicePluggedIn",
                                                    [](MainWindowTest& test) { test.PlugIn("SN-NEW"); }}),
                         [](const ::testing::TestParamInfo<TRebuild>& row) { return std::string(row.param.Name); });

TEST_F(MainWindowTest, UnpluggingTheFocusedDeviceEndsItsLoads)
{
    TEmulatedHidDevice& device = PlugIn("SN-A");
    FocusRow(0);
    ASSERT_TRUE(Messages.empty());

    // Gone before the system has told anyone: the next load fails plainly.
    device.Unplug();
    Click("btnLoad");
    EXPECT_EQ(MessageTexts(), QStringList{QStringLiteral("Loading configuration failed!")});

    // The notification then drops its row and with it Load and Save, without
    // another attempt on the vanished device.
    Controller->Unplug(device);
    QCoreApplication::processEvents();
    EXPECT_TRUE(HiddenRows().empty());
    EXPECT_FALSE(Control<QPushButton>("btnLoad").isEnabled());
    EXPECT_EQ(Messages.size(), 1U);
}

// Tabbing in makes the first row current without selecting it: the loaded
// row must still show as the highlighted one.
TEST_F(MainWindowTest, TabbingIntoTheListHighlightsAndLoadsTheFirstRow)
{
    PlugIn("SN-A");
    PlugIn("SN-B");
    QTreeWidget& list = List();
    ASSERT_EQ(list.currentItem(), nullptr);
    Window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    auto& close = Control<QPushButton>("btnClose");
    close.setFocus();
    QTest::keyClick(&close, Qt::Key_Tab);
    QCoreApplication::processEvents();

    ASSERT_EQ(QApplication::focusWidget(), &list);
    ASSERT_EQ(list.currentItem(), list.topLevelItem(0));
    EXPECT_EQ(list.selectedItems(), QList<QTreeWidgetItem*>{list.topLevelItem(0)});
    EXPECT_EQ(Control<QLineEdit>("edtSSID").text(), QStringLiteral("HomeNet"));

    // Moving on with the keyboard keeps one highlighted row, the current one.
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(list.selectedItems(), QList<QTreeWidgetItem*>{list.topLevelItem(1)});
    EXPECT_TRUE(Messages.empty());
}

TEST_F(MainWindowTest, AboutIsBuiltOnFirstUseAndCloseEndsTheWindow)
{
    // Nothing of the About window exists before it is asked for.
    EXPECT_EQ(Window->findChild<TfAbout*>(), nullptr);

    QList<TfAbout*> shown;
    QString title;
    QString projectName;
    QFont projectNameFont;
    int projectNameWidth = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* about = qobject_cast<TfAbout*>(QApplication::activeModalWidget())) {
            shown.push_back(about);
            title = about->windowTitle();
            projectName = about->lProjectName->text();
            projectNameFont = about->lProjectName->font();
            projectNameWidth = about->lProjectName->width();
            about->reject();
        }
    });
    poll.start(10);
    Click("btnAbout");
    Click("btnAbout");
    poll.stop();
    // One window, owned by the main window and shown again (its link state carries over).
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0], shown[1]);
    EXPECT_EQ(shown[0]->parent(), Window.get());
    EXPECT_EQ(title, QStringLiteral("Tessaro"));
    EXPECT_EQ(projectName, QStringLiteral("Tessaro"));
    EXPECT_EQ(projectNameFont.family(), QStringLiteral("Verdana"));
    EXPECT_TRUE(projectNameFont.bold());
    EXPECT_EQ(projectNameFont.pointSize(), 15);
    // Not cut off: the label was sized for the larger font.
    EXPECT_GE(projectNameWidth, QFontMetrics(projectNameFont).horizontalAdvance(projectName));
    EXPECT_TRUE(Window->isVisible());

    Click("btnClose");
    EXPECT_FALSE(Window->isVisible());
}

} // namespace
} // namespace tessaro::test
