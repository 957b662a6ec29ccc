#pragma once

// One table of texts for the SSID and the pass phrase, run against the shared
// validation, the window's Save and tessaro-cli's set, so that the programs
// cannot drift apart on what they send.

#include "uConfigurationChange.h"

#include <optional>
#include <string>

namespace tessaro::test {

struct TTextRuleCase {
    const char* Name;
    TConfigurationField Field; // SSID or Password
    std::string Text;          // the bytes as typed or given
    std::optional<TTextProblem> Problem;
};

inline const TTextRuleCase kTextRuleCases[] = {
    {"SSID30Bytes", TConfigurationField::SSID, std::string(30, 'n'), std::nullopt},
    {"SSID31Bytes", TConfigurationField::SSID, std::string(31, 'n'), TTextProblem::TooLong},
    {"SSIDInnerAndTrailingSpaces", TConfigurationField::SSID, "my net ", std::nullopt},
    {"SSIDUtf8", TConfigurationField::SSID, "Caf\xC3\xA9", std::nullopt},
    {"SSIDLeadingSpace", TConfigurationField::SSID, " Lab", TTextProblem::LeadingSpace},
    {"SSIDLeadingTab", TConfigurationField::SSID, "\tLab", TTextProblem::ControlCharacter},
    {"SSIDNewlineInside", TConfigurationField::SSID, "Lab\nNet", TTextProblem::ControlCharacter},
    {"SSIDEscapeInside", TConfigurationField::SSID, "Lab\x1B[2J", TTextProblem::ControlCharacter},
    {"SSIDDelete", TConfigurationField::SSID, "Lab\x7F", TTextProblem::ControlCharacter},
    {"PasswordTabInside", TConfigurationField::Password, "sec\tret", TTextProblem::ControlCharacter},
    {"PasswordLoneCarriageReturn", TConfigurationField::Password, "sec\rret", TTextProblem::ControlCharacter},
    {"PasswordTrailingNewline", TConfigurationField::Password, "secret\n", TTextProblem::ControlCharacter},
    {"PasswordNul", TConfigurationField::Password, std::string("pw\0x", 4), TTextProblem::ControlCharacter},
    {"PasswordLeadingSpace", TConfigurationField::Password, " secret", TTextProblem::LeadingSpace},
    {"Password30Bytes", TConfigurationField::Password, std::string(30, 'p'), std::nullopt},
    {"Password31Bytes", TConfigurationField::Password, std::string(31, 'p'), TTextProblem::TooLong},
    {"PasswordInnerSpace", TConfigurationField::Password, "correct horse", std::nullopt},
};

} // namespace tessaro::test
