// The practice's Tarvel address: what form is taken, and the settings file that keeps it beside the program
// along with the window's placement and whatever else it holds.
#include "FileIO.h"
#include "FullDisk.h"
#include "IniText.h"
#include "PlacementFile.h"
#include "TarvelAddress.h"
#include "TarvelError.h"

#include <QTemporaryDir>
#include <QtTest>

class TestAddress final : public QObject {
    Q_OBJECT
private slots:
    void check_data();
    void check();
    void settingsKeepEveryOtherSection();
    void placementKeepsTheAddress();
    void settingsFilesAsPracticesSaveThem_data();
    void settingsFilesAsPracticesSaveThem();
    void nothingHalfStored();
    void firstFoundWins();
};

void TestAddress::check_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("address"); // empty: refused
    QTest::addColumn<QString>("error");   // the start of the reason
    QTest::newRow("plain") << "https://eu.tarvel.example/"
                           << "https://eu.tarvel.example/"
                           << "";
    QTest::newRow("slash added") << "https://eu.tarvel.example"
                                 << "https://eu.tarvel.example/"
                                 << "";
    QTest::newRow("a region's path") << " https://tarvel.example/region7 "
                                     << "https://tarvel.example/region7/"
                                     << "";
    QTest::newRow("port and case") << "HTTPS://Tarvel.Example:8443/r7/"
                                   << "https://tarvel.example:8443/r7/"
                                   << "";
    // The browser shows these without the port: kept, no page would seem to be Tarvel's.
    QTest::newRow("https's own port written out") << "https://eu.tarvel.example:443/r7"
                                                  << "https://eu.tarvel.example/r7/"
                                                  << "";
    QTest::newRow("http's own port written out") << "http://127.0.0.1:80/"
                                                 << "http://127.0.0.1/"
                                                 << "";
    QTest::newRow("this computer over http") << "http://127.0.0.1:8765"
                                             << "http://127.0.0.1:8765/"
                                             << "";
    QTest::newRow("localhost over http") << "http://localhost:8765/"
                                         << "http://localhost:8765/"
                                         << "";
    QTest::newRow("another computer over http") << "http://eu.tarvel.example/"
                                                << ""
                                                << "Tarvel is reached over a secure connection";
    QTest::newRow("a look-alike of this computer") << "http://127.0.0.1.example.com/"
                                                   << ""
                                                   << "Tarvel is reached over a secure connection";
    QTest::newRow("no scheme") << "eu.tarvel.example"
                               << "" << QString::fromUtf8("\u201ceu.tarvel.example\u201d is not");
    QTest::newRow("ftp") << "ftp://eu.tarvel.example/"
                         << ""
                         << "The address begins with https://";
    QTest::newRow("user and password") << "https://reception:secret@eu.tarvel.example/"
                                       << ""
                                       << "Leave out the user name and password";
    QTest::newRow("a query") << "https://eu.tarvel.example/?kpi_analysis_id=9"
                             << "" << QString::fromUtf8("Leave out the part from \u201c?\u201d on");
    QTest::newRow("a fragment") << "https://eu.tarvel.example/#tab"
                                << "" << QString::fromUtf8("Leave out the part from \u201c#\u201d on");
    QTest::newRow("spaces inside") << "https://eu tarvel.example/"
                                   << "" << QString::fromUtf8("\u201chttps://eu");
    QTest::newRow("nothing") << "  "
                             << ""
                             << "Type your practice's Tarvel address";
}

void TestAddress::check()
{
    QFETCH(QString, typed);
    QFETCH(QString, address);
    QFETCH(QString, error);
    const TarvelAddress::Checked checked = TarvelAddress::check(typed);
    QCOMPARE(checked.address, address);
    QVERIFY2(error.isEmpty() ? checked.error.isEmpty() : checked.error.startsWith(error),
             qPrintable(checked.error));
}

void TestAddress::settingsKeepEveryOtherSection()
{
    const QString ini = QStringLiteral("[Form1]\r\nShowCmd=3\r\n\r\n[Other]\r\nKey=kept\r\n; a note kept too\r\n");
    const QString withAddress = TarvelAddress::withAddress(ini, QStringLiteral("https://eu.tarvel.example/"));
    QCOMPARE(withAddress, ini + QStringLiteral("\r\n[Tarvel]\r\nAddress=https://eu.tarvel.example/\r\n"));
    QCOMPARE(TarvelAddress::fromSettings(withAddress), QStringLiteral("https://eu.tarvel.example/"));
    // Set again: replaced in place, whatever the letter case of the section and key, other keys kept.
    const QString again = TarvelAddress::withAddress(
        QStringLiteral("[tarvel]\r\naddress=https://old.example/\r\nProxy=x\r\n[Form1]\r\nFlags=0\r\n"),
        QStringLiteral("https://new.example/"));
    QCOMPARE(again,
             QStringLiteral("[Tarvel]\r\nAddress=https://new.example/\r\nProxy=x\r\n[Form1]\r\nFlags=0\r\n"));
    QCOMPARE(TarvelAddress::fromSettings(QStringLiteral("[Form1]\r\nAddress=https://wrong.example/\r\n")),
             QString());
}

void TestAddress::placementKeepsTheAddress()
{
    // The window's placement written at exit keeps the address and any section it does not know.
    QTemporaryDir dir;
    const QString path = dir.filePath(QLatin1String(PlacementFile::kFileName));
    FileIO::write(path, "[Tarvel]\r\nAddress=https://eu.tarvel.example/\r\n[Unknown]\r\nKey=kept\r\n");
    const PlacementFile file(dir.path(), dir.filePath("fallback"));
    WindowPlacement placement;
    placement.normalRect = QRect(10, 20, 916, 441);
    QCOMPARE(file.write(placement, QSize(1920, 1080)), QString());
    const QByteArray written = FileIO::read(path);
    QCOMPARE(TarvelAddress::read(path), QStringLiteral("https://eu.tarvel.example/"));
    QVERIFY(written.contains("[Unknown]\r\nKey=kept\r\n"));
    QCOMPARE(file.read(QSize(1920, 1080)).normalRect, std::optional<QRect>(QRect(10, 20, 916, 441)));
    // And the address stored afterwards keeps the placement.
    TarvelAddress::store(path, QStringLiteral("https://us.tarvel.example/"));
    QCOMPARE(TarvelAddress::read(path), QStringLiteral("https://us.tarvel.example/"));
    QCOMPARE(file.read(QSize(1920, 1080)).normalRect, std::optional<QRect>(QRect(10, 20, 916, 441)));
    QVERIFY(FileIO::read(path).contains("[Unknown]\r\nKey=kept\r\n"));
}

void TestAddress::settingsFilesAsPracticesSaveThem_data()
{
    // However a practice's editor saved the file, the address reads as typed, and a placement written over it
    // keeps every other section.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("address");
    const QByteArray address = "[Tarvel]\r\nAddress=https://tarvel.example/cl\xC3\xADnica/\r\n";
    const QString clinic = QStringLiteral("https://tarvel.example/cl%C3%ADnica/");
    QTest::newRow("UTF-8 without a mark") << address + "[Site]\r\nName=M\xC3\xBCller\r\n" << clinic;
    QTest::newRow("UTF-8 with a mark") << "\xEF\xBB\xBF" + address + "[Site]\r\nName=M\xC3\xBCller\r\n" << clinic;
    QTest::newRow("ANSI") << QByteArray(
                                 "[Tarvel]\nAddress=https://tarvel.example/cl\xEDnica/\n[Site]\nName=M\xFCller\n")
                          << clinic;
    // A mark over bytes of another encoding: read as the code page, never refused (nothing would be kept).
    QTest::newRow("UTF-8 mark over ANSI bytes")
        << QByteArray("\xEF\xBB\xBF[Tarvel]\r\nAddress=https://eu.tarvel.example/\r\n[Site]\r\nName=M\xFCller\r\n")
        << QStringLiteral("https://eu.tarvel.example/");
}

void TestAddress::settingsFilesAsPracticesSaveThem()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, address);
    QTemporaryDir dir;
    const QString path = dir.filePath(QLatin1String(PlacementFile::kFileName));
    FileIO::write(path, bytes);
    QCOMPARE(TarvelAddress::resolve(std::nullopt, path, {}).address, address);
    const PlacementFile file(dir.path(), dir.filePath("fallback"));
    WindowPlacement placement;
    placement.normalRect = QRect(10, 20, 916, 441);
    QCOMPARE(file.write(placement, QSize(1920, 1080)), QString());
    QCOMPARE(TarvelAddress::resolve(std::nullopt, path, {}).address, address);
    QCOMPARE(IniText::value(IniText::decode(FileIO::read(path)), "Site", "Name"),
             QString::fromUtf8("M\u00fcller"));
    QCOMPARE(file.read(QSize(1920, 1080)).normalRect, std::optional<QRect>(QRect(10, 20, 916, 441)));
}

void TestAddress::nothingHalfStored()
{
    // A program folder nobody may write in (here: a disk that takes nothing): the store fails whole, the file
    // stays as it was, and its backup and history copies are not touched.
    FullDisk disk;
    if (!disk.isMounted())
        QSKIP("needs a file system of its own to make read-only, which only an administrator can mount");
    const QString path = disk.filePath(QLatin1String(PlacementFile::kFileName));
    FileIO::write(path, "[Form1]\r\nShowCmd=1\r\n");
    FileIO::write(disk.filePath("Tarvel_Doveruve.~001~"), "history");
    QVERIFY(disk.makeReadOnly());
    QVERIFY_THROWS_EXCEPTION(TarvelError,
                             TarvelAddress::store(path, QStringLiteral("https://eu.tarvel.example/")));
    QVERIFY(disk.makeWritable());
    QCOMPARE(FileIO::read(path), QByteArray("[Form1]\r\nShowCmd=1\r\n"));
    QCOMPARE(FileIO::read(disk.filePath("Tarvel_Doveruve.~001~")), QByteArray("history"));
    QCOMPARE(TarvelAddress::read(disk.filePath("missing.ini")), QString());
}

void TestAddress::firstFoundWins()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QLatin1String(PlacementFile::kFileName));
    const QString built = QStringLiteral("https://built.tarvel.example/");
    using TarvelAddress::resolve;
    // Nothing but the build's.
    QCOMPARE(resolve(std::nullopt, ini, built).address, built);
    QCOMPARE(resolve(std::nullopt, ini, {}).address, QString()); // the package for every practice: asked
    // The settings file beside the program, over the build's.
    TarvelAddress::store(ini, QStringLiteral("https://file.tarvel.example"));
    QCOMPARE(resolve(std::nullopt, ini, built).address, QStringLiteral("https://file.tarvel.example/"));
    // The command line over both.
    QCOMPARE(resolve(QStringLiteral("https://line.tarvel.example/r2"), ini, built).address,
             QStringLiteral("https://line.tarvel.example/r2/"));
    // A bad one says where it came from, and nothing is used.
    const TarvelAddress::Resolved bad = resolve(QStringLiteral("http://line.example/"), ini, built);
    QCOMPARE(bad.address, QString());
    QVERIFY2(
        bad.error.startsWith("The Tarvel address given in --tarvel-address cannot be used: Tarvel is reached"),
        qPrintable(bad.error));
    FileIO::write(ini, "[Tarvel]\r\nAddress=https://user:pw@file.example/\r\n");
    QVERIFY(resolve(std::nullopt, ini, built)
                .error.startsWith(QStringLiteral("The Tarvel address given in %1 cannot be used: Leave out")
                                      .arg(QDir::toNativeSeparators(ini))));
    // The build's own is held to the same form.
    QFile::remove(ini);
    QCOMPARE(resolve(std::nullopt, ini, QStringLiteral("HTTPS://Built.Example:443/r7")).address,
             QStringLiteral("https://built.example/r7/"));
    QVERIFY(resolve(std::nullopt, ini, QStringLiteral("http://built.example/"))
                .error.startsWith("The Tarvel address the program was built with cannot be used: "));
}

QTEST_GUILESS_MAIN(TestAddress)
#include "tst_address.moc"
