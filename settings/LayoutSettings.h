// Where the user dragged the borders between the window's panes, kept in the settings file's own section
// ([Splitters], a line per splitter: Spreadsheet=619,192). Every other section and line of the file is kept.
#pragma once

#include <QList>
#include <QString>

namespace LayoutSettings {

// The sizes of the splitter named name in the settings file's text; empty when it holds none that make sense
// (count sizes, each at least 1).
QList<int> splitterSizes(const QString &iniText, const QString &name, int count);
// The text with the sizes written in its section.
QString withSplitterSizes(const QString &iniText, const QString &name, const QList<int> &sizes);

// Read from the file at iniPath (nothing when it is missing or cannot be read); stored there, throwing
// TarvelError "Cannot create file ..." when it cannot be written (then nothing is changed).
QList<int> readSplitterSizes(const QString &iniPath, const QString &name, int count);
void storeSplitterSizes(const QString &iniPath, const QString &name, const QList<int> &sizes);

} // namespace LayoutSettings
