#include "uHidIdentity.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace tessaro {
namespace {

struct THidIdCase {
    const char* Text;
    std::optional<THidIdentity> Expected;
};

THidIdentity Identity(std::uint16_t bus, std::uint16_t vendor, std::uint16_t product)
{
    return {bus, vendor, product};
}

TEST(ParseHidId, ReadsBusVendorAndProduct)
{
    const THidIdCase cases[] = {
        {"0003:00002047:00000301", Identity(0x0003, 0x2047, 0x0301)},
        {"0005:0000ABCD:0000EF01", Identity(0x0005, 0xABCD, 0xEF01)},
        {"0005:0000abcd:0000ef01", Identity(0x0005, 0xABCD, 0xEF01)},
        {"0005:0000aBcD:0000Ef01", Identity(0x0005, 0xABCD, 0xEF01)},
        // The kernel pads, but the field width is no part of the value.
        {"3:2047:301", Identity(0x0003, 0x2047, 0x0301)},
        // 32-bit fields: only the low 16 bits are the USB-style ID.
        {"0018:12342047:FFFF0301", Identity(0x0018, 0x2047, 0x0301)},
        {"FFFF:FFFFFFFF:00000000", Identity(0xFFFF, 0xFFFF, 0x0000)},
        {"  0003:00002047:00000301\n", Identity(0x0003, 0x2047, 0x0301)},
        {"\t0003:00002047:00000301\r", Identity(0x0003, 0x2047, 0x0301)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const auto identity = ParseHidId(c.Text);
        ASSERT_TRUE(identity.has_value());
        EXPECT_EQ(identity->Bus, c.Expected->Bus);
        EXPECT_EQ(identity->VendorID, c.Expected->VendorID);
        EXPECT_EQ(identity->ProductID, c.Expected->ProductID);
    }
}

TEST(ParseHidId, RefusesMalformedText)
{
    const char* const cases[] = {
        "",
        "   ",
        "0003:00002047",             // two fields
        "0003:00002047:00000301:01", // four fields
        "0003:00002047:00000301:",   // trailing colon
        ":00002047:00000301",        // empty bus
        "0003::00000301",            // empty vendor
        "0003:00002047:",            // empty product
        "0003:0000204G:00000301",    // not hex
        "0003:000002047:00000301",   // nine digits: wider than 32 bits
        "0003:0x2047:00000301",      // no C prefixes
        "0003:+2047:00000301",       // no signs
        "0003: 00002047:00000301",   // blanks only around the whole value
        "0003:00002047 :00000301",
        "00010003:00002047:00000301", // bus is 16 bits wide
        "HID_ID=0003:00002047:00000301",
    };
    for (const char* text : cases) {
        EXPECT_FALSE(ParseHidId(text).has_value()) << "accepted \"" << text << "\"";
    }
}

// The uevent of a hid device as the kernel writes it.
constexpr std::string_view kUevent = "DRIVER=hid-generic\n"
                                     "HID_ID=0003:00002047:00000301\n"
                                     "HID_NAME=Tessaro Device  WiFi=Bridge\n"
                                     "HID_PHYS=usb-0000:00:14.0-2/input0\n"
                                     "HID_UNIQ=\n"
                                     "MODALIAS=hid:b0003g0001v00002047p00000301\n";

TEST(UeventValue, FindsValueOfKey)
{
    struct TCase {
        std::string_view Uevent;
        const char* Key;
        std::optional<std::string> Expected;
    };
    const TCase cases[] = {
        {kUevent, "HID_ID", "0003:00002047:00000301"},
        // Blanks inside a value stay; only the first '=' splits the line.
        {kUevent, "HID_NAME", "Tessaro Device  WiFi=Bridge"},
        {kUevent, "MODALIAS", "hid:b0003g0001v00002047p00000301"},
        // Present but empty is not missing: a device without a serial number.
        {kUevent, "HID_UNIQ", ""},
        {kUevent, "HID_SERIAL", std::nullopt},
        // Keys match whole and by case, never by prefix.
        {kUevent, "HID", std::nullopt},
        {kUevent, "HID_I", std::nullopt},
        {kUevent, "hid_id", std::nullopt},
        {kUevent, "", std::nullopt},
        {"HID_IDX=1\nHID_ID=2\n", "HID_ID", "2"},
        {"HID_ID=first\nHID_ID=second\n", "HID_ID", "first"},
        {"DRIVER=x\nHID_ID=last", "HID_ID", "last"},
        {"HID_ID=crlf\r\nHID_NAME=n\r\n", "HID_ID", "crlf"},
        {"  HID_ID =  padded \t\n", "HID_ID", "padded"},
        {"not a pair\n\n=orphan\nHID_ID=after\n", "HID_ID", "after"},
        {"", "HID_ID", std::nullopt},
        {"HID_ID\n", "HID_ID", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "key \"" << c.Key << "\" in \"" << c.Uevent << "\"");
        EXPECT_EQ(UeventValue(c.Uevent, c.Key), c.Expected);
    }
}

TEST(UeventValue, ValueMayHoldZeroBytes)
{
    using namespace std::string_literals;
    const std::string uevent = "HID_NAME=a\0b\nHID_ID=3:1:2\n"s;
    EXPECT_EQ(UeventValue(uevent, "HID_NAME"), "a\0b"s);
    EXPECT_EQ(UeventValue(uevent, "HID_ID"), "3:1:2");
}

TEST(UeventValue, FeedsParseHidId)
{
    const auto value = UeventValue(kUevent, "HID_ID");
    ASSERT_TRUE(value.has_value());
    const auto identity = ParseHidId(*value);
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(identity->Bus, 0x0003);
    EXPECT_EQ(identity->VendorID, 0x2047);
    EXPECT_EQ(identity->ProductID, 0x0301);
}

} // namespace
} // namespace tessaro
