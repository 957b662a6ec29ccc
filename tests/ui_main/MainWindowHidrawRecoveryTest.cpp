// The main window over the real hidraw layer (umockdev test bed, run under
// umockdev-wrapper): which nodes it opens, and how it recovers from a node
// that fails, a device whose events were lost, a permission fixed meanwhile.
#include "ProcessCounts.h"
#include "SampleConfiguration.h"
#include "uFileDescriptor.h"
#include "uHidrawController.h"
#include "uHidrawDevice.h"
#include "uUmockdevTestbed.h"
#include "ufMain.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>

namespace tessaro::test {
namespace {

const QString kLoadFailed = QStringLiteral("Loading configuration failed!");

TEmulatedHidDescription Module(const std::string& serial)
{
    TEmulatedHidDescription description;
    description.SerialNumber = serial;
    description.Configuration = SampleConfiguration();
    return description;
}

class HidrawWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TUmockdevTestbed::IsPreloaded()) {
            GTEST_SKIP() << "runs only under umockdev-wrapper";
        }
    }

    // After the test bed's devices are in place.
    void OpenWindow()
    {
        Window = std::make_unique<TfrmMain>([](QObject* owner) { return new THidrawController(owner); });
        Window->SetMessageSink([this](TMessageKind, const QString& text) { Messages.push_back(text); });
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    }

    [[nodiscard]] QTreeWidget& List() const { return *Window->findChild<QTreeWidget*>(QStringLiteral("vstDevice")); }
    [[nodiscard]] QString SSID() const { return Window->findChild<QLineEdit*>(QStringLiteral("edtSSID"))->text(); }

    void Click(const char* name)
    {
        QTest::mouseClick(Window->findChild<QPushButton*>(QString::fromLatin1(name)), Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    // The row whose serial number column says serial, or -1.
    [[nodiscard]] int RowOf(const QString& serial) const
    {
        for (int i = 0; i < List().topLevelItemCount(); ++i) {
            if (List().topLevelItem(i)->text(3) == serial) {
                return i;
            }
        }
        return -1;
    }

    void FocusRow(const QString& serial)
    {
        const int index = RowOf(serial);
        ASSERT_GE(index, 0) << serial.toStdString();
        const QRect rect = List().visualItemRect(List().topLevelItem(index));
        ASSERT_FALSE(rect.isEmpty()) << serial.toStdString() << " is not visible";
        QTest::mouseClick(List().viewport(), Qt::LeftButton, {}, rect.center());
        QCoreApplication::processEvents();
    }

    void RevealHiddenRows()
    {
        QTest::mouseDClick(Window->findChild<QWidget*>(QStringLiteral("pnlButtons")), Qt::LeftButton,
                           Qt::ControlModifier, QPoint(300, 20));
    }

    // Created before the window's controller, so that libudev finds its sysfs.
    TUmockdevTestbed Testbed;
    std::unique_ptr<TfrmMain> Window;
    QStringList Messages;
};

// Opening a device means the reader copying its input into our memory:
// a keyboard's keys, a security key's replies. Only the devices of our kind
// are opened; another only while the user has revealed and focused its row.
TEST_F(HidrawWindowTest, OnlyListedDevicesAreOpenedAndAnotherOnlyWhileItsRevealedRowIsFocused)
{
    Testbed.AddDevice(Module("KV-0001"), false);
    TEmulatedHidNode& keypad = Testbed.AddDevice(OtherKindDescription(), false);
    const std::string keypadFile = ResolvedPath(Testbed.RootDirectory() + keypad.Devnode());
    ASSERT_FALSE(keypadFile.empty());
    const auto expectOpen = [&](std::size_t keypadDescriptors, std::size_t read, const char* when) {
        EXPECT_EQ(OpenDescriptorCount(keypadFile), keypadDescriptors) << when;
        EXPECT_TRUE(RunEventsUntil([&] { return THidrawReader::Instance().WatchedCount() == read; },
                                   std::chrono::milliseconds(1000)))
            << when << ": " << THidrawReader::Instance().WatchedCount() << " nodes read";
        // One thread reads them all.
        const std::size_t readers = read > 0 ? 1 : 0;
        EXPECT_TRUE(RunEventsUntil([&] { return ThreadCount(THidrawDevice::kReaderThreadName) == readers; },
                                   std::chrono::milliseconds(1000)))
            << when << ": " << ThreadCount(THidrawDevice::kReaderThreadName) << " reader threads";
    };
    OpenWindow();
    expectOpen(0, 0, "at start");

    Click("btnScan");
    ASSERT_EQ(List().topLevelItemCount(), 2);
    const int keypadRow = RowOf(QStringLiteral("GC-7781"));
    ASSERT_GE(keypadRow, 0);
    EXPECT_TRUE(List().topLevelItem(keypadRow)->isHidden());
    EXPECT_EQ(List().topLevelItem(keypadRow)->text(1), QStringLiteral("USB Keypad")) << "strings from sysfs";
    EXPECT_EQ(List().topLevelItem(keypadRow)->text(2), QStringLiteral("04D8/000A"));
    expectOpen(0, 1, "after Scan");

    RevealHiddenRows();
    FocusRow(QStringLiteral("KV-0001"));
    EXPECT_EQ(SSID(), QStringLiteral("HomeNet"));
    expectOpen(0, 1, "revealed, another row focused");

    FocusRow(QStringLiteral("GC-7781"));
    EXPECT_EQ(Messages, QStringList{kLoadFailed});
    expectOpen(1, 2, "its revealed row focused");

    FocusRow(QStringLiteral("KV-0001"));
    expectOpen(0, 1, "focus moved on");

    FocusRow(QStringLiteral("GC-7781"));
    expectOpen(1, 2, "focused again");
    Testbed.AddDevice(Module("KV-0002"));
    ASSERT_TRUE(RunEventsUntil([&] { return List().topLevelItemCount() == 3; }));
    expectOpen(0, 2, "list rebuilt after a plug event");
    Click("btnScan");
    expectOpen(0, 2, "after another Scan");
}

// A node the user may not open (no udev rule yet) fails its Load and says
// why; once the rule is in place, the next Load works, without a Scan.
TEST_F(HidrawWindowTest, LoadAfterThePermissionIsFixedWorksWithoutScan)
{
    TEmulatedHidNode& node = Testbed.AddDevice(Module("KV-0001"), false);
    const std::string link = Testbed.RootDirectory() + node.Devnode();
    ASSERT_EQ(::chmod(link.c_str(), 0), 0) << std::strerror(errno);
    const TOrdinaryFileAccess asUser;
    OpenWindow();
    Click("btnScan");
    FocusRow(QStringLiteral("KV-0001"));
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_TRUE(Messages.front().startsWith(kLoadFailed + QStringLiteral("\nThe device cannot be opened")))
        << Messages.front().toStdString();

    ASSERT_EQ(::chmod(link.c_str(), 0666), 0) << std::strerror(errno);
    Click("btnLoad");
    EXPECT_EQ(Messages.size(), 1) << Messages.join(QStringLiteral(" / ")).toStdString();
    EXPECT_EQ(SSID(), QStringLiteral("HomeNet"));
}

// Another program (tessaro-cli, say) holds the node for its exchange the
// whole time: Load waits for it within a bound, then says why it failed, and
// sends the device nothing; once the other program lets go, Load works.
TEST_F(HidrawWindowTest, LoadOfANodeHeldByAnotherProgramSaysSoAndSendsNothing)
{
    TEmulatedHidNode& node = Testbed.AddDevice(Module("KV-0001"), false);
    OpenWindow();
    Click("btnScan");
    const TFileDescriptor otherProgram(::open(node.Devnode().c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(otherProgram.IsOpen()) << std::strerror(errno);
    ASSERT_EQ(::flock(otherProgram.Get(), LOCK_EX | LOCK_NB), 0) << std::strerror(errno);

    FocusRow(QStringLiteral("KV-0001"));
    EXPECT_EQ(Messages, QStringList{kLoadFailed + QLatin1Char('\n')
                                    + QStringLiteral("The device is in use by another program.")});
    EXPECT_EQ(node.OutputReportsReceived(), 0U) << "a request went out while another program held the device";
    EXPECT_TRUE(SSID().isEmpty()) << SSID().toStdString();

    ASSERT_EQ(::flock(otherProgram.Get(), LOCK_UN), 0);
    Click("btnLoad");
    EXPECT_EQ(Messages.size(), 1) << Messages.join(QStringLiteral(" / ")).toStdString();
    EXPECT_EQ(SSID(), QStringLiteral("HomeNet"));
}

// A node that hangs up while its device stays is opened again by the next
// Load; a device that vanished without its remove event leaves the list;
// Scan reads the set of devices afresh instead of listing what it had.
TEST_F(HidrawWindowTest, RecoversFromAFailedNodeAndFromLostEvents)
{
    TEmulatedHidNode& module = Testbed.AddDevice(Module("KV-0001"), false);
    TEmulatedHidNode& keypad = Testbed.AddDevice(OtherKindDescription(), false);
    OpenWindow();
    Click("btnScan");
    FocusRow(QStringLiteral("KV-0001"));
    ASSERT_EQ(SSID(), QStringLiteral("HomeNet"));

    // The node's pseudo terminal, which the window holds open until it sees
    // the hang-up.
    const std::string hungUpNode = ResolvedPath(Testbed.RootDirectory() + module.Devnode());
    ASSERT_GT(OpenDescriptorCount(hungUpNode), 0U);
    module.HangUp();
    ASSERT_TRUE(RunEventsUntil([&] { return OpenDescriptorCount(hungUpNode) == 0; }));
    // The controller's presence check, queued by the failure notice.
    QCoreApplication::processEvents();
    Window->findChild<QLineEdit*>(QStringLiteral("edtSSID"))->setText(QStringLiteral("stale"));
    Click("btnLoad");
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join(QStringLiteral(" / ")).toStdString();
    EXPECT_EQ(SSID(), QStringLiteral("HomeNet"));
    EXPECT_EQ(List().topLevelItemCount(), 2);

    // Unplugged, and udev's remove event lost: the failed node tells.
    Testbed.RemoveDevice(module, false);
    EXPECT_TRUE(RunEventsUntil([&] { return List().topLevelItemCount() == 1; }));
    EXPECT_EQ(RowOf(QStringLiteral("KV-0001")), -1);

    // A device nobody opened, gone without its event: only Scan can know.
    Testbed.RemoveDevice(keypad, false);
    Click("btnScan");
    EXPECT_EQ(List().topLevelItemCount(), 0);
    EXPECT_EQ(Messages, QStringList{QStringLiteral("No device found!")});
}

} // namespace
} // namespace tessaro::test
