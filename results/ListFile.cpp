#include "ListFile.h"

#include "FileIO.h"
#include "FileNames.h"
#include "ResultList.h"
#include "ResultModel.h"
#include "TarvelError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <limits>

namespace ListFile {

QByteArray serialize(const ListNodes &nodes, TextFormat format, TextFormat *formatUsed)
{
    if (nodes.empty()) {
        if (formatUsed)
            *formatUsed = format;
        return {};
    }
    QString text;
    for (const ListNode &node : nodes) {
        text += QString(node.level, u'\t');
        text += node.text;
        text += QLatin1String("\r\n");
    }
    return TextCodec::encode(text, format, formatUsed);
}

QString checkFilePath(const QString &listPath)
{
    return listPath + QStringLiteral(".check");
}

namespace {

// A text as a message shows it: on one line, with its line breaks and TABs written out.
QString shown(QString text)
{
    text.replace(u'\r', QStringLiteral("\\r"));
    text.replace(u'\n', QStringLiteral("\\n"));
    text.replace(u'\t', QStringLiteral("\\t"));
    return text;
}

// Why nodes[index], the first node that did not read back as written, cannot be held by a list file.
QString unwritableReason(const ListNodes &nodes, std::size_t index)
{
    const ListNode &node = nodes[index];
    if (node.text.contains(u'\r') || node.text.contains(u'\n'))
        return QStringLiteral("it holds a line break");
    if (node.text.startsWith(u'\t'))
        return QStringLiteral("it starts with a TAB, which reads as one level deeper");
    if (!node.text.isValidUtf16())
        return QStringLiteral("it holds an incomplete character");
    if (index == 0 && node.level != 0)
        return QStringLiteral("the first line of a list is top-level");
    if (node.level < 0 || (index > 0 && node.level > nodes[index - 1].level + 1))
        return QStringLiteral("its level (%1) cannot follow the line before it").arg(node.level);
    if (node.text.startsWith(u' '))
        return QStringLiteral("it starts with a space, which reads as a level in a list where no line starts with "
                              "a TAB");
    return QStringLiteral("it would read back as another text");
}

} // namespace

QByteArray serializeForSave(const ListNodes &nodes, TextFormat format)
{
    const QByteArray bytes = serialize(nodes, format);
    Reading reading;
    bool readable = true;
    try {
        reading = parse(bytes);
    } catch (const TarvelError &) {
        // Only a character that is not whole can make the list's own text unreadable.
        readable = false;
        const auto broken = std::find_if(nodes.cbegin(), nodes.cend(),
                                         [](const ListNode &node) { return !node.text.isValidUtf16(); });
        reading.nodes.assign(nodes.cbegin(), broken);
    }
    std::size_t same = 0;
    while (same < nodes.size() && same < reading.nodes.size() && reading.nodes[same].text == nodes[same].text &&
           reading.nodes[same].level == nodes[same].level)
        ++same;
    if (readable && same == nodes.size() && reading.nodes.size() == nodes.size())
        return bytes;
    // Nodes before the first one read back differently took one line each: that node is the one at fault.
    const std::size_t culprit = std::min(same, nodes.size() - 1);
    throw TarvelError(
        QStringLiteral("The list cannot be saved: \"%1\" cannot be written in a list file, because %2.")
            .arg(shown(nodes[culprit].text), unwritableReason(nodes, culprit)));
}

void save(const QString &path, const ListNodes &nodes, TextFormat format)
{
    FileIO::writeAll({{path, serializeForSave(nodes, format)}, {checkFilePath(path), serializeChecks(nodes)}});
}

namespace {

// The pages that go along with a list saved at path: (the page beside the list, the page it is copied from),
// for the patients whose page exists in the list's own folder when that is another folder.
std::vector<std::pair<QString, QString>> pagesToCopy(const QString &path, const ResultList &list)
{
    std::vector<std::pair<QString, QString>> pages;
    const QDir folder = QFileInfo(path).absoluteDir();
    const QString from = list.pagesFolder();
    if (from.isEmpty() || QFileInfo(from).canonicalFilePath() == folder.canonicalPath())
        return pages;
    for (const QString &id : list.patientIds()) {
        if (!FileNames::isPlainFileName(id))
            continue; // a hand-edited name that would lead out of the folder
        const QString page = ResultList::pageFilePath(from, id);
        if (QFileInfo::exists(page))
            pages.emplace_back(ResultList::pageFilePath(folder.path(), id), page);
    }
    return pages;
}

} // namespace

QString save(const QString &path, const ResultList &list, TextFormat format)
{
    // Refused before any page is copied: a list that cannot be saved leaves the folder as it was.
    const QByteArray bytes = serializeForSave(list.nodes(), format);
    for (const auto &[to, from] : pagesToCopy(path, list))
        FileIO::write(to, FileIO::read(from));
    FileIO::writeAll({{path, bytes}, {checkFilePath(path), serializeChecks(list.nodes())}});
    return QFileInfo(path).absolutePath();
}

QStringList pagesReplacedBySave(const QString &path, const ResultList &list)
{
    QStringList replaced;
    for (const auto &[to, from] : pagesToCopy(path, list)) {
        const QFileInfo there(to);
        if (!there.exists())
            continue;
        if (there.size() != QFileInfo(from).size() || FileIO::read(to) != FileIO::read(from))
            replaced << there.completeBaseName();
    }
    return replaced;
}

Reading parse(const QByteArray &bytes)
{
    Reading reading;
    const DecodedText decoded = TextCodec::decodeByBom(bytes);
    reading.format = decoded.format;
    if (decoded.text.isEmpty())
        return reading;
    const QStringList lines = TextCodec::splitLines(decoded.text);
    // Where names sit after TABs, a leading space is text: a top-level " 6509" stays top-level.
    const bool tabIndented =
        std::any_of(lines.cbegin(), lines.cend(), [](const QString &line) { return line.startsWith(u'\t'); });
    int previous = -1;
    for (const QString &line : lines) {
        qsizetype indent = 0;
        if (tabIndented) {
            while (indent < line.size() && line.at(indent) == u'\t')
                ++indent;
        } else {
            while (indent < line.size() && (line.at(indent) == u' ' || line.at(indent) == u'\t'))
                ++indent;
        }
        const int level = static_cast<int>(indent);
        const QString text = line.mid(indent);
        if (previous >= 0 && level > previous + 1) {
            reading.error = QStringLiteral("Invalid level (%1) for item \"%2\"").arg(level).arg(text);
            return reading;
        }
        // The first line is top-level whatever its indent; later ones go at most one deeper.
        const int depth = previous < 0 ? 0 : level;
        reading.nodes.push_back({text, depth, true, false});
        previous = depth;
    }
    return reading;
}

QByteArray serializeChecks(const ListNodes &nodes)
{
    QByteArray bytes;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].checked)
            bytes += QByteArray::number(static_cast<qulonglong>(i)) + "\r\n";
    }
    return bytes;
}

namespace {

// The list file at path with its check file, as they are on the disk.
Opened read(const QString &path)
{
    const QByteArray bytes = FileIO::read(path);
    Opened opened;
    Reading reading;
    try {
        reading = parse(bytes);
    } catch (const TarvelError &error) {
        opened.error = error.message();
        return opened;
    }
    opened.format = reading.format;
    if (!reading.error.isEmpty()) {
        // What was read stands as it was read, every node with its box; the check file is not looked at.
        opened.nodes = std::move(reading.nodes);
        opened.error = reading.error;
        return opened;
    }
    for (ListNode &node : reading.nodes)
        node.checkable = node.level != 1; // names have no tick of their own
    ResultList list;
    list.assign(reading.nodes);
    try {
        const QString checks = TextCodec::decodeByBom(FileIO::read(checkFilePath(path))).text;
        if (!checks.isEmpty())
            opened.checkLines = TextCodec::splitLines(checks);
    } catch (const TarvelError &error) {
        opened.error = error.message();
    }
    for (const QString &line : std::as_const(opened.checkLines)) {
        const std::optional<qint32> index = parseInteger(line);
        if (!index) {
            opened.error = notAnIntegerMessage(line);
            break;
        }
        if (*index < 0 || *index >= list.size()) {
            opened.error = QStringLiteral("Invalid index");
            break;
        }
        list.setChecked(*index, true);
    }
    opened.nodes = list.nodes();
    return opened;
}

QString tr(const char *text)
{
    return QCoreApplication::translate("ListFile", text);
}

// "7011 Rex, 7012 Tom and 7013 Bella"; after five, "and N more".
QString patientsNamed(const ResultList &list, const std::vector<int> &patients)
{
    constexpr std::size_t kNamed = 5;
    QStringList named;
    for (std::size_t i = 0; i < patients.size() && i < kNamed; ++i) {
        const std::vector<int> &children = list.children(patients[i]);
        const QString name = children.empty() ? QString() : list.node(children.back()).text.trimmed();
        const QString patient =
            name.isEmpty() ? list.node(patients[i]).text : list.node(patients[i]).text + u' ' + name;
        // A question names a patient in a few words, whatever a hand-edited line holds.
        constexpr qsizetype kMostCharacters = 40;
        named << (patient.size() > kMostCharacters ? patient.left(kMostCharacters - 1) + QChar(0x2026) : patient);
    }
    if (patients.size() > kNamed)
        return named.join(QStringLiteral(", ")) + tr(" and %1 more").arg(patients.size() - kNamed);
    if (named.size() < 2)
        return named.join(QString());
    return named.mid(0, named.size() - 1).join(QStringLiteral(", ")) + tr(" and ") + named.constLast();
}

} // namespace

Opened open(const QString &path)
{
    FileIO::finishInterruptedWrite(path); // a save killed half way becomes whole before it is read
    return read(path);
}

bool sameList(const ListNodes &a, const ListNodes &b)
{
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), [](const ListNode &x, const ListNode &y) {
        return x.text == y.text && x.level == y.level && x.checked == y.checked;
    });
}

QString replaceQuestion(const QString &path, const ResultList &list)
{
    const QFileInfo there(path);
    if (!there.exists() || there.isDir()) // a folder is no list to replace: the save says it cannot be written
        return {};
    const QFileInfo own(list.filePath());
    if (!list.filePath().isEmpty() && own.exists() && own.canonicalFilePath() == there.canonicalFilePath())
        return {};
    const QString file = QStringLiteral("\u201c%1\u201d").arg(there.fileName());
    Opened held;
    try {
        held = read(path);
    } catch (const TarvelError &) {
        held.format.reset(); // a file that cannot be read is asked about all the same
    }
    if (!held.format)
        return tr("%1 is not a list this program can read. Replace it with this list?").arg(file);
    // A list that could be read only in part holds more than anyone has seen: never replaced unasked, not even
    // by what was read of it.
    if (!held.error.isEmpty())
        return tr("%1 could not be read whole (%2); replacing it loses what was not read. Replace it with this "
                  "list?")
            .arg(file, held.error);
    if (sameList(held.nodes, list.nodes()) || sameList(held.nodes, list.savedNodes()))
        return {};
    ResultList other;
    other.assign(held.nodes);
    const std::vector<int> &patients = other.children(-1);
    if (patients.empty())
        return tr("%1 holds an empty list. Replace it with this list?").arg(file);
    // Every list this program writes has names under its patients; a file without any (a report, a text) is some
    // other file.
    if (std::none_of(held.nodes.cbegin(), held.nodes.cend(), [](const ListNode &node) { return node.level > 0; }))
        return tr("%1 does not look like a list of patients (nothing in it is indented). Replace it with this "
                  "list?")
            .arg(file);
    // The same patients in the same order: only the ticks differ.
    if (other.patientIds() == list.patientIds()) {
        std::vector<int> ticked;
        for (int patient : patients) {
            if (other.node(patient).checked)
                ticked.push_back(patient);
        }
        const QString ticks = ticked.empty() ? tr("none of them is ticked there")
                                             : tr("ticked there: %1").arg(patientsNamed(other, ticked));
        return tr("%1 holds a list of these patients with other ticks (%2). Replace it with this list?")
            .arg(file, ticks);
    }
    const QString count =
        patients.size() == 1 ? tr("1 patient") : tr("%1 patients").arg(static_cast<qulonglong>(patients.size()));
    return tr("%1 holds another list, of %2: %3. Replace it with this list?")
        .arg(file, count, patientsNamed(other, patients));
}

std::optional<qint32> parseInteger(const QString &line)
{
    qsizetype i = 0;
    while (i < line.size() && (line.at(i) == u' ' || line.at(i) == u'\t'))
        ++i;
    bool negative = false;
    if (i < line.size() && (line.at(i) == u'+' || line.at(i) == u'-'))
        negative = line.at(i++) == u'-';
    int base = 10;
    if (line.mid(i, 1) == QLatin1String("$") ||
        line.mid(i, 1).compare(QLatin1String("x"), Qt::CaseInsensitive) == 0) {
        base = 16;
        i += 1;
    } else if (line.mid(i, 2).compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0) {
        base = 16;
        i += 2;
    }
    const QString digits = line.mid(i);
    if (digits.isEmpty())
        return std::nullopt;
    for (QChar c : digits) {
        const bool ok = base == 10 ? c.isDigit() && c.unicode() < 128 : isxdigit(c.unicode()) && c.unicode() < 128;
        if (!ok)
            return std::nullopt;
    }
    bool ok = false;
    const qlonglong value = digits.toLongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    const qlonglong signedValue = negative ? -value : value;
    if (signedValue < std::numeric_limits<qint32>::min() || signedValue > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(signedValue);
}

QString notAnIntegerMessage(const QString &line)
{
    return QStringLiteral("'%1' is not a valid integer value for %2 type").arg(line, QStringLiteral("Integer"));
}

std::optional<QString> saveAgreed(const QString &path, const ResultList &list, TextFormat format,
                                  const std::function<bool(const QString &question, const QString &agree)> &agree)
{
    // Another list in that file is not replaced unasked; the list's own file is.
    const QString replacing = replaceQuestion(path, list);
    if (!replacing.isEmpty() && !agree(replacing, tr("Replace it")))
        return std::nullopt;
    QStringList agreed;
    for (;;) {
        const QStringList replaced = pagesReplacedBySave(path, list);
        if (std::all_of(replaced.cbegin(), replaced.cend(),
                        [&](const QString &id) { return agreed.contains(id); }))
            break;
        const QString question =
            tr("Folder \u201c%1\u201d already holds a different page for %2 of these patients, perhaps of another "
               "list. Replace them?")
                .arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath()))
                .arg(replaced.size());
        if (!agree(question, tr("Replace them")))
            return std::nullopt;
        agreed = replaced;
    }
    return save(path, list, format);
}

Opened openInto(const QString &path, ResultModel &results)
{
    Opened opened = open(path);
    results.setPagesFolder(QFileInfo(path).absolutePath());
    results.setTerm({}); // the viewer marks the box's term for a list from a file
    results.assign(opened.nodes);
    results.setSaved(opened.error.isEmpty() ? QFileInfo(path).absoluteFilePath() : QString());
    return opened;
}

} // namespace ListFile
