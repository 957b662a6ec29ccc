// The window under bursts (a key held over the list, a hub of devices plugged
// in) and after a failed load: one load per burst of focus changes, one
// rebuild per burst of notifications, and no Save of settings that were not
// read from the focused device.
#include "MainWindowFixture.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

namespace tessaro::test {
namespace {

const QString kLoadFailed = QStringLiteral("Loading configuration failed!");
const QString kSaved = QStringLiteral("Configuration was saved successfully.");
const QString kLoadFirst = QStringLiteral("Load this device's configuration first.");

TKorvanWifiConfiguration Named(const std::string& ssid)
{
    TKorvanWifiConfiguration configuration = SampleConfiguration();
    configuration.SSID = ssid;
    return configuration;
}

// Posted work runs in the pass after the one that posted it.
void Settle()
{
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::processEvents();
    }
}

class BurstTest : public MainWindowTest {
public:
    // Devices SN-0 .. SN-(count - 1), networks Net-0 ...
    std::vector<TEmulatedHidDevice*> PlugInMany(int count)
    {
        std::vector<TEmulatedHidDevice*> devices;
        for (int i = 0; i < count; ++i) {
            devices.push_back(&PlugIn("SN-" + std::to_string(i), Named("Net-" + std::to_string(i))));
        }
        return devices;
    }

    static std::vector<std::size_t> Requests(const std::vector<TEmulatedHidDevice*>& devices)
    {
        std::vector<std::size_t> requests;
        for (const TEmulatedHidDevice* device : devices) {
            requests.push_back(device->OutputReportsWritten());
        }
        return requests;
    }
};

// Arrow key held over the list: each step is handled before the load the
// first one queued. Every load but the last would read the same device again
// and hold the window 200 ms each.
TEST_F(BurstTest, QuickFocusChangesGiveOneLoadOfTheRowFocusedLast)
{
    const std::vector<TEmulatedHidDevice*> devices = PlugInMany(5);
    QTreeWidget& list = List();
    for (int i = 0; i < 5; ++i) {
        list.setCurrentItem(list.topLevelItem(i));
    }
    Settle();
    EXPECT_EQ(Requests(devices), (std::vector<std::size_t>{0, 0, 0, 0, 1}));
    EXPECT_EQ(Control<QLineEdit>("edtSSID").text(), QStringLiteral("Net-4"));
    EXPECT_TRUE(Messages.empty());
}

struct TDuringTheBox {
    const char* Name;
    // Runs while the failed load's box is up (its own event loop turns).
    std::function<void(BurstTest&)> Act;
    std::vector<std::size_t> Requests; // of SN-0 .. SN-3 in the end
    bool FocusedInTheEnd;
};

void PrintTo(const TDuringTheBox& row, std::ostream* out)
{
    *out << row.Name;
}

class DuringTheBoxTest : public BurstTest, public ::testing::WithParamInterface<TDuringTheBox> {};

// While the box of a failed load is up, nothing loads inside its event loop;
// afterwards exactly one load follows, of the row focused then, or none when
// no row is focused any more.
TEST_P(DuringTheBoxTest, NothingLoadsInsideTheBoxAndOneLoadOfTheFocusedRowFollows)
{
    const std::vector<TEmulatedHidDevice*> devices = PlugInMany(4);
    devices[0]->Emulator().Faults().NoReply = true;
    std::vector<std::size_t> requestsInTheBox;
    bool inTheBox = false;
    Window->SetMessageSink([&](TMessageKind kind, const QString& text) {
        Messages.push_back(TShownMessage{kind, text});
        if (inTheBox) {
            return;
        }
        inTheBox = true;
        GetParam().Act(*this);
        Settle(); // the box's own event loop
        requestsInTheBox = Requests(devices);
        inTheBox = false;
    });
    FocusRow(0);
    Settle();

    EXPECT_EQ(requestsInTheBox, (std::vector<std::size_t>{1, 0, 0, 0})) << "a load ran inside the box";
    EXPECT_EQ(Requests(devices), GetParam().Requests);
    EXPECT_EQ(MessageTexts(), QStringList{kLoadFailed});
    EXPECT_EQ(Window->GetSelectedDevice() != nullptr, GetParam().FocusedInTheEnd);
    EXPECT_EQ(Control<QPushButton>("btnSave").isEnabled(), GetParam().FocusedInTheEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Events, DuringTheBoxTest,
    ::testing::Values(TDuringTheBox{"FocusMovesOnThreeTimes",
                                    [](BurstTest& test) {
                                        for (int row = 1; row <= 3; ++row) {
                                            test.List().setCurrentItem(test.List().topLevelItem(row));
                                        }
                                    },
                                    {1, 0, 0, 1},
                                    true},
                      TDuringTheBox{
                          "DevicePluggedIn", [](BurstTest& test) { test.PlugIn("SN-NEW"); }, {1, 0, 0, 0}, false}),
    [](const auto& row) { return std::string(row.param.Name); });

// A hub of devices plugged in at once: the list is filled once, not once per
// notification (1 + 2 + ... + 64 rows).
TEST_F(BurstTest, BurstOfPlugEventsRebuildsTheListOnce)
{
    int rowsInserted = 0;
    QObject::connect(List().model(), &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int first, int last) { rowsInserted += last - first + 1; });
    for (int i = 0; i < 64; ++i) {
        Controller->PlugIn(Identity("SN-" + std::to_string(i)));
    }
    Settle();
    EXPECT_EQ(List().topLevelItemCount(), 64);
    EXPECT_EQ(rowsInserted, 64);
}

// Device A loaded, then device B's load failed: the form still shows A's
// settings, pass phrase included. A Save must not write them to B.
TEST_F(BurstTest, SaveAfterAFailedLoadOfAnotherDeviceSendsNothing)
{
    TEmulatedHidDevice& first = PlugIn("SN-A", Named("Workshop"));
    TEmulatedHidDevice& second = PlugIn("SN-B", Named("Lab"));
    FocusRow(0);
    ASSERT_EQ(Control<QLineEdit>("edtSSID").text(), QStringLiteral("Workshop"));
    second.Emulator().Faults().NoReply = true;
    FocusRow(1);
    ASSERT_EQ(MessageTexts(), QStringList{kLoadFailed});
    const std::size_t requestsBefore = second.OutputReportsWritten();

    Click("btnSave");
    EXPECT_EQ(MessageTexts(), (QStringList{kLoadFailed, kLoadFirst}));
    EXPECT_EQ(second.OutputReportsWritten(), requestsBefore);
    EXPECT_EQ(second.Emulator().WritesAccepted(), 0);
    EXPECT_EQ(Control<QLineEdit>("edtSSID").text(), QStringLiteral("Workshop")) << "the form keeps its values";

    // B's own settings, once loaded, may be saved back to it.
    second.Emulator().Faults().NoReply = false;
    Click("btnLoad");
    ASSERT_EQ(Control<QLineEdit>("edtSSID").text(), QStringLiteral("Lab"));
    Click("btnSave");
    EXPECT_EQ(second.Emulator().WritesAccepted(), 1);
    // And A's, after A is loaded again.
    FocusRow(0);
    Click("btnSave");
    EXPECT_EQ(first.Emulator().WritesAccepted(), 1);
    EXPECT_EQ(MessageTexts(), (QStringList{kLoadFailed, kLoadFirst, kSaved, kSaved}));
}

} // namespace
} // namespace tessaro::test
