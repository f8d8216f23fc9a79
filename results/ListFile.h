// A reviewed result list on disk: the list file (one line per node, its level as leading TABs) and the
// check file beside it (the absolute index of each ticked node, one per line).
#pragma once

#include "TextCodec.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class ResultList;
class ResultModel;

// One node of the results tree, in depth-first order (its absolute index is its place in the list).
struct ListNode {
    QString text;
    int level = 0;
    bool checkable = true;
    bool checked = false;
    friend bool operator==(const ListNode &a, const ListNode &b)
    {
        return a.text == b.text && a.level == b.level && a.checkable == b.checkable && a.checked == b.checked;
    }
};
using ListNodes = std::vector<ListNode>;

namespace ListFile {

// The list file's bytes: level TABs, text, CR LF per node, in format (UTF-8 with a mark when the 8-bit
// code page cannot hold every text; formatUsed tells). An empty list gives no bytes at all.
QByteArray serialize(const ListNodes &nodes, TextFormat format, TextFormat *formatUsed = nullptr);

struct Reading {
    ListNodes nodes;   // every node read, unchecked, with a check box
    TextFormat format; // as recognised: the list's format for later saves
    QString error;     // the level error, when reading stopped at a badly indented line
};
// Decodes by byte-order mark (else the 8-bit code page) and reads the lines into nodes. In a list where any
// line starts with a TAB (every list this tool writes with names in it) only leading TABs make the level,
// and spaces after them stay in the text; in a list where none does (edited by hand with spaces) each
// leading space or TAB is one level. Throws for invalid UTF-8.
Reading parse(const QByteArray &bytes);

// The check file's bytes: the index of every checked node, CR LF after each.
QByteArray serializeChecks(const ListNodes &nodes);

// The bytes serialize gives, once they are known to read back as the same texts and levels. Throws
// "The list cannot be saved: "<text>" cannot be written in a list file, because <reason>." for the first
// node that a list file cannot hold (a line break in its text, a leading TAB, a level that skips one).
QByteArray serializeForSave(const ListNodes &nodes, TextFormat format);

// Writes the list file path and its check file path + ".check" as a pair: both complete on the disk before
// either replaces its earlier file. Throws "Cannot create file ..." with both earlier files unchanged, and
// the error of serializeForSave with nothing written.
void save(const QString &path, const ListNodes &nodes, TextFormat format);
// Saves a result list at path the same way. Saved into another folder than its pages', the list takes its
// patients' page files along: they are copied beside it first (replacing files of the same name, as a
// scan would), so the list and its pages always travel together. Returns the folder its pages are in now.
QString save(const QString &path, const ResultList &list, TextFormat format);
// The patients whose page file the save of list at path would replace by another page: the list's pages
// are in another folder, and the folder of path holds a file of the same name with other bytes (a page
// of another list, most likely).
QStringList pagesReplacedBySave(const QString &path, const ResultList &list);
QString checkFilePath(const QString &listPath);

// Two lists with the same texts at the same levels and the same ticks.
bool sameList(const ListNodes &a, const ListNodes &b);
// The question to ask before a save of list at path replaces the list file there; empty when there is nothing to
// ask: no file there, the list's own file (opened from or saved to last), or a file that holds this very list (as
// saved last or as it is now). It names the other list's patients, up to five. Reads without changing a thing.
QString replaceQuestion(const QString &path, const ResultList &list);
// Saves list at path once the user agrees to what it replaces: another list in that file, and pages of another
// list in its folder, are replaced only when agree(question, answer that agrees) says so. A scan running
// meanwhile may list more patients while a question is open: their pages are asked about too. Returns the
// folder the list's pages are in now; nothing when the user did not agree. Throws as save does.
std::optional<QString> saveAgreed(const QString &path, const ResultList &list, TextFormat format,
                                  const std::function<bool(const QString &question, const QString &agree)> &agree);

// A list file opened with its check file, as the results tree is to show it.
struct Opened {
    ListNodes nodes;                  // name nodes (level 1) without a box, the check file's ticks applied
    std::optional<TextFormat> format; // the list's format for later saves; nothing when its text was invalid
    QStringList checkLines;           // the check file's lines, as read
    QString error;                    // the message at which reading stopped; empty when everything was read
};
// Opens the list file at path, first finishing a save of it that was cut short. Throws "Cannot open file
// ..." when the list file cannot be read. Any later problem comes back as error with what was read before
// it: invalid text (no nodes), a level error (the nodes before it, every one with a box, no ticks), a check
// file that cannot be read (no ticks), a check line that is not an integer or not an index of the list
// (the ticks of the lines before it).
Opened open(const QString &path);
// Opens the list at path into results: its patients and ticks, its pages read beside it, the term the box holds.
// A list read only in part is not taken as saved to its file, so it is never written back over it unasked.
Opened openInto(const QString &path, ResultModel &results);

// One check-file line as an integer: decimal with leading blanks and a sign, or hexadecimal written with
// "$", "x" or "0x". Nothing when the line is anything else.
std::optional<qint32> parseInteger(const QString &line);
// "'%s' is not a valid integer value for Integer type".
QString notAnIntegerMessage(const QString &line);

} // namespace ListFile
