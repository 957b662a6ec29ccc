/*
 * Turns the bytes of an address table, CSV or JSON, into a map from serial number to address and
 * mask, or into one sentence that says what is wrong. ParseAddressTable drops a byte-order mark
 * and picks the parser by the first character that is not blank. Both parsers check the shape of
 * their own format and pass each entry to a TTableBuilder, which holds the rules common to both:
 * valid addresses, and no serial number or address used twice. The first problem ends the parse,
 * so a caller never gets part of a table.
 */
#include "uCliAddresses.h"

#include "uCliJson.h"
#include "uCliText.h"
#include "uConfigurationChange.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tessaro {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Text from the table goes through EscapeForTerminal before it enters a message, since the file
// may hold any bytes.
std::string Quoted(std::string_view text)
{
    std::string quoted(1, '"');
    quoted += EscapeForTerminal(text);
    quoted += '"';
    return quoted;
}

std::string Lower(std::string text)
{
    // The cast to unsigned char is needed: tolower is undefined for the negative values that a
    // plain char may have.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return text;
}

// The result is a view into the caller's text and lives no longer than that does.
std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// The table as it is read, with where each entry came from for the messages.
class TTableBuilder {
public:
    // where: "line 3" or "the entry \"KV-1\"".
    TCliStatus Add(const std::string& serial, std::string_view ip, std::string_view mask, const std::string& where)
    {
        if (serial.empty()) {
            return FileProblem("The address table has an empty serial number (" + where + ").");
        }
        const std::optional<TIPv4Bytes> address = ParseDottedDecimal(ip);
        const std::optional<TIPv4Bytes> netMask = ParseDottedDecimal(mask);
        // When both are malformed the message names the IP address, as the choice of words below
        // tests address first.
        if (!address || !netMask) {
            return FileProblem("The address table gives " + Quoted(serial) + " "
                               + (address ? "a net mask" : "an IP address") + " that is not a dotted IPv4 address ("
                               + where + ").");
        }
        // The change carries nothing but the mask, so whatever ValidateChange objects to is put
        // down to the mask.
        TConfigurationChange own;
        own.Mask = netMask;
        if (ValidateChange(own)) {
            return FileProblem("The address table gives " + Quoted(serial)
                               + " a net mask that is not contiguous: it must be "
                                 "ones from the left, then zeros ("
                               + where + ").");
        }
        // Looked up before the address is entered: a row repeated word for word is then reported
        // as a serial number given twice, and not as one device sharing an address with itself.
        if (const auto known = Where_.find(serial); known != Where_.end()) {
            return FileProblem("The address table names " + Quoted(serial) + " twice (" + known->second + " and "
                               + where + ").");
        }
        // A hash of the addresses given so far: a table of the size limit
        // has some 150,000 rows, too many to compare each with all before it.
        if (const auto [other, added] = ByAddress_.emplace(AddressKey(*address), serial); !added) {
            // A failed emplace returns the entry already there, so other names the device that had
            // the address first.
            return FileProblem("The address table gives " + std::string(IPToText(*address)) + " to both "
                               + Quoted(other->second) + " and " + Quoted(serial)
                               + "; each device needs its own address.");
        }
        Table_.emplace(serial, TDeviceAddress{*address, *netMask});
        Where_.emplace(serial, where);
        return {};
    }

    // Moves the table out, so it is called once, after the last Add. A CSV with nothing but its
    // header and an empty JSON object both end in the problem here.
    TAddressTableParse Finish()
    {
        if (Table_.empty()) {
            return FileProblem("The address table names no device.");
        }
        return std::move(Table_);
    }

private:
    static std::uint32_t AddressKey(const TIPv4Bytes& address)
    {
        return (std::uint32_t{address[0]} << 24) | (std::uint32_t{address[1]} << 16) | (std::uint32_t{address[2]} << 8)
               | std::uint32_t{address[3]};
    }

    TAddressTable Table_;
    std::map<std::string, std::string> Where_;
    std::unordered_map<std::uint32_t, std::string> ByAddress_;
};

// One CSV record's fields: blanks around a field are dropped, a quoted field
// keeps them and takes "" as one quote. False when a quote is left open or
// text follows a closing quote.
bool SplitRecord(std::string_view line, std::vector<std::string>& fields)
{
    // Cleared here because ParseCsv hands in the same vector for each line.
    fields.clear();
    std::size_t i = 0;
    for (;;) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        std::string field;
        if (i < line.size() && line[i] == '"') {
            ++i;
            for (;;) {
                // The line ended inside the quotes. As ParseCsv cuts the text at line feeds first,
                // a quoted field cannot run over several lines.
                if (i >= line.size()) {
                    return false;
                }
                if (line[i] == '"') {
                    // A doubled quote stands for one and the field goes on; a single one closes
                    // it. So "A ""1""" is read as A "1".
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += line[i++];
            }
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
                ++i;
            }
            if (i < line.size() && line[i] != ',') {
                return false;
            }
        } else {
            // Without a further comma, find gives npos and min turns that into the end of the
            // line. A quote in the middle of such a field is kept as an ordinary character.
            const std::size_t end = std::min(line.find(',', i), line.size());
            field = std::string(Trimmed(line.substr(i, end - i)));
            i = end;
        }
        fields.push_back(std::move(field));
        if (i >= line.size()) {
            return true;
        }
        // A comma at the very end leads to one more round, which adds an empty field: "a," gives
        // two fields, not one.
        ++i; // the comma
    }
}

TAddressTableParse ParseCsv(std::string_view text)
{
    TTableBuilder table;
    // Column of serial, ip and mask; none until the header is read.
    std::optional<std::array<std::size_t, 3>> columns;
    std::size_t columnCount = 0;
    std::vector<std::string> fields;
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack a line feed; the rest is then used up whole, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (Trimmed(line).empty()) {
            continue;
        }
        const std::string where = "line " + std::to_string(number);
        if (!SplitRecord(line, fields)) {
            return FileProblem("The address table has a quote out of place on " + where + ".");
        }
        // The first line that is not blank is the header. For ip,mask,serial it leaves found as
        // {2, 0, 1}, and each later row is read through these indices, whatever the order of the
        // columns.
        if (!columns) {
            static constexpr std::string_view kNames[] = {"serial", "ip", "mask"};
            std::array<std::size_t, 3> found{};
            std::array<bool, 3> seen{};
            for (std::size_t column = 0; column < fields.size(); ++column) {
                const std::string name = Lower(fields[column]);
                const auto known = std::find(std::begin(kNames), std::end(kNames), name);
                if (known == std::end(kNames)) {
                    return FileProblem("The address table's header has the unknown column " + Quoted(fields[column])
                                       + "; it names serial, ip and mask.");
                }
                const auto index = static_cast<std::size_t>(known - std::begin(kNames));
                if (seen[index]) {
                    return FileProblem("The address table's header names the column " + std::string(*known)
                                       + " twice.");
                }
                seen[index] = true;
                found[index] = column;
            }
            for (std::size_t index = 0; index < seen.size(); ++index) {
                if (!seen[index]) {
                    return FileProblem("The address table's header has no column " + std::string(kNames[index])
                                       + "; the first line names the columns serial, ip and mask.");
                }
            }
            // Unknown, repeated and missing names have been refused by now, so exactly three
            // columns remain and each index in found is set.
            columns = found;
            columnCount = fields.size();
            continue;
        }
        // Checked before the fields are indexed: a short row would otherwise be read past its end.
        if (fields.size() != columnCount) {
            return FileProblem("The address table has " + std::to_string(fields.size()) + " fields on " + where
                               + ", not " + std::to_string(columnCount) + " as its header.");
        }
        if (TCliStatus added = table.Add(fields[(*columns)[0]], fields[(*columns)[1]], fields[(*columns)[2]], where);
            !added) {
            return *added.Problem();
        }
    }
    // Reached without a header when the text is empty or holds nothing but blank lines.
    if (!columns) {
        return FileProblem("The address table is empty; its first line names the columns serial, ip and mask.");
    }
    return table.Finish();
}

TAddressTableParse ParseJson(std::string_view text)
{
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())), &error);
    if (error.error != QJsonParseError::NoError) {
        return FileProblem("The address table is not JSON: " + error.errorString().toStdString() + " at offset "
                           + std::to_string(error.offset) + ".");
    }
    if (!document.isObject()) {
        return FileProblem("The address table must be one JSON object of serial numbers.");
    }
    // The parser keeps the last of two equal keys: the first device's address,
    // or the first of two ips of one device, would be lost unseen.
    if (const std::optional<std::vector<QString>> repeated =
            FirstRepeatedKey(QByteArray(text.data(), static_cast<qsizetype>(text.size())))) {
        // The path of keys has one element when a serial number itself is repeated, and more when
        // the repeated key lies inside an entry.
        return FileProblem(repeated->size() == 1
                               ? "The address table names " + Quoted(repeated->front().toStdString()) + " twice."
                               : RepeatedKeyProblem(*repeated, "The address table"));
    }
    TTableBuilder table;
    const QJsonObject object = document.object();
    for (auto entry = object.begin(); entry != object.end(); ++entry) {
        const std::string serial = entry.key().toStdString();
        const std::string where = "the entry " + Quoted(serial);
        if (!entry.value().isObject()) {
            return FileProblem("The address table's entry " + Quoted(serial) + " must be an object with ip and mask.");
        }
        const QJsonObject address = entry.value().toObject();
        // Unknown keys are refused rather than passed over, so a misspelt key is named in the
        // message.
        for (auto key = address.begin(); key != address.end(); ++key) {
            if (key.key() != QLatin1String("ip") && key.key() != QLatin1String("mask")) {
                return FileProblem("The address table's entry " + Quoted(serial) + " has the unknown key "
                                   + Quoted(key.key().toStdString()) + "; it takes ip and mask.");
            }
        }
        for (const char* key : {"ip", "mask"}) {
            // A missing key yields an undefined value, which is no string either, so this one test
            // covers both a missing key and one of the wrong type.
            if (!address.value(QLatin1String(key)).isString()) {
                return FileProblem("The address table's entry " + Quoted(serial) + " needs " + key + " as a text.");
            }
        }
        const std::string ip = address.value(QLatin1String("ip")).toString().toStdString();
        const std::string mask = address.value(QLatin1String("mask")).toString().toStdString();
        if (TCliStatus added = table.Add(serial, ip, mask, where); !added) {
            return *added.Problem();
        }
    }
    return table.Finish();
}

} // namespace

TAddressTableParse ParseAddressTable(TByteView text)
{
    std::string_view rest(text.data(), text.size());
    // Removed before the first character is looked at: a mark left in place would hide the { of a
    // JSON table and become part of the first column name of a CSV.
    if (rest.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        rest.remove_prefix(kByteOrderMark.size());
    }
    const std::size_t first = rest.find_first_not_of(" \t\r\n");
    // An array is sent to the JSON parser as well, where it is refused with a message about JSON
    // instead of one about CSV columns. Text of nothing but blanks goes to ParseCsv, which reports
    // it as empty.
    if (first != std::string_view::npos && (rest[first] == '{' || rest[first] == '[')) {
        return ParseJson(rest);
    }
    return ParseCsv(rest);
}

} // namespace tessaro
