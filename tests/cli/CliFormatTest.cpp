// What set, import and apply report per device, for people and for programs:
// the result word, the node beside the serial, the fields that change with
// their old and new values (never a pass phrase), and a stable error code.

#include "CommandPrinters.h"
#include "uCliFormat.h"
#include "uCliJobs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace tessaro {
namespace {

// Builds job results by hand and checks how they are reported, as JSON for programs and as lines
// for people. Result sets the outcome and the device's names, Before supplies the settings a
// device held, and a test that needs a difference edits a copy as Wanted and lets ChangedFields
// list what differs. ResultJson turns that into old and new values, which Parsed reads back
// through Qt so that the tests compare values rather than spacing. The remaining tests cover the
// text lines, the exit codes and the error words.
TKorvanWifiConfiguration Before()
{
    return {
        .SSID = "Caf\xE9", // Latin-1, not UTF-8
        .Password = "old-secret",
        .Security = 9,
        .DHCP = false,
        .IP = {192, 168, 1, 50},
        .Mask = {255, 255, 255, 0},
    };
}

// Problem, OpenError and the settings keep their defaults; a test that needs them fills them in
// afterwards.
TJobResult Result(TUpdateOutcome outcome, const char* node, const char* serial)
{
    TJobResult result;
    result.Device.Identity.Path = node;
    result.Device.Identity.SerialNumber = serial;
    result.Update.Outcome = outcome;
    return result;
}

// Qt keeps object keys sorted, so the key lists compared below are alphabetical and say nothing
// about the order in which the members were written. A text that does not parse fails the test
// here and gives an empty object.
QJsonObject Parsed(const TJsonObject& object)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(FormatJson(object)), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError);
    return document.object();
}

TEST(CliResults, ChangesCarryOldAndNewButNeverThePassphrase)
{
    TJobResult result = Result(TUpdateOutcome::WouldChange, "/dev/hidraw3", "KV-1");
    // Wanted starts as the same settings, and then each field that can be reported is given
    // another value, so all six must turn up in the changes.
    result.Update.Before = Before();
    result.Update.Wanted = Before();
    result.Update.Wanted.SSID = "Garden";
    result.Update.Wanted.Password = "new-secret";
    result.Update.Wanted.Security = 5;
    result.Update.Wanted.DHCP = true;
    result.Update.Wanted.IP = {10, 0, 0, 7};
    result.Update.Wanted.Mask = {255, 0, 0, 0};
    // Has to follow the edits above, since the list is worked out from the two configurations as
    // they are at this point.
    result.Update.Changes = ChangedFields(*result.Update.Before, result.Update.Wanted);

    // The second argument marks a dry run. The result word is then still \"changed\"; the dry_run
    // member is what tells a planned change from one that was made.
    const TJsonObject object = ResultJson(result, true);
    const std::string text = FormatJson(object);
    // Both pass phrases contain \"secret\", so one search catches either of them anywhere in the
    // text.
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    const QJsonObject json = Parsed(object);
    EXPECT_EQ(json.value("result").toString(), "changed");
    EXPECT_TRUE(json.value("dry_run").toBool());
    const QJsonObject changes = json.value("changes").toObject();
    EXPECT_EQ(changes.keys(), (QStringList{"dhcp", "ip", "mask", "password", "security", "ssid"}));
    // The old name ends in the single byte E9, which is not UTF-8, so it is given in hex under
    // old_hex: 43 61 66 e9. The new one is plain text and keeps the key \"new\". Each side picks
    // its form separately.
    EXPECT_EQ(changes.value("ssid").toObject(), (QJsonObject{{"old_hex", "436166e9"}, {"new", "Garden"}}));
    EXPECT_EQ(changes.value("password").toObject(), (QJsonObject{{"changed", true}}));
    EXPECT_EQ(changes.value("security").toObject(), (QJsonObject{{"old", 9}, {"new", 5}}));
    EXPECT_EQ(changes.value("dhcp").toObject(), (QJsonObject{{"old", false}, {"new", true}}));
    EXPECT_EQ(changes.value("ip").toObject(), (QJsonObject{{"old", "192.168.1.50"}, {"new", "10.0.0.7"}}));
    EXPECT_EQ(changes.value("mask").toObject(), (QJsonObject{{"old", "255.255.255.0"}, {"new", "255.0.0.0"}}));
}

// A diff made from the changes must not show an old pass phrase the device
// did not hold, nor a new one when it is cleared.
TEST(CliResults, PassphraseChangeSaysWhenItWasOrBecomesEmpty)
{
    // was_empty goes with an empty old pass phrase and cleared with an empty new one; when both
    // hold text, only changed is given.
    const struct {
        const char* Old;
        const char* New;
        QJsonObject Expected;
    } rows[] = {
        {"old-secret", "new-secret", QJsonObject{{"changed", true}}},
        {"", "new-secret", QJsonObject{{"changed", true}, {"was_empty", true}}},
        {"old-secret", "", QJsonObject{{"changed", true}, {"cleared", true}}},
    };
    for (const auto& row : rows) {
        TJobResult result = Result(TUpdateOutcome::Changed, "/dev/hidraw3", "KV-1");
        result.Update.Before = Before();
        result.Update.Before->Password = row.Old;
        // Copied after the old pass phrase is set, so that the pass phrase is the one field that
        // differs.
        result.Update.Wanted = *result.Update.Before;
        result.Update.Wanted.Password = row.New;
        result.Update.Changes = ChangedFields(*result.Update.Before, result.Update.Wanted);
        const QJsonObject changes = Parsed(ResultJson(result, false)).value("changes").toObject();
        EXPECT_EQ(changes.value("password").toObject(), row.Expected) << row.Old << " -> " << row.New;
    }
}

TEST(CliResults, EachOutcomeHasItsWordAndCode)
{
    // Neither of the first two has a serial number, so only the node can name them in a report.
    TJobResult changed = Result(TUpdateOutcome::Changed, "/dev/hidraw0", "");
    TJobResult unchanged = Result(TUpdateOutcome::Unchanged, "/dev/hidraw1", "");
    TJobResult unconfirmed = Result(TUpdateOutcome::Unconfirmed, "/dev/hidraw2", "KV-3");
    unconfirmed.Problem = TCliProblem{TCliErrorCode::NoReply, "no reply from the device to the write request"};
    TJobResult denied = Result(TUpdateOutcome::Failed, "/dev/hidraw4", "KV-5");
    denied.OpenError = THidOpenError::PermissionDenied;
    denied.Problem = TCliProblem{TCliErrorCode::PermissionDenied, PermissionHint()};
    const struct {
        // A reference, so the results above must outlive the table and stay unaltered while it is
        // used.
        const TJobResult& Result;
        const char* Word;
        const char* Code; // nullptr: null
    } rows[] = {
        {changed, "changed", nullptr},
        {unchanged, "unchanged", nullptr},
        {unconfirmed, "unconfirmed", "no_reply"},
        {denied, "failed", "permission_denied"},
    };
    for (const auto& row : rows) {
        const QJsonObject json = Parsed(ResultJson(row.Result, false));
        const std::string node = row.Result.Device.Identity.Path;
        // The same seven keys come with every outcome; where there is no error, its two members
        // are null rather than absent, so a reader need not test for them.
        EXPECT_EQ(json.keys(), (QStringList{"changes", "dry_run", "error", "error_code", "node", "result", "serial"}))
            << node;
        // Two devices without a serial number are told apart by node.
        EXPECT_EQ(json.value("node").toString().toStdString(), node);
        EXPECT_EQ(json.value("result").toString().toStdString(), row.Word) << node;
        EXPECT_EQ(json.value("changes").toObject(), QJsonObject{}) << node;
        if (row.Code == nullptr) {
            EXPECT_TRUE(json.value("error").isNull()) << node;
            EXPECT_TRUE(json.value("error_code").isNull()) << node;
        } else {
            EXPECT_EQ(json.value("error").toString().toStdString(), row.Result.Problem->Text) << node;
            EXPECT_EQ(json.value("error_code").toString().toStdString(), row.Code) << node;
        }
    }
    // A device goes by its serial number, or by its node when that is empty. The words line up
    // behind the longest name: /dev/hidraw0 has 12 characters and two spaces follow, so KV-3 is
    // padded with ten.
    EXPECT_EQ(ResultsText({changed, unconfirmed, denied}, false),
              "/dev/hidraw0  changed\nKV-3          unconfirmed\nKV-5          failed\n");
    // An unconfirmed device beside a changed one gives 1. A denied one gives 4 even when an
    // unconfirmed one is listed before it.
    EXPECT_EQ(ExitCodeOf({changed, unconfirmed}), 1);
    EXPECT_EQ(ExitCodeOf({unconfirmed, denied}), 4);
    // No results still make a valid JSON document, an empty array.
    EXPECT_EQ(ResultsJson({}, false), "[]\n");
}

TEST(CliResults, StationLinesOneObjectPerLineWithTheTime)
{
    TJobResult result = Result(TUpdateOutcome::Changed, "/dev/hidraw0", "KV-1");
    const std::string line = StationLine(result, "2026-03-01T10:22:03+01:00", true);
    // The first line break must also be the last character: a record spread over several lines
    // would break a log that is read line by line.
    ASSERT_EQ(line.find('\n'), line.size() - 1) << line;
    const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    EXPECT_EQ(json.value("time").toString(), "2026-03-01T10:22:03+01:00");
    EXPECT_EQ(json.value("result").toString(), "changed");
    // The default of true makes the check fail if the member is missing, not just if it is true.
    EXPECT_FALSE(json.value("dry_run").toBool(true));
    EXPECT_EQ(StationLine(result, "2026-03-01T10:22:03+01:00"), "KV-1  changed  2026-03-01T10:22:03+01:00\n");
}

// An exchange's failure keeps its stable word for programs, whatever the
// sentence for people says.
TEST(CliResults, ErrorCodesOfTheExchangeFailures)
{
    // The words are an interface of their own and need not follow the enumerators: NoDevice is
    // \"gone\" and MalformedFrame is \"malformed_reply\".
    const struct {
        TExchangeFailure Failure;
        const char* Code;
    } rows[] = {
        {TExchangeFailure::NoDevice, "gone"},
        {TExchangeFailure::InUse, "in_use"},
        {TExchangeFailure::NotSent, "not_sent"},
        {TExchangeFailure::NoReply, "no_reply"},
        {TExchangeFailure::Refused, "refused"},
        {TExchangeFailure::UnexpectedReply, "unexpected_reply"},
        {TExchangeFailure::MalformedFrame, "malformed_reply"},
        {TExchangeFailure::NotKept, "not_kept"},
    };
    for (const auto& row : rows) {
        // Compares the characters; a plain comparison would compare the two pointers.
        EXPECT_STREQ(ErrorWord(ErrorCodeOf(TExchangeError{row.Failure, 0, {}})), row.Code);
    }
}

} // namespace
} // namespace tessaro
