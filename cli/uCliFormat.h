#pragma once

#include "uCliDevices.h"
#include "uCliJobs.h"
#include "uCliJson.h"
#include "uKorvanWifiConfiguration.h"

#include <string>
#include <vector>

namespace tessaro {

// Text for people and JSON for programs, of what the commands print on
// standard output. Strings from devices and sysfs are escaped for the
// terminal in text (see EscapeForTerminal).

// Rows of strings as columns two spaces apart, each as wide as its widest cell.
[[nodiscard]] std::string AlignedTable(const std::vector<std::vector<std::string>>& rows);

[[nodiscard]] std::string ListText(const std::vector<const TCliDevice*>& devices);
[[nodiscard]] std::string ListJson(const std::vector<const TCliDevice*>& devices);

inline constexpr const char* kMaskedPassword = "********";

// show: one "Name:  value" line per setting.
[[nodiscard]] std::string ConfigurationText(const TCliDevice& device, const TKorvanWifiConfiguration& configuration,
                                            bool showPassword);

// set, import: one line per device ("KV-20471  changed"); a dry run lists each
// setting that would change, old and new value (the pass phrase masked).
[[nodiscard]] std::string ResultsText(const std::vector<TJobResult>& results, bool dryRun);

// What changes (or would change) on one device, field by field, with the old
// and new value ({"old": ..., "new": ...}; the pass phrase only as
// {"changed": true}); empty when nothing does or the read failed.
[[nodiscard]] TJsonObject ChangesJson(const TUpdateResult& update);
// One device's result: node, serial, result, dry_run, changes, error and
// error_code (both null unless it failed).
[[nodiscard]] TJsonObject ResultJson(const TJobResult& result, bool dryRun);
// The results as an array, in device order.
[[nodiscard]] std::string ResultsJson(const std::vector<TJobResult>& results, bool dryRun);
// A problem that ended a command before any device result.
[[nodiscard]] TJsonObject ProblemJson(const TCliProblem& problem);

// The local time to the second with its offset from UTC (ISO 8601).
[[nodiscard]] std::string CurrentTimeText();

// apply: "KV-20471  changed  2025-03-01T10:22:03+01:00" and, on failure, why;
// with json, the device's result and its "time" as one JSON object on one line.
[[nodiscard]] std::string StationLine(const TJobResult& result, const std::string& time, bool json = false);

} // namespace tessaro
