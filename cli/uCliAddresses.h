#pragma once

#include "uByteString.h"
#include "uCliProblem.h"
#include "uNetAddress.h"

#include <map>
#include <string>

namespace tessaro {

// One device's own static address, as an address table gives it.
struct TDeviceAddress {
    TIPv4Bytes IP{};
    TIPv4Bytes Mask{};

    friend bool operator==(const TDeviceAddress&, const TDeviceAddress&) = default;
};

// Serial number to address: --addresses TABLE, so that one provisioning run
// gives each device its own address and never one device another's.
using TAddressTable = std::map<std::string, TDeviceAddress>;

// The table, or the problem with it in a sentence (File: exit code 2).
using TAddressTableParse = TCliResult<TAddressTable>;

// A table as CSV with a header line naming the columns serial, ip and mask (in
// any order; a spreadsheet's byte-order mark, blanks around fields, quoted
// fields and CR LF line ends are fine), or as a JSON object
// {"SERIAL": {"ip": "A.B.C.D", "mask": "A.B.C.D"}, ...}; which one, the first
// character tells ({ or [ is JSON). A serial number given twice, one address given to two
// serial numbers, an unknown column or key, and a table that names no device
// are refused.
[[nodiscard]] TAddressTableParse ParseAddressTable(TByteView text);

} // namespace tessaro
