// Every file the program writes, written where it cannot be: a full disk, a symbolic link in the way.
// A save either fails with "Cannot create file" and leaves the earlier file as it was, or succeeds; it
// never leaves a shorter or empty file behind a success.
#include "ExportDocument.h"
#include "FileIO.h"
#include "FullDisk.h"
#include "ListFile.h"
#include "PageCapture.h"
#include "PlacementFile.h"
#include "TarvelError.h"

#include <QScopeGuard>
#include <QTextDocument>
#include <QtTest>

#include <sys/stat.h>

namespace {

enum class Kind { List, Rtf, PageFile, Settings };

ListNodes patients(int count, int ticked)
{
    ListNodes nodes;
    for (int i = 0; i < count; ++i) {
        nodes.push_back({QString::number(6500 + i), 0, true, i < ticked});
        nodes.push_back({QStringLiteral("Anna Bäcker"), 1, false, false});
        nodes.push_back({QStringLiteral("Rex"), 1, false, false});
    }
    return nodes;
}

// Saves the earlier (small) or the later (larger) version of one kind of file at path; returns the error
// the program would show, empty on success.
QString save(Kind kind, const QString &path, bool later)
{
    try {
        switch (kind) {
        case Kind::List: ListFile::save(path, patients(later ? 400 : 1, later ? 2 : 1), {}); break;
        case Kind::Rtf: {
            QTextDocument document;
            const std::vector<ExportRow> rows(later ? 200 : 0, {"6501", "Rex", "Anna Bäcker"});
            ExportDocument::build(document, QStringLiteral("COHAT"), rows);
            ExportDocument::save(document, rows, path);
            break;
        }
        case Kind::PageFile: {
            PageBuffer page;
            page.setCapturedPage(later ? QString(20000, u'h') : QStringLiteral("COHAT"));
            page.save(path);
            break;
        }
        case Kind::Settings: {
            const PlacementFile file(QFileInfo(path).absolutePath(), QFileInfo(path).absolutePath());
            WindowPlacement placement;
            placement.normalRect = later ? QRect(100, 100, 916, 441) : QRect(0, 0, 10, 10);
            return file.write(placement, QSize(1920, 1080));
        }
        }
    } catch (const TarvelError &error) {
        return error.message();
    }
    return {};
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestSafeWrite final : public QObject {
    Q_OBJECT
private slots:
    void fullDiskKeepsEarlierFile_data();
    void fullDiskKeepsEarlierFile();
    void readOnlyDiskKeepsEarlierFile_data();
    void readOnlyDiskKeepsEarlierFile();
    void whyAWriteFailedIsTold();
    void missingFileCannotBeOpened();
    void symbolicLinksAreNotWrittenThrough_data();
    void symbolicLinksAreNotWrittenThrough();
    void replacesFileKeepsRightsClearsLeftovers();
    void specialFilesAreRefused();
    void longNamesStillFit();
    void pairKilledBetweenRenamesIsFinished();
    void pairThatCannotBeReplacedStaysEarlier();
    void newPairThatCannotBeCompletedLeavesNothing();
};

void TestSafeWrite::fullDiskKeepsEarlierFile_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("companion"); // a file saved together with it, or empty
    QTest::newRow("list with its check file") << Kind::List << "week.txt"
                                              << "week.txt.check";
    QTest::newRow("export as RTF") << Kind::Rtf << "export.rtf"
                                   << "";
    QTest::newRow("export as text") << Kind::Rtf << "export.TXT"
                                    << "";
    QTest::newRow("export as CSV") << Kind::Rtf << "export.csv"
                                   << "";
    QTest::newRow("page file") << Kind::PageFile << "6507.html"
                               << "";
    QTest::newRow("settings file") << Kind::Settings << "Tarvel_Doveruve.ini"
                                   << "";
}

void TestSafeWrite::fullDiskKeepsEarlierFile()
{
    QFETCH(Kind, kind);
    QFETCH(QString, name);
    QFETCH(QString, companion);
    FullDisk disk;
    const QString path = disk.filePath(name);
    QCOMPARE(save(kind, path, false), QString());
    const QByteArray earlier = bytesOf(path);
    const QByteArray earlierCompanion = companion.isEmpty() ? QByteArray() : bytesOf(disk.filePath(companion));
    QVERIFY(earlier.size() > 0 && earlier.size() < 4096);

    disk.fill();
    const QString error = save(kind, path, true);
    disk.loosen();
    QVERIFY2(error.startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(path)), qPrintable(error));
    QCOMPARE(bytesOf(path), earlier);
    if (!companion.isEmpty())
        QCOMPARE(bytesOf(disk.filePath(companion)), earlierCompanion);
    QCOMPARE(FileIO::leftoverTemporaries(path), QStringList());

    // With room again the same save goes through.
    QCOMPARE(save(kind, path, true), QString());
    QVERIFY(bytesOf(path).size() > earlier.size());
    if (!disk.isMounted())
        qInfo("no tmpfs could be mounted: a file-size limit stood in for the full disk");
}

void TestSafeWrite::readOnlyDiskKeepsEarlierFile_data()
{
    fullDiskKeepsEarlierFile_data();
}

void TestSafeWrite::readOnlyDiskKeepsEarlierFile()
{
    // A disk that takes nothing at all any more (a share or a stick turned read-only): every kind of file says
    // so, and what was there stays as it was.
    QFETCH(Kind, kind);
    QFETCH(QString, name);
    QFETCH(QString, companion);
    FullDisk disk;
    if (!disk.isMounted())
        QSKIP("needs a file system of its own to make read-only, which only an administrator can mount");
    const QString path = disk.filePath(name);
    QCOMPARE(save(kind, path, false), QString());
    const QByteArray earlier = bytesOf(path);
    const QByteArray earlierCompanion = companion.isEmpty() ? QByteArray() : bytesOf(disk.filePath(companion));
    QVERIFY(disk.makeReadOnly());
    const QString error = save(kind, path, true);
    QVERIFY(disk.makeWritable());
    QVERIFY2(error.startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(path)), qPrintable(error));
    QCOMPARE(bytesOf(path), earlier);
    if (!companion.isEmpty())
        QCOMPARE(bytesOf(disk.filePath(companion)), earlierCompanion);
    QCOMPARE(FileIO::leftoverTemporaries(path), QStringList());
}

void TestSafeWrite::whyAWriteFailedIsTold()
{
    // A scan stops for a disk that is full or takes nothing, and fails only the one file otherwise.
    FullDisk disk;
    if (!disk.isMounted())
        QSKIP("needs a small file system of its own, which only an administrator can mount");
    const auto causeOf = [&](const QString &path) {
        try {
            FileIO::write(path, QByteArray(20000, 'x'));
        } catch (const TarvelError &error) {
            return error.cause();
        }
        return TarvelError::Cause(-1);
    };
    disk.fill();
    QCOMPARE(causeOf(disk.filePath("6501.html")), TarvelError::Cause::DiskFull);
    disk.loosen();
    QVERIFY(disk.makeReadOnly());
    QCOMPARE(causeOf(disk.filePath("6501.html")), TarvelError::Cause::NotAllowed);
    QVERIFY(disk.makeWritable());
    QVERIFY(QDir(disk.path()).mkdir("6502.html"));
    QCOMPARE(causeOf(disk.filePath("6502.html")), TarvelError::Cause::Other); // a folder in the way
    QCOMPARE(causeOf(disk.filePath("missing/6503.html")), TarvelError::Cause::Other);
}

void TestSafeWrite::missingFileCannotBeOpened()
{
    QTemporaryDir dir;
    try {
        FileIO::read(dir.filePath("absent.dat"));
        QFAIL("read a missing file");
    } catch (const TarvelError &error) {
        QCOMPARE(
            error.message(),
            QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(dir.filePath("absent.dat")));
    }
}

void TestSafeWrite::symbolicLinksAreNotWrittenThrough_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("link"); // the one file of the save that is a link
    QTest::newRow("page file") << Kind::PageFile << "6507.html"
                               << "6507.html";
    QTest::newRow("list file") << Kind::List << "week.txt"
                               << "week.txt";
    // The list must not be replaced either: a new list beside the old ticks is the worst outcome.
    QTest::newRow("check file") << Kind::List << "week.txt"
                                << "week.txt.check";
    QTest::newRow("RTF") << Kind::Rtf << "export.rtf"
                         << "export.rtf";
    QTest::newRow("settings file") << Kind::Settings << "Tarvel_Doveruve.ini"
                                   << "Tarvel_Doveruve.ini";
}

void TestSafeWrite::symbolicLinksAreNotWrittenThrough()
{
    QFETCH(Kind, kind);
    QFETCH(QString, name);
    QFETCH(QString, link);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QCOMPARE(save(kind, path, false), QString());
    const QByteArray earlier = bytesOf(path);
    const QString elsewhere = dir.filePath("elsewhere.txt");
    QFile target(elsewhere);
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.write("somebody else's file");
    target.close();
    QFile::remove(dir.filePath(link));
    QVERIFY(QFile::link(elsewhere, dir.filePath(link)));
    const QByteArray linkedBefore = bytesOf(dir.filePath(link));

    const QString error = save(kind, path, true);
    QCOMPARE(error,
             QStringLiteral("Cannot create file \"%1\". It is a symbolic link, which is not written through.")
                 .arg(dir.filePath(link)));
    QCOMPARE(bytesOf(elsewhere), QByteArray("somebody else's file"));
    QVERIFY(QFileInfo(dir.filePath(link)).isSymbolicLink());
    QCOMPARE(bytesOf(dir.filePath(link)), linkedBefore);
    QCOMPARE(bytesOf(path), link == name ? QByteArray("somebody else's file") : earlier);

    // A link that points nowhere is refused all the same.
    QVERIFY(QFile::remove(elsewhere));
    QVERIFY(save(kind, path, true).contains(QStringLiteral("symbolic link")));
    QVERIFY(!QFile::exists(elsewhere));
}

void TestSafeWrite::replacesFileKeepsRightsClearsLeftovers()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("week [1].txt");
    FileIO::write(path, "first\r\n");
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // What a kill in the middle of an earlier save leaves, beside files that only look alike.
    const QStringList ours = {path + ".saving-Ab12Cd.tmp", path + ".saving-000000.tmp"};
    const QStringList theirs = {path + ".saving-toolong1.tmp", path + ".tmp",
                                dir.filePath("other.txt.saving-Ab12Cd.tmp")};
    for (const QString &name : ours + theirs) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QStringList found = FileIO::leftoverTemporaries(path);
    found.sort();
    QCOMPARE(found, (QStringList{ours[1], ours[0]}));

    FileIO::write(path, "second\r\n");
    QCOMPARE(bytesOf(path), QByteArray("second\r\n"));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    QCOMPARE(QFile::permissions(path) & (others | QFileDevice::ReadOwner | QFileDevice::WriteOwner),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(FileIO::leftoverTemporaries(path), QStringList());
    for (const QString &name : theirs)
        QVERIFY2(QFile::exists(name), qPrintable(name));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1 + theirs.size());
}

void TestSafeWrite::specialFilesAreRefused()
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath("export.rtf");
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QVERIFY_THROWS_EXCEPTION(TarvelError, FileIO::write(pipe, "text"));
    QVERIFY(!QFileInfo(pipe).isFile()); // still the pipe
    try {
        FileIO::write(pipe, "text");
    } catch (const TarvelError &error) {
        QCOMPARE(error.message(),
                 QStringLiteral("Cannot create file \"%1\". It is not an ordinary file (a device or a pipe).")
                     .arg(pipe));
    }
}

void TestSafeWrite::longNamesStillFit()
{
    // The longest name a folder can hold still saves (the check file's, 255 bytes), and its leftovers are
    // still found.
    QTemporaryDir dir;
    const QString path = dir.filePath(QString(245, u'n') + ".dat");
    FileIO::write(path, "first");
    QFile leftover(dir.filePath(QString(237, u'n') + ".saving-Ab12Cd.tmp"));
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    QCOMPARE(FileIO::leftoverTemporaries(path), QStringList{leftover.fileName()});
    ListFile::save(path, patients(2, 1), {});
    QCOMPARE(FileIO::leftoverTemporaries(path), QStringList());
    QCOMPARE(bytesOf(path + ".check"), QByteArray("0\r\n"));
}

void TestSafeWrite::pairKilledBetweenRenamesIsFinished()
{
    // What a kill right after the list was put in place leaves: the new list, the old check file, the
    // new check file under its temporary name, and the note naming it.
    QTemporaryDir dir;
    const QString list = dir.filePath("week.txt");
    ListFile::save(list, patients(3, 1), {});
    const QByteArray newList = ListFile::serialize(patients(4, 4), {});
    const QByteArray newChecks = ListFile::serializeChecks(patients(4, 4));
    FileIO::write(list, newList);
    const QString pending = list + ".check.saving-Zz9Yy8.tmp";
    QFile temporary(pending);
    QVERIFY(temporary.open(QIODevice::WriteOnly));
    temporary.write(newChecks);
    temporary.close();
    QFile note(list + ".saving-pair.tmp");
    QVERIFY(note.open(QIODevice::WriteOnly));
    note.write((list + ".saving-Gone00.tmp\t" + list + "\n" + pending + "\t" + list + ".check\n").toUtf8());
    note.close();

    FileIO::finishInterruptedWrite(list);
    QCOMPARE(bytesOf(list), newList);
    QCOMPARE(bytesOf(list + ".check"), newChecks);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"week.txt", "week.txt.check"}));
    FileIO::finishInterruptedWrite(list); // nothing left to do
    QCOMPARE(bytesOf(list + ".check"), newChecks);
}

void TestSafeWrite::pairThatCannotBeReplacedStaysEarlier()
{
    // A check file that cannot be replaced (here: a file mounted over itself, which no rename may
    // replace) must not leave a new list beside the old ticks.
    if (::geteuid() != 0)
        QSKIP("needs an administrator to mount a file over itself");
    QTemporaryDir dir;
    const QString list = dir.filePath("week.txt");
    ListFile::save(list, patients(3, 1), {});
    const QByteArray earlierList = bytesOf(list), earlierChecks = bytesOf(list + ".check");
    const QByteArray check = QFile::encodeName(list + ".check");
    if (::mount(check.constData(), check.constData(), nullptr, MS_BIND, nullptr) != 0)
        QSKIP("this system cannot mount a file over itself");
    const auto unmount = qScopeGuard([&] { ::umount2(check.constData(), MNT_DETACH); });
    try {
        ListFile::save(list, patients(5, 5), {});
        QFAIL("replaced a file that is mounted over");
    } catch (const TarvelError &error) {
        QVERIFY2(error.message().startsWith(QStringLiteral("Cannot create file \"%1.check\". ").arg(list)),
                 qPrintable(error.message()));
    }
    QCOMPARE(bytesOf(list), earlierList);
    QCOMPARE(bytesOf(list + ".check"), earlierChecks);
    QCOMPARE(FileIO::leftoverTemporaries(list), QStringList());
    QVERIFY(!QFile::exists(list + ".saving-pair.tmp"));
}

void TestSafeWrite::newPairThatCannotBeCompletedLeavesNothing()
{
    // A new list whose check file's name is one byte too long for the file system: the list file it would have
    // stood beside is not left behind on its own.
    QTemporaryDir dir;
    const QString list = dir.filePath(QString(246, u'L') + QStringLiteral(".dat"));
    try {
        ListFile::save(list, patients(3, 1), {});
        QFAIL("saved a check file whose name is too long");
    } catch (const TarvelError &error) {
        QVERIFY2(error.message().startsWith(QStringLiteral("Cannot create file \"%1.check\". ").arg(list)),
                 qPrintable(error.message()));
    }
    QVERIFY(!QFile::exists(list));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

QTEST_MAIN(TestSafeWrite)
#include "tst_safewrite.moc"
