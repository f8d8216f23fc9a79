// The practice's Tarvel address, chosen where a practice's IT person expects to choose it: the command line
// (--tarvel-address), then the section [Tarvel] Address= of the settings file beside the program, then the
// address the program was built with (none in the package for every practice, which then asks at first start).
// Only the address's form is checked here; whether it answers is Tarvel's to say.
#pragma once

#include <QString>

#include <optional>

namespace TarvelAddress {

struct Checked {
    QString address; // the address as the program uses it, ending in "/"; empty when refused
    QString error;   // why it was refused, in words a practice understands
};
// An https:// address (http:// only for this computer itself, as the stand-in uses), a path allowed, no user
// name, password, query or fragment; a missing "/" at the end is added.
Checked check(const QString &typed);

// The address the settings file's text holds (its [Tarvel] section), empty when none.
QString fromSettings(const QString &iniText);
// The settings file's text with the address set in its [Tarvel] section; every other section and line kept.
QString withAddress(const QString &iniText, const QString &address);

// Reads and writes the settings file at path. store() throws TarvelError "Cannot create file ..." when the file
// cannot be written (then nothing is changed).
QString read(const QString &iniPath);
void store(const QString &iniPath, const QString &address);

// The address to use: the command line's (commandLine, when given), else the settings file's at iniPath, else
// built (the program's own; empty in the package for every practice). error names the place whose address
// cannot be used.
struct Resolved {
    QString address;
    QString error;
};
Resolved resolve(const std::optional<QString> &commandLine, const QString &iniPath, const QString &built);

// What a practice's IT puts where, to set the address for every computer.
QString howToSetForGood(const QString &iniPath, const QString &address);

} // namespace TarvelAddress
