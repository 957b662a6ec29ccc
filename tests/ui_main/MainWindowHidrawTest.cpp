// The main window over the real hidraw layer, with emulated nodes in a
// umockdev test bed (the program runs under umockdev-wrapper).
#include "EventWait.h"
#include "SampleConfiguration.h"
#include "uHidrawController.h"
#include "uUmockdevTestbed.h"
#include "ufMain.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace tessaro::test {
namespace {

// One continuous scenario, because each stage needs the one before: the scan supplies the row,
// clicking it fills the edits, and the save and the unplug then act on that loaded device.
TEST(MainWindowHidrawTest, ListsLoadsSavesAndDropsAnUnpluggedDevice)
{
    // Checked before the testbed is constructed, so a run without the wrapper ends here as
    // skipped.
    if (!TUmockdevTestbed::IsPreloaded()) {
        GTEST_SKIP() << "runs only under umockdev-wrapper";
    }
    TUmockdevTestbed testbed;
    TEmulatedHidDescription module;
    module.SerialNumber = "KV-0001";
    module.Configuration = SampleConfiguration();
    TEmulatedHidNode& node = testbed.AddDevice(module, false);
    TEmulatedHidDescription keyboard;
    keyboard.VendorID = 0x04D8;
    keyboard.ProductID = 0x000A;
    keyboard.SerialNumber = "OTHER";
    keyboard.Served = false;
    testbed.AddDevice(keyboard, false);

    TfrmMain window([](QObject* owner) { return new THidrawController(owner); });
    QStringList messages;
    window.SetMessageSink([&messages](TMessageKind, const QString& text) { messages.push_back(text); });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto& list = *window.findChild<QTreeWidget*>(QStringLiteral("vstDevice"));
    auto& scan = *window.findChild<QPushButton*>(QStringLiteral("btnScan"));
    auto& save = *window.findChild<QPushButton*>(QStringLiteral("btnSave"));
    auto& ssid = *window.findChild<QLineEdit*>(QStringLiteral("edtSSID"));

    QTest::mouseClick(&scan, Qt::LeftButton);
    ASSERT_EQ(list.topLevelItemCount(), 2);
    QTreeWidgetItem* visible = nullptr;
    int hidden = 0;
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list.topLevelItem(i);
        // Rows are told apart by visibility, so the test does not depend on the order in which the
        // nodes are listed. Hidden rows still count as top-level items, hence the 2 above.
        if (row->isHidden()) {
            ++hidden;
            // IDs appear as four upper-case hex digits with leading zeros: 0x04D8 and 0x000A give
            // 04D8/000A.
            EXPECT_EQ(row->text(2), QStringLiteral("04D8/000A"));
        } else {
            visible = row;
        }
    }
    ASSERT_NE(visible, nullptr);
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(visible->text(2), QStringLiteral("2047/0301"));
    EXPECT_EQ(visible->text(3), QStringLiteral("KV-0001"));
    EXPECT_TRUE(messages.isEmpty());

    // An item view takes mouse input through its viewport, and visualItemRect is in viewport
    // coordinates, so the click goes there and not to the list itself.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(visible).center());
    QCoreApplication::processEvents();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QStringLiteral(" / ")).toStdString();
    EXPECT_EQ(ssid.text(), QStringLiteral("HomeNet"));
    EXPECT_EQ(window.findChild<QLineEdit*>(QStringLiteral("edtMAC"))->text(), QStringLiteral("00-1A-2B-3C-4D-5E"));

    ssid.setFocus();
    // Without the selection the typed text would be added to HomeNet instead of replacing it.
    ssid.selectAll();
    QTest::keyClicks(&ssid, "Garden");
    QTest::mouseClick(&save, Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{QStringLiteral("Configuration was saved successfully.")});
    // Starting from the same sample and changing only SSID makes the comparison also catch a save
    // that disturbs another field.
    TKorvanWifiConfiguration expected = SampleConfiguration();
    expected.SSID = "Garden";
    EXPECT_EQ(node.Configuration(), expected);

    // The udev "remove" event rebuilds the list; Load and Save go with the row.
    testbed.RemoveDevice(node);
    // The removal arrives through the event loop, so the test waits for the count to fall from 2
    // to 1.
    EXPECT_TRUE(RunEventsUntil([&] { return list.topLevelItemCount() == 1; }));
    EXPECT_TRUE(list.topLevelItem(0)->isHidden());
    EXPECT_FALSE(save.isEnabled());
}

} // namespace
} // namespace tessaro::test
