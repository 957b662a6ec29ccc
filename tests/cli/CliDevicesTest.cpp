// Which device a DEVICE argument names, and what a person is told when it
// names none or several.

#include "uCliDevices.h"
#include "uDeviceAccess.h"

#include <gtest/gtest.h>

namespace tessaro {
namespace {

// The IDs default to those of the module, so only an entry for a foreign device has to name them.
// Such entries are given position 0 here, while modules count from 1.
TCliDevice Device(const char* node, const char* serial, int position, std::uint16_t vendor = kModuleVendorID,
                  std::uint16_t product = kModuleProductID)
{
    TCliDevice device;
    device.Identity.Path = node;
    device.Identity.SerialNumber = serial;
    device.Identity.VendorID = vendor;
    device.Identity.ProductID = product;
    device.Position = position;
    return device;
}

// Two modules share a serial number (a blank batch), one has the serial
// number "1" (which is also a position), one has none; a keypad is listed too.
const std::vector<TCliDevice> kPresent = {
    Device("/dev/hidraw0", "KV-1", 1), Device("/dev/hidraw1", "2", 2),
    Device("/dev/hidraw2", "SAME", 3), Device("/dev/hidraw3", "SAME", 4),
    Device("/dev/hidraw4", "", 5),     Device("/dev/hidraw5", "GC-7781", 0, 0x04D8, 0x000A),
};

TEST(ChooseDevice, ByPositionSerialOrNode)
{
    // Each row names either the node that must be chosen or the problem and code expected instead.
    // Three rows share the keypad's data: its serial number and its node are refused as the wrong
    // kind of device, and its position "0" matches nothing at all.
    const struct {
        const char* Name;
        const char* Chosen; // node, or nullptr when it must fail
        const char* Problem;
        // The default lets rows that expect a device leave the code out; it is compared only when
        // the choice must fail.
        const char* Code = "";
    } rows[] = {
        {"KV-1", "/dev/hidraw0", nullptr},
        {"1", "/dev/hidraw0", nullptr},
        {"/dev/hidraw4", "/dev/hidraw4", nullptr},
        {"5", "/dev/hidraw4", nullptr},
        // Serial number 2 and position 2 are the same device: no ambiguity.
        {"2", "/dev/hidraw1", nullptr},
        {"3", "/dev/hidraw2", nullptr},
        {"SAME", nullptr,
         "\"SAME\" names 2 devices; name one by node or position:\n  3  /dev/hidraw2  SAME\n"
         "  4  /dev/hidraw3  SAME\n",
         "ambiguous_device"},
        {"KV-9", nullptr, "No device matches \"KV-9\". The devices present:\n  1  /dev/hidraw0  KV-1\n",
         "unknown_device"},
        {"6", nullptr, "No device matches \"6\"", "unknown_device"},
        {"0", nullptr, "No device matches \"0\"", "unknown_device"},
        {"GC-7781", nullptr, "\"GC-7781\" is not a 2047:0301 device.", "unknown_device"},
        {"/dev/hidraw5", nullptr, "\"/dev/hidraw5\" is not a 2047:0301 device.", "unknown_device"},
        {"\x1B[2J", nullptr, "No device matches \"\\x1B[2J\"", "unknown_device"},
    };
    for (const auto& row : rows) {
        const TDeviceChoice choice = ChooseDevice(kPresent, QString::fromUtf8(row.Name));
        if (row.Chosen != nullptr) {
            // A failed choice counts as size 0, so it is never dereferenced, and the ASSERT
            // protects the call of front() below.
            ASSERT_EQ(choice ? choice->size() : 0U, 1U) << row.Name << ": " << choice.ProblemText();
            EXPECT_EQ(choice->front()->Identity.Path, row.Chosen) << row.Name;
        } else {
            EXPECT_FALSE(choice.HasValue()) << row.Name;
            // Only a part of the message is compared, which lets a row give the start of a
            // candidate list without repeating all of it.
            EXPECT_TRUE(QString::fromStdString(choice.ProblemText()).contains(QString::fromUtf8(row.Problem)))
                << row.Name << " -> " << choice.ProblemText();
            // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
            EXPECT_STREQ(ErrorWord(choice.Problem()->Code), row.Code) << row.Name;
        }
    }
    // The device without a serial number is listed as such among candidates.
    EXPECT_TRUE(QString::fromStdString(ChooseDevice(kPresent, QStringLiteral("KV-9")).ProblemText())
                    .contains(QStringLiteral("  5  /dev/hidraw4  (no serial number)\n")));
}

TEST(ChooseDevice, LeftOutOnlyWithExactlyOneMatchingDevice)
{
    // The keypad comes first, so code that simply took the first entry would choose the wrong
    // device and fail the serial number check.
    const std::vector<TCliDevice> one = {Device("/dev/hidraw0", "GC", 0, 0x04D8, 0x000A),
                                         Device("/dev/hidraw1", "KV-1", 1)};
    const TDeviceChoice only = ChooseDevice(one, std::nullopt);
    ASSERT_EQ(only ? only->size() : 0U, 1U);
    EXPECT_EQ(only->front()->Identity.SerialNumber, "KV-1");

    // Six devices are listed but the message must speak of five, since the keypad is not a
    // candidate.
    const TDeviceChoice several = ChooseDevice(kPresent, std::nullopt);
    EXPECT_FALSE(several.HasValue());
    EXPECT_TRUE(
        QString::fromStdString(several.ProblemText()).startsWith(QStringLiteral("5 devices are present; name one")));
    EXPECT_STREQ(ErrorWord(several.Problem()->Code), "ambiguous_device");

    // A list with only a foreign device has to be treated like one without devices.
    const std::vector<TCliDevice> none = {Device("/dev/hidraw0", "GC", 0, 0x04D8, 0x000A)};
    EXPECT_EQ(ChooseDevice(none, std::nullopt).ProblemText(), "No device found!");
    // Even with an argument given, the answer is that no device was found, not that nothing
    // matches "1": without a module there are no candidates to list.
    EXPECT_EQ(ChooseDevice(none, QStringLiteral("1")).ProblemText(), "No device found!");
    EXPECT_EQ(ChooseAll(none).ProblemText(), "No device found!");
    EXPECT_STREQ(ErrorWord(ChooseAll(none).Problem()->Code), "no_device");
    EXPECT_STREQ(ErrorWord(ChooseDevice(none, std::nullopt).Problem()->Code), "no_device");
    // Taking all devices includes the two with the same serial number and the one without any,
    // which cannot be told apart by serial; only the keypad is left out.
    EXPECT_EQ(ChooseAll(kPresent)->size(), 5U);
}

} // namespace
} // namespace tessaro
