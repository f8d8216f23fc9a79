// The scan's own setting in the settings file: whether it visits several pages at once ([Scan]
// SeveralAtOnce=), on unless the file says otherwise. Every other section and line of the file is kept.
#pragma once

#include <QString>

namespace ScanSettings {

// The setting the settings file's text holds: true unless its [Scan] section says one of "FALSE, NO, N, 0, OFF".
bool severalAtOnce(const QString &iniText);
// The text with the setting written in its section.
QString withSeveralAtOnce(const QString &iniText, bool several);

// Read from the file at iniPath (on when it is missing or cannot be read); stored there, throwing TarvelError
// "Cannot create file ..." when it cannot be written (then nothing is changed).
bool readSeveralAtOnce(const QString &iniPath);
void storeSeveralAtOnce(const QString &iniPath, bool several);

} // namespace ScanSettings
