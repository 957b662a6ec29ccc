// tessaro-cli's device paths in process, over the emulated controller: the
// program lists and opens devices through a controller alone, so any backend
// serves it. (The test bed suite runs the real program over hidraw.)

#include "Printers.h"
#include "uCliProgram.h"
#include "uConfigurationProtocol.h"
#include "uEmulatedHidController.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tessaro::test {
namespace {

// Standard output and error of one run, read back from temporary files.
class TCapture {
public:
    TCapture()
        : Out_(std::tmpfile())
        , Err_(std::tmpfile())
    {
    }
    // Closing a file made by tmpfile also deletes it, so nothing stays on disk after a run.
    ~TCapture()
    {
        std::fclose(Out_);
        std::fclose(Err_);
    }
    // Both handles are owned here; a copy would close them a second time.
    TCapture(const TCapture&) = delete;
    TCapture& operator=(const TCapture&) = delete;

    // Lends the handles without giving them away, so the capture must outlive the run that writes
    // to them. Input is the test process's own stdin.
    [[nodiscard]] TCliStreams Streams() const { return TCliStreams{stdin, Out_, Err_}; }
    [[nodiscard]] std::string Out() const { return Read(Out_); }
    [[nodiscard]] std::string Err() const { return Read(Err_); }

private:
    // Reads the file from its start to its end. It is meant for after the run, because it moves
    // the position that the writer shares.
    static std::string Read(std::FILE* file)
    {
        // Pushes out what is still buffered; the C library also requires a flush or a reposition
        // between writing to a stream and reading from it.
        std::fflush(file);
        std::rewind(file);
        std::string text;
        // The character is held as an int so that a byte of 0xFF is not mistaken for EOF.
        for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
            text.push_back(static_cast<char>(c));
        }
        return text;
    }

    std::FILE* Out_;
    std::FILE* Err_;
};

// Describes one device to plug in. An empty Fault means that the device works normally.
struct TModule {
    std::string Serial;
    std::string SSID = "HomeNet";
    // Set on the device before the run.
    std::function<void(TEmulatedHidDevice&)> Fault;
};

struct TRun {
    // Starts at a value that none of the tests expects, so a run that never set it cannot pass for
    // a success.
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

class CliEmulated : public testing::Test {
protected:
    // Runs tessaro-cli over a controller that holds modules (and a keypad);
    // the devices stay open here afterwards, so that the test can look at them.
    TRun Run(const QStringList& arguments, const std::vector<TModule>& modules, bool keypad = false)
    {
        // Drops the devices of the previous run, so that an index always refers to the module at
        // the same place in the latest list.
        Devices.clear();
        const TCapture capture;
        // RunCli calls this to get its controller, so the devices are created anew for each run
        // and no stored setting or request count carries over from an earlier one.
        const auto createController = [&]() -> std::unique_ptr<THidController> {
            auto controller = std::make_unique<TEmulatedHidController>(nullptr);
            for (const TModule& module : modules) {
                TEmulatedHidDevice::TIdentity identity;
                identity.SerialNumber = module.Serial;
                TKorvanWifiConfiguration configuration;
                configuration.SSID = module.SSID;
                TEmulatedHidDevice& device =
                    controller->PlugIn(identity, TEmulatedHidDevice::kDefaultCaps, configuration);
                // The fault is set before the device is opened below, so a refused open affects
                // this extra handle as well as the program's own.
                if (module.Fault) {
                    module.Fault(device);
                }
                THidOpenError error = THidOpenError::None;
                // Opens the same emulated device a second time. The controller is handed over to
                // RunCli, and this handle is what lets the test read the device's state
                // afterwards.
                auto kept = device.OpenAnother(error);
                // A device that refuses every open is looked at through none.
                Devices.push_back(std::move(kept));
            }
            // The keypad is not added to Devices, so its presence does not shift the indexes of
            // the modules.
            if (keypad) {
                TEmulatedHidDevice::TIdentity identity;
                identity.VendorID = 0x04D8;
                identity.ProductID = 0x000A;
                identity.SerialNumber = "GC-7781";
                controller->PlugIn(identity);
            }
            return controller;
        };
        // The program name takes the first place, as in argv, and the real arguments follow it.
        QStringList all{QStringLiteral("tessaro-cli")};
        all += arguments;
        TRun run;
        run.ExitCode = RunCli(all, capture.Streams(), createController);
        // Read only once RunCli has returned, when all output has been written.
        run.Out = capture.Out();
        run.Err = capture.Err();
        return run;
    }

    // Asks the emulated device itself and not the program's output. The index is the module's
    // place in the list given to Run; at() throws if it is out of range.
    [[nodiscard]] std::string StoredSSID(std::size_t index) const
    {
        return Devices.at(index)->Emulator().Configuration().SSID;
    }
    // Counts the write requests that reached the device, which tells a skipped write from one that
    // stored the same value again.
    [[nodiscard]] std::size_t Writes(std::size_t index) const
    {
        return Devices.at(index)->Emulator().RequestsReceived(kWriteInstruction);
    }

    std::vector<std::unique_ptr<TEmulatedHidDevice>> Devices;
};

// Text that is not a JSON array gives an empty array, so callers check the size before they look
// at an entry.
QJsonArray JsonArray(const std::string& text)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).array();
}

TEST_F(CliEmulated, ListsEveryDeviceAndShowsTheOneNamed)
{
    const std::vector<TModule> modules = {{"KV-1", "First", {}}, {"KV-2", "Second", {}}};
    const TRun list = Run({"list", "--json"}, modules, true);
    ASSERT_EQ(list.ExitCode, 0) << list.Err;
    const QJsonArray listed = JsonArray(list.Out);
    // The keypad is not one of ours.
    ASSERT_EQ(listed.size(), 2) << list.Out;
    EXPECT_EQ(listed.at(0)[QStringLiteral("serial")].toString(), QStringLiteral("KV-1"));
    EXPECT_EQ(listed.at(1)[QStringLiteral("serial")].toString(), QStringLiteral("KV-2"));
    EXPECT_EQ(listed.at(1)[QStringLiteral("vid")].toString(), QStringLiteral("2047"));

    const TRun show = Run({"show", "KV-2", "--json"}, modules, true);
    ASSERT_EQ(show.ExitCode, 0) << show.Err;
    // The answer for one named device is a single object, while list prints an array even for a
    // few devices.
    const QJsonObject shown = QJsonDocument::fromJson(QByteArray::fromStdString(show.Out)).object();
    EXPECT_EQ(shown[QStringLiteral("ssid")].toString(), QStringLiteral("Second")) << show.Out;
    EXPECT_EQ(shown[QStringLiteral("serial")].toString(), QStringLiteral("KV-2"));
}

// Each device is written once, on a device of its own per job; a device that
// has the setting already is not written at all.
TEST_F(CliEmulated, SetWritesEachDeviceThatNeedsItOnce)
{
    // The middle device already has the target name, so the expected results are changed,
    // unchanged, changed, with 1, 0 and 1 writes.
    const std::vector<TModule> modules = {{"KV-1", "Old", {}}, {"KV-2", "Workshop", {}}, {"KV-3", "Old", {}}};
    const TRun run = Run({"set", "--all", "--ssid", "Workshop", "--json"}, modules);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const QJsonArray results = JsonArray(run.Out);
    ASSERT_EQ(results.size(), 3);
    const char* expected[] = {"changed", "unchanged", "changed"};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results.at(static_cast<int>(i))[QStringLiteral("result")].toString().toStdString(), expected[i]);
        EXPECT_EQ(StoredSSID(i), "Workshop");
        EXPECT_EQ(Writes(i), i == 1 ? 0U : 1U);
    }

    // This run starts again from the modules above, so KV-1 holds "Old" once more. Finding "Old"
    // there afterwards proves that naming KV-2 left the other device alone.
    const TRun one = Run({"set", "KV-2", "--ssid", "Shed"}, modules);
    EXPECT_EQ(one.ExitCode, 0) << one.Err;
    EXPECT_EQ(StoredSSID(1), "Shed");
    EXPECT_EQ(StoredSSID(0), "Old") << "another device was written";
}

TEST_F(CliEmulated, FailuresHaveTheirExitCodesAndWords)
{
    // A refused permission has exit code 4 of its own, while the other faults share 1 and differ
    // only by their word. A busy open and a device held elsewhere are set up differently but must
    // both be reported as in_use.
    const struct {
        const char* Name;
        std::function<void(TEmulatedHidDevice&)> Fault;
        int ExitCode;
        const char* ErrorCode;
    } rows[] = {
        {"permission denied", [](TEmulatedHidDevice& d) { d.SetOpenError(EACCES); }, 4, "permission_denied"},
        {"another open error", [](TEmulatedHidDevice& d) { d.SetOpenError(EIO); }, 1, "open_failed"},
        {"open in another program", [](TEmulatedHidDevice& d) { d.SetOpenError(EBUSY); }, 1, "in_use"},
        {"no reply", [](TEmulatedHidDevice& d) { d.Emulator().Faults().NoReply = true; }, 1, "no_reply"},
        {"held by another program", [](TEmulatedHidDevice& d) { d.SetHeldElsewhere(true); }, 1, "in_use"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        // No device is named, which works because exactly one is present. The timeout is passed so
        // that the row without a reply does not wait for the program's default.
        const TRun run = Run({"set", "--ssid", "Workshop", "--json", "--timeout", "300"}, {{"KV-1", "Old", row.Fault}});
        EXPECT_EQ(run.ExitCode, row.ExitCode) << run.Err;
        const QJsonArray results = JsonArray(run.Out);
        // A device that fails still gets its entry in the JSON output, next to the nonzero exit
        // code.
        ASSERT_EQ(results.size(), 1) << run.Out;
        EXPECT_EQ(results.at(0)[QStringLiteral("result")].toString(), QStringLiteral("failed"));
        EXPECT_EQ(results.at(0)[QStringLiteral("error_code")].toString().toStdString(), row.ErrorCode);
    }

    // Only the keypad is plugged in, so there is no device to show, and that has its own exit
    // code, 3, apart from the failures of a device that is present.
    const TRun none = Run({"show"}, {}, true);
    EXPECT_EQ(none.ExitCode, 3) << none.Err;
}

} // namespace
} // namespace tessaro::test
