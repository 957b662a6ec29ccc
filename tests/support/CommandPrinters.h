/*
 * Turns the exchange and update results into text for gtest. The enum printers with a table use
 * the value's number as an index, so each table must keep the numeric order of its enumerators. A
 * number past the end prints the type's name with a question mark.
 */
#pragma once

// Readable failure output for the results of the configuration exchanges:
// names where gtest would print the enums' numbers.

#include "Printers.h"
#include "uConfigurationChange.h"
#include "uConfigurationCommands.h"
#include "uConfigurationUpdate.h"

#include <ostream>

namespace tessaro {

inline void PrintTo(TExchangeFailure failure, std::ostream* out)
{
    static constexpr const char* kNames[] = {"None",    "NoDevice",        "InUse",          "NotSent", "NoReply",
                                             "Refused", "UnexpectedReply", "MalformedFrame", "NotKept"};
    // The cast is unsigned, so a negative value would become a huge index and take the fallback
    // too.
    const auto index = static_cast<std::size_t>(failure);
    *out << (index < std::size(kNames) ? kNames[index] : "TExchangeFailure?");
}

inline void PrintTo(const TExchangeError& error, std::ostream* out)
{
    *out << '{';
    PrintTo(error.Failure, out);
    *out << " Code " << static_cast<int>(error.Code);
    // An empty Detail is left out entirely: a refusal with code 7 prints as {Refused Code 7}.
    if (!error.Detail.empty()) {
        *out << " Detail \"" << error.Detail << '"';
    }
    *out << '}';
}

inline void PrintTo(TUpdateOutcome outcome, std::ostream* out)
{
    static constexpr const char* kNames[] = {"Changed", "Unchanged", "WouldChange", "Unconfirmed", "Failed"};
    const auto index = static_cast<std::size_t>(outcome);
    *out << (index < std::size(kNames) ? kNames[index] : "TUpdateOutcome?");
}

inline void PrintTo(TUpdateStep step, std::ostream* out)
{
    static constexpr const char* kNames[] = {"Read", "Write", "ReadBack"};
    const auto index = static_cast<std::size_t>(step);
    *out << (index < std::size(kNames) ? kNames[index] : "TUpdateStep?");
}

inline void PrintTo(TConfigurationField field, std::ostream* out)
{
    *out << FieldName(field);
}

} // namespace tessaro
