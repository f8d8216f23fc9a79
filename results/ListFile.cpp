#include "ListFile.h"

#include "FileIO.h"
#include "ResultList.h"
#include "TarvelError.h"

#include <QDir>
#include <QFileInfo>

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

void save(const QString &path, const ListNodes &nodes, TextFormat format)
{
    FileIO::writeAll({{path, serialize(nodes, format)}, {checkFilePath(path), serializeChecks(nodes)}});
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
        if (!ResultList::isPageName(id))
            continue; // a hand-edited name that would lead out of the folder
        const QString page = QDir(from).filePath(id + QStringLiteral(".html"));
        if (QFileInfo::exists(page))
            pages.emplace_back(folder.filePath(id + QStringLiteral(".html")), page);
    }
    return pages;
}

} // namespace

QString save(const QString &path, const ResultList &list, TextFormat format)
{
    for (const auto &[to, from] : pagesToCopy(path, list))
        FileIO::write(to, FileIO::read(from));
    save(path, list.nodes(), format);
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
    int previous = -1;
    for (const QString &line : TextCodec::splitLines(decoded.text)) {
        qsizetype indent = 0;
        if (line.startsWith(u'\t')) {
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

} // namespace ListFile
