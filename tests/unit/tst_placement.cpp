#include "PlacementFile.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void age(const QString &path, int days)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-days), QFileDevice::FileModificationTime));
}

} // namespace

class TestPlacement final : public QObject {
    Q_OBJECT
private slots:
    void keysAndValuesAsWritten();
    void readsTheKeysOfThisDesktop();
    void damagedValuesAreIgnoredOneByOne();
    void backupAndHistory();
    void unwritableExecutableFolderFallsBack();
    void keepOnScreen_data();
    void keepOnScreen();
};

void TestPlacement::keysAndValuesAsWritten()
{
    QTemporaryDir dir;
    const PlacementFile file(dir.path(), dir.filePath("fallback"));
    QCOMPARE(file.path(), dir.filePath("Tarvel_Doveruve.ini"));
    WindowPlacement placement;
    placement.showCmd = WindowPlacement::Maximised;
    placement.normalRect = QRect(100, 50, 916, 441);
    QCOMPARE(file.write(placement, QSize(1920, 1080)), QString());
    QCOMPARE(contents(file.path()), QByteArray("[Form1]\r\n"
                                               "FormVersion=0\r\n"
                                               "ShowCmd=3\r\n"
                                               "Flags=0\r\n"
                                               "PixelsPerInch=96\r\n"
                                               "MinMaxPos(1920x1080)=-1,-1,-1,-1\r\n"
                                               "MinMaxPos=-1,-1,-1,-1\r\n"
                                               "NormPos(1920x1080)=100,50,1016,491\r\n"
                                               "NormPos=100,50,1016,491\r\n"));
}

void TestPlacement::readsTheKeysOfThisDesktop()
{
    QTemporaryDir dir;
    const PlacementFile file(dir.path(), {});
    writeFile(file.path(), "[Other]\r\nNormPos=1,1,2,2\r\n[Form1]\r\nFormVersion=0\r\nShowCmd=1\r\n"
                           "NormPos(1920x1080)=10,20,510,420\r\nNormPos=30,40,330,240\r\n");
    const StoredPlacement same = file.read(QSize(1920, 1080));
    QCOMPARE(same.normalRect, std::optional<QRect>(QRect(10, 20, 500, 400)));
    QCOMPARE(same.showCmd, std::optional<int>(1));
    // Another desktop size: the plain key.
    QCOMPARE(file.read(QSize(1280, 800)).normalRect, std::optional<QRect>(QRect(30, 40, 300, 200)));
    // No file: nothing stored, the layout's own placement stays.
    QVERIFY(!PlacementFile(dir.filePath("empty"), {}).read(QSize(1920, 1080)).normalRect);
}

void TestPlacement::damagedValuesAreIgnoredOneByOne()
{
    QTemporaryDir dir;
    const PlacementFile file(dir.path(), {});
    writeFile(file.path(), "[Form1]\r\nFormVersion=zero\r\nShowCmd=3\r\nFlags=\r\nNormPos=10,20,abc,400\r\n"
                           "MinMaxPos=1,2,3\r\n");
    const StoredPlacement stored = file.read(QSize(800, 600));
    QVERIFY(!stored.formVersion);
    QCOMPARE(stored.showCmd, std::optional<int>(3));
    QVERIFY(!stored.flags);
    QVERIFY(!stored.normalRect);
    QVERIFY(!stored.minMaxPos);
    writeFile(file.path(), "[Form1]\r\nNormPos=500,500,100,100\r\nShowCmd=99\r\n"); // inside out, unknown state
    QVERIFY(!file.read(QSize(800, 600)).normalRect);
    QVERIFY(!file.read(QSize(800, 600)).showCmd);
    writeFile(file.path(), "\xEF\xBB\xBF[Form1]\r\nNormPos=\xFF\r\n"); // not even text
    QVERIFY(!file.read(QSize(800, 600)).normalRect);
}

void TestPlacement::backupAndHistory()
{
    QTemporaryDir dir;
    const PlacementFile file(dir.path(), {});
    QCOMPARE(file.backupPath(), dir.filePath("Tarvel_Doveruve.~ini"));
    QCOMPARE(file.historyPath(1), dir.filePath("Tarvel_Doveruve.~001~"));
    WindowPlacement placement;
    placement.normalRect = QRect(0, 0, 10, 10);
    QCOMPARE(file.write(placement, QSize(800, 600)), QString());
    placement.normalRect = QRect(5, 5, 10, 10);
    QCOMPARE(file.write(placement, QSize(800, 600)), QString());
    // Two writes on one day: one history copy, of the first write; the backup is gone.
    QVERIFY(QFile::exists(file.historyPath(1)));
    QVERIFY(!QFile::exists(file.historyPath(2)));
    QVERIFY(!QFile::exists(file.backupPath()));
    QVERIFY(contents(file.historyPath(1)).contains("NormPos=0,0,10,10"));

    // Thirty days later the first copy moves to the second slot and the current file becomes the first.
    age(file.historyPath(1), 30);
    placement.normalRect = QRect(7, 7, 10, 10);
    QCOMPARE(file.write(placement, QSize(800, 600)), QString());
    QVERIFY(contents(file.historyPath(2)).contains("NormPos=0,0,10,10"));
    QVERIFY(contents(file.historyPath(1)).contains("NormPos=7,7,17,17"));
    QVERIFY(!QFile::exists(file.backupPath()));
}

void TestPlacement::unwritableExecutableFolderFallsBack()
{
    QTemporaryDir dir;
    // A folder that cannot exist (its parent is a file) cannot be written, even by an administrator.
    writeFile(dir.filePath("program"), "not a folder");
    const PlacementFile file(dir.filePath("program/bin"), dir.filePath("config"));
    QCOMPARE(file.path(), dir.filePath("config/Tarvel_Doveruve.ini"));
    WindowPlacement placement;
    placement.normalRect = QRect(1, 2, 300, 200);
    QCOMPARE(file.write(placement, QSize(800, 600)), QString());
    QCOMPARE(PlacementFile(dir.filePath("program/bin"), dir.filePath("config")).read(QSize(800, 600)).normalRect,
             std::optional<QRect>(QRect(1, 2, 300, 200)));
}

void TestPlacement::keepOnScreen_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("on screen stays") << QRect(100, 100, 916, 441) << QRect(100, 100, 916, 441);
    QTest::newRow("partly on screen stays") << QRect(1800, 100, 916, 441) << QRect(1800, 100, 916, 441);
    // The second monitor (right of the first) was unplugged.
    QTest::newRow("off to the right") << QRect(2500, 100, 916, 441) << QRect(1920 - 916, 100, 916, 441);
    QTest::newRow("off above") << QRect(100, -900, 916, 441) << QRect(100, 0, 916, 441);
    QTest::newRow("bigger than the screen") << QRect(-5000, 0, 3000, 2000) << QRect(0, 0, 1920, 1080);
}

void TestPlacement::keepOnScreen()
{
    QFETCH(QRect, rect);
    QFETCH(QRect, expected);
    QCOMPARE(::keepOnScreen(rect, {QRect(0, 0, 1920, 1080)}), expected);
}

QTEST_GUILESS_MAIN(TestPlacement)
#include "tst_placement.moc"
