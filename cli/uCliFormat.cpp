/*
 * Turns listed devices, a device's configuration and job results into what the commands print, as
 * aligned text or as JSON. Text is built as rows of cells that AlignedTable pads into columns.
 * ResultJson makes the object for one device, which ResultsJson collects into an array and
 * StationLine extends with a time. The configured pass phrase is written out in clear only by
 * ConfigurationText, and only when its caller asks for that. No function here keeps state between
 * calls.
 */
#include "uCliFormat.h"

#include "uCliText.h"
#include "uNetAddress.h"

#include <QDateTime>

#include <algorithm>
#include <cstdio>

namespace tessaro {

namespace {

// Columns on a terminal: one per code point, not per byte.
std::size_t DisplayWidth(const std::string& text)
{
    // UTF-8 continuation bytes have the form 10xxxxxx, so every byte but those starts a code
    // point: "é" is C3 A9, of which only C3 is counted, giving 1. Double-width and combining
    // characters count as one as well.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Four upper-case hex digits with leading zeros, so 0x46D becomes "046D". Sixteen bits never need
// more than four digits, so the buffer always has room for the terminator.
std::string VidPid(std::uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

std::string Serial(const TCliDevice& device)
{
    return EscapeForTerminal(device.Identity.SerialNumber);
}

// The number is printed even when SecurityName knows no name for it, so an unlisted value read
// from a device still shows.
std::string SecurityText(std::uint8_t security)
{
    const std::optional<std::string_view> name = SecurityName(security);
    return std::to_string(security) + (name ? " (" + std::string(*name) + ")" : std::string(" (not in the list)"));
}

// Emptiness is tested before show, so a masked listing still tells whether a pass phrase is set.
// The mask has a fixed length and gives away nothing about the real one.
std::string PasswordText(TByteView password, bool show)
{
    if (password.empty()) {
        return "(not set)";
    }
    return show ? EscapeForTerminal(password) : kMaskedPassword;
}

// One setting as a dry run shows it. The pass phrase is masked here whatever the caller wants, so
// a change from one non-empty phrase to another shows the same mask on both sides.
std::string FieldValue(TConfigurationField field, const TKorvanWifiConfiguration& configuration)
{
    switch (field) {
    case TConfigurationField::SSID: {
        // Appended: a literal plus a string draws GCC 12's false -Wrestrict.
        std::string quoted(1, '"');
        // The quotes make leading and trailing spaces visible.
        quoted += EscapeForTerminal(configuration.SSID);
        quoted += '"';
        return quoted;
    }
    case TConfigurationField::Password:
        return PasswordText(configuration.Password, false);
    case TConfigurationField::Security:
        return SecurityText(configuration.Security);
    case TConfigurationField::DHCP:
        return configuration.DHCP ? "on" : "off";
    case TConfigurationField::IP:
        return IPToText(configuration.IP);
    case TConfigurationField::Mask:
        return IPToText(configuration.Mask);
    }
    // Reached only by a value outside the enumerators. Without a default label, a compiler that
    // checks switches can point out an enumerator added later.
    return {};
}

// What a change empties, said in words: an empty pass phrase or SSID does not
// show in a masked or quoted value, and clearing one is seldom a slip to miss.
std::string EmptiedFields(const TJobResult& result)
{
    const TUpdateResult& update = result.Update;
    const bool changes = update.Outcome == TUpdateOutcome::Changed || update.Outcome == TUpdateOutcome::WouldChange;
    // An update that failed or changed nothing has cleared nothing, so it gets no remark.
    if (!result.Succeeded() || !changes) {
        return {};
    }
    std::string text;
    for (const TConfigurationField field : update.Changes) {
        // Only fields listed in Changes are looked at, so a pass phrase that was empty and stays
        // empty is not reported as cleared.
        const char* said = field == TConfigurationField::Password && update.Wanted.Password.empty()
                               ? "pass phrase: cleared"
                           : field == TConfigurationField::SSID && update.Wanted.SSID.empty() ? "SSID: empty"
                                                                                              : nullptr;
        if (said != nullptr) {
            text += (text.empty() ? "" : ", ") + std::string(said);
        }
    }
    return text;
}

} // namespace

std::string AlignedTable(const std::vector<std::vector<std::string>>& rows)
{
    // Two passes: the first finds the widest cell of each column over all rows, the second pads to
    // it.
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        // Rows may differ in length. Taking the maximum keeps a short row from cutting off columns
        // that an earlier, longer row has measured.
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (std::size_t column = 0; column < row.size(); ++column) {
            widths[column] = std::max(widths[column], DisplayWidth(row[column]));
        }
    }
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t column = 0; column < row.size(); ++column) {
            line += row[column];
            // The last cell of a row is not padded, so lines carry no trailing spaces.
            if (column + 1 < row.size()) {
                // Cannot go below zero, since widths holds the maximum over these same cells. With
                // "Password:" (9) as the widest cell, "IP:" (3) gets 9 - 3 + 2 = 8 spaces.
                line.append(widths[column] - DisplayWidth(row[column]) + 2, ' ');
            }
        }
        text += line + "\n";
    }
    return text;
}

std::string ListText(const std::vector<const TCliDevice*>& devices)
{
    std::vector<std::vector<std::string>> rows = {{"#", "NODE", "VID/PID", "VENDOR", "PRODUCT", "SERIAL"}};
    for (const TCliDevice* device : devices) {
        const THidDeviceInfo& identity = device->Identity;
        rows.push_back({device->IsMatching() ? std::to_string(device->Position) : "-", EscapeForTerminal(identity.Path),
                        VidPid(identity.VendorID) + "/" + VidPid(identity.ProductID),
                        EscapeForTerminal(identity.VendorName), EscapeForTerminal(identity.ProductName),
                        EscapeForTerminal(identity.SerialNumber)});
    }
    return AlignedTable(rows);
}

// Carries no position, unlike ListText. The two IDs are strings of hex digits, not JSON numbers.
std::string ListJson(const std::vector<const TCliDevice*>& devices)
{
    std::vector<TJsonObject> array;
    for (const TCliDevice* device : devices) {
        const THidDeviceInfo& identity = device->Identity;
        array.push_back({{"node", identity.Path},
                         {"vendor", identity.VendorName},
                         {"product", identity.ProductName},
                         {"vid", VidPid(identity.VendorID)},
                         {"pid", VidPid(identity.ProductID)},
                         {"serial", identity.SerialNumber}});
    }
    return FormatJson(array);
}

std::string ConfigurationText(const TCliDevice& device, const TKorvanWifiConfiguration& configuration,
                              bool showPassword)
{
    return AlignedTable({
        {"Node:", EscapeForTerminal(device.Identity.Path)},
        {"Serial:", Serial(device)},
        {"SSID:", EscapeForTerminal(configuration.SSID)},
        {"Password:", PasswordText(configuration.Password, showPassword)},
        {"Security:", SecurityText(configuration.Security)},
        {"DHCP:", configuration.DHCP ? "on" : "off"},
        {"IP:", IPToText(configuration.IP)},
        {"Net mask:", IPToText(configuration.Mask)},
        {"MAC:", MACToText(configuration.MAC, "-")},
    });
}

std::string ResultsText(const std::vector<TJobResult>& results, bool dryRun)
{
    std::vector<std::vector<std::string>> rows;
    for (const TJobResult& result : results) {
        std::string word = ResultWord(result);
        // ResultWord says "changed" for this outcome too; in a dry run that would read as if the
        // device had been written.
        if (dryRun && result.Update.Outcome == TUpdateOutcome::WouldChange) {
            word = "would change";
        }
        rows.push_back({DeviceLabel(result.Device).toStdString(), word});
        // The third cell exists only when something is emptied; AlignedTable accepts rows of
        // unequal length.
        if (std::string emptied = EmptiedFields(result); !emptied.empty()) {
            rows.back().push_back(std::move(emptied));
        }
    }
    if (!dryRun) {
        return AlignedTable(rows);
    }
    // Each device's line, then what would change on it.
    std::string text;
    // All result lines are aligned together and then cut apart again, so their columns still line
    // up with the change tables in between. This relies on each row giving exactly one line, in
    // the order of results.
    const std::string lines = AlignedTable(rows);
    std::size_t start = 0;
    for (const TJobResult& result : results) {
        const std::size_t end = lines.find('\n', start);
        text += lines.substr(start, end - start + 1);
        start = end + 1;
        if (result.Update.Outcome != TUpdateOutcome::WouldChange || !result.Update.Before) {
            continue;
        }
        // A table per device, so a long value on one device does not widen the columns of the
        // others.
        std::vector<std::vector<std::string>> changes;
        for (const TConfigurationField field : result.Update.Changes) {
            changes.push_back({"    " + std::string(FieldName(field)), FieldValue(field, *result.Update.Before), "->",
                               FieldValue(field, result.Update.Wanted)});
        }
        text += AlignedTable(changes);
    }
    return text;
}

TJsonObject ChangesJson(const TUpdateResult& update)
{
    TJsonObject changes;
    // Without the configuration read beforehand there are no old values to compare with.
    if (!update.Before) {
        return changes;
    }
    const TKorvanWifiConfiguration& before = *update.Before;
    const TKorvanWifiConfiguration& wanted = update.Wanted;
    for (const TConfigurationField field : update.Changes) {
        TJsonObject change;
        switch (field) {
        case TConfigurationField::SSID:
            // An SSID is a string of bytes that need not be valid text, so it is not added as a
            // plain string.
            AddTextOrHex(change, "old", before.SSID);
            AddTextOrHex(change, "new", wanted.SSID);
            break;
        case TConfigurationField::Password:
            // Never a value, old or new: only that it changes, and whether
            // from or to none (a diff must not show an old one that was not).
            change.push_back({"changed", true});
            // Setting a first pass phrase gives {"changed": true, "was_empty": true}; removing one
            // gives {"changed": true, "cleared": true}.
            if (before.Password.empty()) {
                change.push_back({"was_empty", true});
            }
            if (wanted.Password.empty()) {
                change.push_back({"cleared", true});
            }
            break;
        case TConfigurationField::Security:
            change.push_back({"old", static_cast<int>(before.Security)});
            change.push_back({"new", static_cast<int>(wanted.Security)});
            break;
        case TConfigurationField::DHCP:
            change.push_back({"old", before.DHCP});
            change.push_back({"new", wanted.DHCP});
            break;
        case TConfigurationField::IP:
            change.push_back({"old", IPToText(before.IP)});
            change.push_back({"new", IPToText(wanted.IP)});
            break;
        case TConfigurationField::Mask:
            change.push_back({"old", IPToText(before.Mask)});
            change.push_back({"new", IPToText(wanted.Mask)});
            break;
        }
        changes.push_back({std::string(FieldName(field)), std::move(change)});
    }
    return changes;
}

TJsonObject ResultJson(const TJobResult& result, bool dryRun)
{
    // A dry run that would change something also has the result "changed"; only dry_run tells the
    // two apart.
    TJsonObject object = {
        {"node", result.Device.Identity.Path},       {"serial", result.Device.Identity.SerialNumber},
        {"result", std::string(ResultWord(result))}, {"dry_run", dryRun},
        {"changes", ChangesJson(result.Update)},
    };
    if (result.Problem) {
        // The temporary list lives until the loop ends, so its members can be moved out.
        for (TJsonMember& member : ProblemJson(*result.Problem)) {
            object.push_back(std::move(member));
        }
    } else {
        // Both members are present on success as well, so a reader finds the same keys in each
        // object.
        object.push_back({"error", nullptr});
        object.push_back({"error_code", nullptr});
    }
    return object;
}

std::string ResultsJson(const std::vector<TJobResult>& results, bool dryRun)
{
    std::vector<TJsonObject> array;
    for (const TJobResult& result : results) {
        array.push_back(ResultJson(result, dryRun));
    }
    return FormatJson(array);
}

TJsonObject ProblemJson(const TCliProblem& problem)
{
    return {{"error", problem.Text}, {"error_code", std::string(ErrorWord(problem.Code))}};
}

std::string CurrentTimeText()
{
    // Qt prints no offset for a plain local time. Converting to that same offset keeps the clock
    // reading and adds the "+01:00". Both steps use one now, so the offset belongs to the moment
    // printed.
    const QDateTime now = QDateTime::currentDateTime();
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate).toStdString();
}

std::string StationLine(const TJobResult& result, const std::string& time, bool json)
{
    if (json) {
        TJsonObject object = ResultJson(result, false);
        object.push_back({"time", time});
        return FormatJsonLine(object);
    }
    std::string line = DeviceLabel(result.Device).toStdString() + "  " + ResultWord(result) + "  " + time;
    if (!result.Succeeded()) {
        // Relies on Problem being set whenever Succeeded() is false.
        line += "  " + result.Problem->Text;
    } else if (const std::string emptied = EmptiedFields(result); !emptied.empty()) {
        line += "  " + emptied;
    }
    return line + "\n";
}

} // namespace tessaro
