// The offline self-test ("selftest"): OS level, SHA-256, PE reading, INI and config.yml round trip.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace mw {

// One line of the self-test: a check that passed or failed, or a note (a heading, a fact, a blank line).
struct SelfTestRow {
    enum class Kind { Note, Passed, Failed };
    Kind kind = Kind::Note;
    std::wstring text;
};

// "[ OK ] label" or "[FAIL] label", with " — detail" when the detail is not empty.
std::wstring CheckLineText(bool passed, const std::wstring& label, const std::wstring& detail);

// The warnings about who may change the program's files, the connector at `connectorPath` and the INI:
// the caller asks the install's lock-down policy, which the diagnostics do not include.
using AccessNotes = std::function<std::vector<std::wstring>(const std::wstring& connectorPath)>;

// Runs every check against the INI file (never written), in order and never stopping early.
std::vector<SelfTestRow> RunSelfTest(const std::wstring& iniPath, const AccessNotes& accessNotes);

}  // namespace mw
