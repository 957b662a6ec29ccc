// The main window and tessaro-cli on one device at once, over the real
// hidraw layer (umockdev test bed; the program runs under umockdev-wrapper and
// tessaro-cli, started from it, inherits the test bed). The window keeps the
// device open from its Scan on, so every reply the program is sent reaches the
// window's open file too, as on a real hidraw node.
#include "EventWait.h"
#include "SampleConfiguration.h"
#include "uHidrawController.h"
#include "uUmockdevTestbed.h"
#include "ufMain.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace tessaro::test {
namespace {

const QString kSaved = QStringLiteral("Configuration was saved successfully.");
const QString kSaveInUse = QStringLiteral("Saving configuration failed!\nThe device is in use by another program.");

// Rounds: a few in the suite, TESSARO_STRESS_ROUNDS in a stress run
// (tests/cli/CliTestbedStress.sh).
int StressRounds(int usual)
{
    const char* rounds = std::getenv("TESSARO_STRESS_ROUNDS");
    return rounds != nullptr && std::atoi(rounds) > 0 ? std::atoi(rounds) : usual;
}

class HidrawWindowBesideCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TUmockdevTestbed::IsPreloaded()) {
            GTEST_SKIP() << "runs only under umockdev-wrapper";
        }
    }

    void OpenWindowAtTheModule()
    {
        Window = std::make_unique<TfrmMain>([](QObject* owner) { return new THidrawController(owner); });
        Window->SetMessageSink([this](TMessageKind, const QString& text) { Messages.push_back(text); });
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        Click("btnScan");
        auto& list = *Window->findChild<QTreeWidget*>(QStringLiteral("vstDevice"));
        ASSERT_EQ(list.topLevelItemCount(), 1);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.topLevelItem(0)).center());
        QCoreApplication::processEvents();
        ASSERT_EQ(SSID().text(), QStringLiteral("HomeNet"));
        ASSERT_TRUE(Messages.isEmpty()) << Messages.join(QStringLiteral(" / ")).toStdString();
    }

    [[nodiscard]] QLineEdit& SSID() const { return *Window->findChild<QLineEdit*>(QStringLiteral("edtSSID")); }

    void Click(const char* name)
    {
        QTest::mouseClick(Window->findChild<QPushButton*>(QString::fromLatin1(name)), Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    // Created before the window's controller, so that libudev finds its sysfs.
    TUmockdevTestbed Testbed;
    std::unique_ptr<TfrmMain> Window;
    QStringList Messages;
};

// In half the rounds tessaro-cli is in the middle of its exchange when Save is
// clicked, in the other half it comes while the window saves. Save may wait
// or say the device is in use; it must never fail for a reply the other
// program took, and the program must not fail for the window either.
TEST_F(HidrawWindowBesideCli, SaveWhileTheCliHoldsTheDeviceWaitsOrSaysInUse)
{
    TEmulatedHidDescription module;
    module.SerialNumber = "KV-0001";
    module.Configuration = SampleConfiguration();
    TEmulatedHidNode& node = Testbed.AddDevice(module, false);
    OpenWindowAtTheModule();

    const int rounds = StressRounds(4);
    int failedRounds = 0;
    for (int round = 0; round < rounds; ++round) {
        Messages.clear();
        const QString ssid = QStringLiteral("Window-%1").arg(round);
        SSID().setText(ssid);
        const std::size_t before = node.OutputReportsReceived();
        QProcess cli;
        cli.setProgram(QStringLiteral(TESSARO_CLI));
        cli.setArguments({"set", "--dhcp", round % 2 == 0 ? "on" : "off"});
        cli.start();
        ASSERT_TRUE(cli.waitForStarted(10000));
        if (round % 2 == 0) {
            ASSERT_TRUE(RunEventsUntil([&] { return node.OutputReportsReceived() > before; }))
                << "tessaro-cli sent nothing";
        }
        Click("btnSave");
        // It may have ended already, while the window ran its event loop.
        ASSERT_TRUE(cli.state() == QProcess::NotRunning || cli.waitForFinished(60000));
        const std::string cliSaid =
            cli.readAllStandardOutput().toStdString() + cli.readAllStandardError().toStdString();
        const bool saved = Messages == QStringList{kSaved};
        const bool good = (saved || Messages == QStringList{kSaveInUse}) && cli.exitStatus() == QProcess::NormalExit
                          && cli.exitCode() == 0 && (!saved || node.Configuration().SSID == ssid.toStdString());
        if (!good) {
            ++failedRounds;
            ADD_FAILURE() << "round " << round << ": the window said "
                          << Messages.join(QStringLiteral(" / ")).toStdString() << "\ntessaro-cli exit "
                          << cli.exitCode() << ": " << cliSaid;
        }
    }
    EXPECT_EQ(failedRounds, 0) << "of " << rounds << " rounds";
    std::printf("the window beside tessaro-cli: %d of %d rounds without a failure\n", rounds - failedRounds, rounds);
}

} // namespace
} // namespace tessaro::test
