// The one rule for names this tool makes files of (a patient's identifier + ".html").
#pragma once

#include <QString>

namespace FileNames {

// A name that can only ever be a file in the folder it is put in: no folder separators, not "." or "..", no
// control characters, not a name Windows reserves for a device (with or without an extension) and none of the
// characters it refuses. The empty name is allowed (".html").
bool isPlainFileName(const QString &name);

} // namespace FileNames
