/*
 * Tests how window placement is stored in and read back from an INI file, and how a stored
 * rectangle is placed on the screens present. They also cover where a window with nothing stored
 * opens, how splitter sizes are read from and written into INI text, and how the interface scale
 * follows the desktop font. PlacementFile keeps a Form1 section in which each position is written
 * twice, once under a key suffixed with the desktop size and once under the plain key. On reading,
 * the suffixed key for the current desktop wins, and each value that does not parse is dropped on
 * its own. Every file lives in a QTemporaryDir, and the helpers below write files, read them back
 * and make them look older.
 */
#include "IniText.h"
#include "LayoutSettings.h"
#include "PlacementFile.h"
#include "UiScale.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// A missing or unreadable file yields a marker rather than an empty array, so a comparison against
// expected text fails visibly instead of matching an empty file.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A failing QVERIFY returns only from this helper; the failure is still recorded, but the
    // calling test carries on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Moves the modification time back by the given number of days, so that history rotation, which
// goes by file age, sees the copy as older. setFileTime needs an open file, hence the ReadWrite
// open.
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
    void restoredRect_data();
    void restoredRect();
    void firstPlacement_data();
    void firstPlacement();
    void splitterSizes_data();
    void splitterSizes();
    void scaleFromTheDesktopFont_data();
    void scaleFromTheDesktopFont();
};

void TestPlacement::keysAndValuesAsWritten()
{
    QTemporaryDir dir;
    // The first folder is where the file normally goes; the second is used only when the first
    // cannot be written.
    const PlacementFile file(dir.path(), dir.filePath("fallback"));
    QCOMPARE(file.path(), dir.filePath("Tarvel_Doveruve.ini"));
    WindowPlacement placement;
    placement.showCmd = WindowPlacement::Maximised;
    placement.normalRect = QRect(100, 50, 916, 441);
    // An empty string from write means no error, and every write in these tests expects one.
    QCOMPARE(file.write(placement, QSize(1920, 1080)), QString());
    // Rectangles are stored as left, top, right and bottom with exclusive edges: 100 + 916 = 1016
    // and 50 + 441 = 491. Lines end in CRLF, and -1 marks an unset minimised or maximised
    // position.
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
    // At 1920 x 1080 the suffixed key wins: 510 - 10 = 500 wide and 420 - 20 = 400 high. The
    // NormPos in [Other] is never read.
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
    // Each value fails or passes on its own: FormVersion is not a number, Flags is empty, NormPos
    // holds a word and MinMaxPos has only three numbers. ShowCmd=3 is still kept.
    writeFile(file.path(), "[Form1]\r\nFormVersion=zero\r\nShowCmd=3\r\nFlags=\r\nNormPos=10,20,abc,400\r\n"
                           "MinMaxPos=1,2,3\r\n");
    const StoredPlacement stored = file.read(QSize(800, 600));
    QVERIFY(!stored.formVersion);
    QCOMPARE(stored.showCmd, std::optional<int>(3));
    QVERIFY(!stored.flags);
    QVERIFY(!stored.normalRect);
    QVERIFY(!stored.minMaxPos);
    // A rectangle whose right and bottom lie before its left and top is rejected, as is a show
    // state outside the known ones.
    writeFile(file.path(), "[Form1]\r\nNormPos=500,500,100,100\r\nShowCmd=99\r\n"); // inside out, unknown state
    QVERIFY(!file.read(QSize(800, 600)).normalRect);
    QVERIFY(!file.read(QSize(800, 600)).showCmd);
    // The byte after the byte-order mark is not valid UTF-8, and reading it must give no rectangle
    // rather than fail.
    writeFile(file.path(), "\xEF\xBB\xBF[Form1]\r\nNormPos=\xFF\r\n"); // not even text
    QVERIFY(!file.read(QSize(800, 600)).normalRect);
}

void TestPlacement::backupAndHistory()
{
    QTemporaryDir dir;
    const PlacementFile file(dir.path(), {});
    // The backup replaces the extension with .~ini, and history copies carry a three-digit slot
    // number.
    QCOMPARE(file.backupPath(), dir.filePath("Tarvel_Doveruve.~ini"));
    QCOMPARE(file.historyPath(1), dir.filePath("Tarvel_Doveruve.~001~"));
    WindowPlacement placement;
    placement.normalRect = QRect(0, 0, 10, 10);
    QCOMPARE(file.write(placement, QSize(800, 600)), QString());
    placement.normalRect = QRect(5, 5, 10, 10);
    // A second write on the same day must not add another history copy.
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
    // Slot 1 now holds the file just written, 7 + 10 = 17 on each edge, while the older copy has
    // moved to slot 2.
    QVERIFY(contents(file.historyPath(1)).contains("NormPos=7,7,17,17"));
    QVERIFY(!QFile::exists(file.backupPath()));
}

void TestPlacement::unwritableExecutableFolderFallsBack()
{
    QTemporaryDir dir;
    // A folder that cannot exist (its parent is a file) cannot be written, even by an administrator.
    writeFile(dir.filePath("program"), "not a folder");
    const PlacementFile file(dir.filePath("program/bin"), dir.filePath("config"));
    // The fallback is chosen when the PlacementFile is built, before anything is written.
    QCOMPARE(file.path(), dir.filePath("config/Tarvel_Doveruve.ini"));
    WindowPlacement placement;
    placement.normalRect = QRect(1, 2, 300, 200);
    QCOMPARE(file.write(placement, QSize(800, 600)), QString());
    // A fresh PlacementFile built with the same folders finds the same file, so the fallback
    // choice is repeatable from one start to the next.
    QCOMPARE(PlacementFile(dir.filePath("program/bin"), dir.filePath("config")).read(QSize(800, 600)).normalRect,
             std::optional<QRect>(QRect(1, 2, 300, 200)));
}

void TestPlacement::restoredRect_data()
{
    // The stored NormPos value (left, top, right, bottom), read as the program reads it, then placed on a
    // desktop of one or two 1920 x 1080 screens side by side, for a window of at least 400 x 300.
    QTest::addColumn<QString>("normPos");
    QTest::addColumn<int>("screenCount");
    QTest::addColumn<QRect>("expected");
    // Width and height come from the edges: 1016 - 100 = 916 and 541 - 100 = 441. In the
    // off-screen rows the window is pushed back until it touches the screen; in the oversized rows
    // it is cut to the screen, and in the undersized row it grows to the minimum.
    QTest::newRow("on screen stays") << "100,100,1016,541" << 1 << QRect(100, 100, 916, 441);
    QTest::newRow("partly on screen stays") << "1800,100,2716,541" << 1 << QRect(1800, 100, 916, 441);
    // The second monitor (right of the first) was unplugged.
    QTest::newRow("off to the right") << "2500,100,3416,541" << 1 << QRect(1920 - 916, 100, 916, 441);
    QTest::newRow("off above") << "100,-900,1016,-459" << 1 << QRect(100, 0, 916, 441);
    QTest::newRow("bigger than the screen") << "-5000,0,-2000,2000" << 1 << QRect(0, 0, 1920, 1080);
    // Stretched over both monitors: comes back as it was while both are there.
    QTest::newRow("over two screens") << "100,100,3100,900" << 2 << QRect(100, 100, 3000, 800);
    QTest::newRow("over two screens, one left") << "100,100,3100,900" << 1 << QRect(100, 100, 1920, 800);
    // Asked the display server for a 4 GB window buffer at every start.
    QTest::newRow("huge") << "0,0,33000,33000" << 1 << QRect(0, 0, 1920, 1080);
    // One pixel on screen is no way to reach the window.
    QTest::newRow("one pixel on screen") << "-799,-599,1,1" << 1 << QRect(0, 0, 800, 600);
    QTest::newRow("title bar above the screen") << "200,-20,1000,580" << 1 << QRect(200, 0, 800, 600);
    // Overflowed a signed integer while it was read.
    QTest::newRow("extreme") << "-2147483648,0,2147483647,100" << 1 << QRect(0, 0, 1920, 300);
    QTest::newRow("smaller than the window allows") << "10,10,50,50" << 1 << QRect(10, 10, 400, 300);
}

void TestPlacement::restoredRect()
{
    QFETCH(QString, normPos);
    QFETCH(int, screenCount);
    QFETCH(QRect, expected);
    // parse works on bytes, so no file is needed. No key is suffixed here, so the plain NormPos is
    // the one used.
    const StoredPlacement stored =
        PlacementFile::parse(QStringLiteral("[Form1]\r\nNormPos=%1\r\n").arg(normPos).toUtf8(), QSize(1920, 1080));
    QVERIFY(stored.normalRect.has_value());
    QList<QRect> screens{QRect(0, 0, 1920, 1080)};
    if (screenCount == 2)
        screens << QRect(1920, 0, 1920, 1080);
    // The global restoredRect takes the stored rectangle, the geometry of each screen and the
    // smallest size the window allows.
    QCOMPARE(::restoredRect(*stored.normalRect, screens, QSize(400, 300)), expected);
}

void TestPlacement::firstPlacement_data()
{
    // A screen's free area (the task bar taken off); where a window with nothing stored opens on it.
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");
    QTest::addColumn<bool>("maximised");
    // The rectangle is centred in the free area: (1920 - 1536) / 2 = 192 and (1040 - 832) / 2 =
    // 104.
    QTest::newRow("full HD") << QRect(0, 0, 1920, 1040) << QRect(192, 104, 1536, 832) << false;
    QTest::newRow("a second screen to the right")
        << QRect(1920, 0, 2560, 1400) << QRect(2176, 140, 2048, 1120) << false;
    // A laptop, and the same at one and a half times: the whole area, never more.
    QTest::newRow("a laptop") << QRect(0, 0, 1366, 728) << QRect(136, 73, 1093, 582) << true;
    // The free width of 911 is below the layout's 916, so the whole width is used. The height of
    // 441 fits and is centred at (485 - 441) / 2 = 22.
    QTest::newRow("a laptop at 1.5x") << QRect(0, 0, 911, 485) << QRect(0, 22, 911, 441) << true;
}

void TestPlacement::firstPlacement()
{
    QFETCH(QRect, available);
    const FirstPlacement first = ::firstPlacement(available, QSize(916, 441));
    QTEST(first.rect, "expected");
    QTEST(first.maximised, "maximised");
    // Checked for every row: the first placement never reaches outside the free area.
    QVERIFY(available.contains(first.rect));
}

void TestPlacement::splitterSizes_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QList<int>>("read"); // empty: the layout's own sizes
    // Unrelated sections, so that writing can be checked to leave them untouched.
    const QString other = QStringLiteral("[Form1]\r\nShowCmd=1\r\n[Scan]\r\nSeveralAtOnce=0\r\n");
    QTest::newRow("none") << other << QList<int>();
    QTest::newRow("kept") << other + "[Splitters]\r\nSpreadsheet=619,192\r\n" << QList<int>{619, 192};
    // Section and key names match regardless of case, and spaces around keys and numbers are
    // trimmed.
    QTest::newRow("spaces, another case") << "[splitters]\r\n spreadsheet = 700 , 100\r\n" << QList<int>{700, 100};
    // Each of the following rows is rejected and gives an empty list. The number of sizes must
    // equal the pane count given, no size may be zero, and a size far beyond any screen is
    // refused.
    QTest::newRow("three sizes for two panes") << "[Splitters]\r\nSpreadsheet=1,2,3\r\n" << QList<int>();
    QTest::newRow("a pane closed to nothing") << "[Splitters]\r\nSpreadsheet=900,0\r\n" << QList<int>();
    QTest::newRow("not numbers") << "[Splitters]\r\nSpreadsheet=wide,narrow\r\n" << QList<int>();
    QTest::newRow("absurdly large") << "[Splitters]\r\nSpreadsheet=99999999,1\r\n" << QList<int>();
}

void TestPlacement::splitterSizes()
{
    QFETCH(QString, ini);
    QTEST(LayoutSettings::splitterSizes(ini, QStringLiteral("Spreadsheet"), 2), "read");
    // Written back: read as written, once, and every other section and line kept as it was.
    const QString written = LayoutSettings::withSplitterSizes(ini, QStringLiteral("Spreadsheet"), {500, 300});
    QCOMPARE(LayoutSettings::splitterSizes(written, QStringLiteral("Spreadsheet"), 2), (QList<int>{500, 300}));
    QCOMPARE(written.count(QStringLiteral("=500,300")), 1);
    QCOMPARE(IniText::value(written, QStringLiteral("Scan"), QStringLiteral("SeveralAtOnce")),
             IniText::value(ini, QStringLiteral("Scan"), QStringLiteral("SeveralAtOnce")));
    QCOMPARE(IniText::value(written, QStringLiteral("Form1"), QStringLiteral("ShowCmd")),
             IniText::value(ini, QStringLiteral("Form1"), QStringLiteral("ShowCmd")));
}

void TestPlacement::scaleFromTheDesktopFont_data()
{
    QTest::addColumn<double>("points");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<double>("dpi");
    QTest::addColumn<double>("factor");
    QTest::addColumn<int>("width300"); // the help panels' width
    // The layout is designed for a 9 pt font at 96 dpi, which is 12 px. The factor is the desktop
    // font's pixel size over 12: 12 pt is 16 px, giving 16/12, and 13.5 pt, 18 px, and 9 pt at 144
    // dpi all give 1.5.
    QTest::newRow("the layout's own 9 points") << 9.0 << -1 << 96.0 << 1.0 << 300;
    // 9.5 pt is about 12.67 px, less than a pixel away from 12, and the factor stays 1.
    QTest::newRow("10 points, within a pixel") << 9.5 << -1 << 96.0 << 1.0 << 300;
    QTest::newRow("a larger desktop font, 12 points") << 12.0 << -1 << 96.0 << 16.0 / 12 << 400;
    QTest::newRow("13.5 points") << 13.5 << -1 << 96.0 << 1.5 << 450;
    QTest::newRow("given in pixels") << -1.0 << 18 << 96.0 << 1.5 << 450;
    QTest::newRow("9 points at 144 dpi") << 9.0 << -1 << 144.0 << 1.5 << 450;
    // 7 pt is about 9.33 px, so the factor is 9.33 / 12 = 7/9, and 300 becomes 233.
    QTest::newRow("a small font") << 7.0 << -1 << 96.0 << 7.0 / 9 << 233;
    // The factor is kept between 0.5 and 3.0. A missing size, a dpi of zero or a NaN leaves it at
    // 1.
    QTest::newRow("absurdly large") << 400.0 << -1 << 96.0 << 3.0 << 900;
    QTest::newRow("absurdly small") << 1.0 << -1 << 96.0 << 0.5 << 150;
    QTest::newRow("no size at all") << -1.0 << -1 << 96.0 << 1.0 << 300;
    QTest::newRow("no dpi") << 12.0 << -1 << 0.0 << 1.0 << 300;
    QTest::newRow("not a number") << qQNaN() << -1 << 96.0 << 1.0 << 300;
}

void TestPlacement::scaleFromTheDesktopFont()
{
    QFETCH(double, points);
    QFETCH(int, pixels);
    QFETCH(double, dpi);
    const UiScale scale = UiScale::fromDesktopFont(points, pixels, dpi);
    QFETCH(double, factor);
    // The factor is compared within a tolerance, and on failure the actual value is printed.
    QVERIFY2(qAbs(scale.factor() - factor) < 1e-9, qPrintable(QString::number(scale.factor())));
    QTEST(scale.px(300), "width300");
    // The four-value px scales each part as px of one value does: the width 300 and the top 12
    // give the same results.
    QCOMPARE(scale.px(0, 12, 300, 0).width(), scale.px(300));
    QCOMPARE(scale.px(0, 12, 300, 0).top(), scale.px(12));
}

// Runs the tests under a QCoreApplication, with no GUI application created.
QTEST_GUILESS_MAIN(TestPlacement)
#include "tst_placement.moc"
