// The printers must be the ones gtest finds: a failure that compares records
// shows their fields, not "8-byte object <...>" or a bare number.

#include "CommandPrinters.h"

#include <gtest/gtest.h>

#include <string>

namespace tessaro::test {
namespace {

// Goes through testing::PrintToString, not PrintTo directly, so a printer that gtest cannot find
// fails here as well as one with wrong text.
TEST(Printers, FailuresShowTheFieldsAndNames)
{
    const TKorvanWifiConfiguration configuration{
        .SSID = "ab",
        .Password = TByteString("\xFF\0", 2),
        .Security = 5,
        .DHCP = true,
        .IP = {10, 0, 0, 1},
        .Mask = {255, 0, 0, 0},
        .MAC = {0, 1, 2, 3, 4, 255},
    };
    // Fields not set below are expected to print as 0. Length 3 beside a single data byte shows
    // that the printer takes both as they are, and 0x2A comes out as 42.
    TOrvixFormat97 frame;
    frame.Prefix = 0x2A;
    frame.Length = 3;
    frame.Data = "A";
    struct Row {
        std::string Printed;
        std::string Expected;
    };
    const Row rows[] = {
        {testing::PrintToString(configuration),
         "{SSID [97 98] Password [255 0] Security 5 DHCP 1 IP 10 0 0 1 Mask 255 0 0 0 MAC 0 1 2 3 4 255}"},
        {testing::PrintToString(frame),
         "{Prefix 42 FormatCode 0 Length 3 Address 0 Tag 0 Code 0 Data [65] Checksum 0 Terminator 0}"},
        {testing::PrintToString(TExchangeFailure::MalformedFrame), "MalformedFrame"},
        {testing::PrintToString(TExchangeError{TExchangeFailure::Refused, 7, ""}), "{Refused Code 7}"},
        {testing::PrintToString(TExchangeError{TExchangeFailure::MalformedFrame, 0, "short"}),
         "{MalformedFrame Code 0 Detail \"short\"}"},
        {testing::PrintToString(TUpdateOutcome::Unconfirmed), "Unconfirmed"},
        {testing::PrintToString(TUpdateStep::ReadBack), "ReadBack"},
        {testing::PrintToString(TConfigurationField::Mask), "mask"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.Printed, row.Expected);
    }
}

} // namespace
} // namespace tessaro::test
