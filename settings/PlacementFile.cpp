#include "PlacementFile.h"

#include "FileIO.h"
#include "IniText.h"
#include "TarvelError.h"
#include "TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace {

bool canWriteIn(const QString &folder)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return false;
    // Permissions tell too little (root may write anywhere, ACLs): try it.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("write-test-XXXXXX")));
    return probe.open();
}

QString suffix(const QSize &desktop)
{
    return QStringLiteral("(%1x%2)").arg(desktop.width()).arg(desktop.height());
}

QString rectText(const QRect &r, bool corners)
{
    // NormPos is left, top, right, bottom with right and bottom outside the rectangle, as the file always had.
    const int right = corners ? r.right() : r.left() + r.width();
    const int bottom = corners ? r.bottom() : r.top() + r.height();
    return QStringLiteral("%1,%2,%3,%4").arg(r.left()).arg(r.top()).arg(right).arg(bottom);
}

// Far beyond any desktop, yet small enough that sums and differences of two such values fit an int.
constexpr qint64 kCoordinateLimit = 1 << 24;

std::optional<int> toInt(const QString &value)
{
    bool ok = false;
    const int number = value.trimmed().toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

std::optional<QRect> toRect(const QString &value, bool corners)
{
    const QStringList parts = value.split(u',');
    if (parts.size() != 4)
        return std::nullopt;
    qint64 n[4];
    for (int i = 0; i < 4; ++i) {
        const std::optional<int> part = toInt(parts[i]);
        if (!part)
            return std::nullopt;
        n[i] = std::clamp<qint64>(*part, -kCoordinateLimit, kCoordinateLimit);
    }
    if (corners)
        return QRect(QPoint(int(n[0]), int(n[1])), QPoint(int(n[2]), int(n[3])));
    if (n[2] <= n[0] || n[3] <= n[1])
        return std::nullopt; // an empty or inside-out window is no placement
    return QRect(int(n[0]), int(n[1]), int(n[2] - n[0]), int(n[3] - n[1]));
}

} // namespace

PlacementFile::PlacementFile(const QString &executableFolder, const QString &fallbackFolder)
{
    const QString folder = canWriteIn(executableFolder) ? executableFolder : fallbackFolder;
    m_path = QDir(folder).filePath(QLatin1String(kFileName));
}

QString PlacementFile::backupPath() const
{
    const QFileInfo info(m_path);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".~") + info.suffix());
}

QString PlacementFile::historyPath(int number) const
{
    const QFileInfo info(m_path);
    return info.dir().filePath(info.completeBaseName() +
                               QStringLiteral(".~%1~").arg(number, 3, 10, QLatin1Char('0')));
}

QString PlacementFile::text(const WindowPlacement &p, const QSize &desktop)
{
    const QString minMax = rectText(p.minMaxPos, true);
    const QString normal = rectText(p.normalRect, false);
    QString text = QStringLiteral("[%1]\r\n").arg(QLatin1String(kSection));
    text += QStringLiteral("FormVersion=%1\r\n").arg(p.formVersion);
    text += QStringLiteral("ShowCmd=%1\r\n").arg(p.showCmd);
    text += QStringLiteral("Flags=%1\r\n").arg(p.flags);
    text += QStringLiteral("PixelsPerInch=%1\r\n").arg(p.pixelsPerInch);
    text += QStringLiteral("MinMaxPos%1=%2\r\n").arg(suffix(desktop), minMax);
    text += QStringLiteral("MinMaxPos=%1\r\n").arg(minMax);
    text += QStringLiteral("NormPos%1=%2\r\n").arg(suffix(desktop), normal);
    text += QStringLiteral("NormPos=%1\r\n").arg(normal);
    return text;
}

StoredPlacement PlacementFile::read(const QSize &desktopSize) const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse(file.read(64 * 1024), desktopSize);
}

StoredPlacement PlacementFile::parse(const QByteArray &bytes, const QSize &desktopSize)
{
    StoredPlacement stored;
    QMap<QString, QString> values;
    bool inSection = false;
    const QString text = IniText::decode(bytes);
    for (const QString &raw : TextCodec::splitLines(text)) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            inSection =
                line.compare(QStringLiteral("[%1]").arg(QLatin1String(kSection)), Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (inSection && equals > 0)
            values.insert(line.left(equals).trimmed().toLower(), line.mid(equals + 1));
    }
    const auto value = [&](const QString &key) {
        const QString sized = (key + suffix(desktopSize)).toLower();
        return values.contains(sized) ? values.value(sized) : values.value(key.toLower());
    };
    stored.formVersion = toInt(values.value(QStringLiteral("formversion")));
    stored.showCmd = toInt(values.value(QStringLiteral("showcmd")));
    if (stored.showCmd && (*stored.showCmd < 0 || *stored.showCmd > 11))
        stored.showCmd.reset();
    stored.flags = toInt(values.value(QStringLiteral("flags")));
    stored.pixelsPerInch = toInt(values.value(QStringLiteral("pixelsperinch")));
    stored.minMaxPos = toRect(value(QStringLiteral("MinMaxPos")), true);
    stored.normalRect = toRect(value(QStringLiteral("NormPos")), false);
    return stored;
}

QString PlacementFile::write(const WindowPlacement &placement, const QSize &desktopSize,
                             const QDateTime &now) const
{
    // 1. Keep the earlier file as the backup until the new one is safely written.
    const QString backup = backupPath();
    QFile::remove(backup);
    if (QFile::exists(m_path))
        FileIO::keepAs(m_path, backup);
    // 2. The file itself, through a temporary file: a failed write leaves the earlier one in place, and
    //    the backup is then not needed either.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // Every other section of the file (the Tarvel address, any the program does not know) stays as it is.
    QString earlierText;
    if (QFile::exists(m_path)) {
        try {
            earlierText = IniText::decode(FileIO::read(m_path));
        } catch (const TarvelError &error) {
            // Not readable: writing over it would lose what it holds.
            QFile::remove(backup);
            return error.message();
        }
    }
    QStringList lines = TextCodec::splitLines(text(placement, desktopSize));
    lines.removeFirst(); // the section's header
    lines.removeAll(QString());
    try {
        FileIO::write(m_path,
                      TextCodec::encode(IniText::withSection(earlierText, QLatin1String(kSection), lines), {}));
    } catch (const TarvelError &error) {
        QFile::remove(backup);
        return error.message();
    }
    // 3. History: two copies, the first refreshed at most every 30 days. Failures here are silent.
    const QString first = historyPath(1);
    const QString second = historyPath(2);
    const QFileInfo firstInfo(first);
    if (!firstInfo.exists() || firstInfo.lastModified().daysTo(now) >= 30) {
        QFile::remove(second);
        QFile::rename(first, second);
        try {
            FileIO::write(first, FileIO::read(m_path));
            QFile copy(first);
            if (copy.open(QIODevice::ReadWrite))
                copy.setFileTime(now, QFileDevice::FileModificationTime);
        } catch (const TarvelError &) {
        }
    }
    // 4. The backup has done its job.
    QFile::remove(backup);
    return {};
}

QRect restoredRect(const QRect &stored, const QList<QRect> &screens, const QSize &minimum)
{
    if (screens.isEmpty())
        return stored;
    QRect desktop;
    for (const QRect &screen : screens)
        desktop |= screen;
    // No bigger than all screens together (a window stretched over two monitors comes back so), no
    // smaller than the window allows.
    const QSize size(std::max(minimum.width(), std::min(stored.width(), desktop.width())),
                     std::max(minimum.height(), std::min(stored.height(), desktop.height())));
    QRect rect(stored.topLeft(), size);

    // Enough of the top edge on one screen to take the window by its title bar.
    const QRect titleStrip(rect.left(), rect.top(), rect.width(), kTitleBarHeight);
    const int grip = std::min(kTitleBarGrip, rect.width());
    for (const QRect &screen : screens) {
        const QRect onScreen = screen & titleStrip;
        if (onScreen.width() >= grip && onScreen.height() >= kTitleBarHeight)
            return rect;
    }
    const QRect *nearest = &screens.first();
    qint64 best = -1;
    for (const QRect &screen : screens) {
        const qint64 dx = qint64(screen.center().x()) - (qint64(rect.left()) + rect.width() / 2);
        const qint64 dy = qint64(screen.center().y()) - (qint64(rect.top()) + rect.height() / 2);
        const qint64 distance = dx * dx + dy * dy;
        if (best < 0 || distance < best) {
            best = distance;
            nearest = &screen;
        }
    }
    // Onto the nearest screen, as much of the window as fits, its top-left corner always visible.
    rect.moveLeft(
        std::max(nearest->left(), std::min(rect.left(), nearest->left() + nearest->width() - rect.width())));
    rect.moveTop(
        std::max(nearest->top(), std::min(rect.top(), nearest->top() + nearest->height() - rect.height())));
    return rect;
}

FirstPlacement firstPlacement(const QRect &available, const QSize &minimum)
{
    // Below this the four fifths would leave the grid, the scan view and the help crowded: the whole area.
    constexpr int kSmallWidth = 1400, kSmallHeight = 800;
    const QSize wanted = (QSizeF(available.size()) * 0.8).toSize().expandedTo(minimum).boundedTo(available.size());
    QRect rect(QPoint(0, 0), wanted);
    rect.moveCenter(available.center());
    return {rect, available.width() < kSmallWidth || available.height() < kSmallHeight};
}
