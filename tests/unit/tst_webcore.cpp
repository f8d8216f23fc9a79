/*
 * Checks three helpers of the web layer. scriptResultToJson turns a script's QVariant result into
 * JSON text, and downloadsFolder picks a folder through an injected lookup of standard locations.
 * uniqueFilePath finds a free name in a folder. The lookup is passed in as a function, so the
 * fallback order is driven without touching the real standard paths.
 */
#include "KnownFolders.h"
#include "ScriptResult.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestWebCore final : public QObject {
    Q_OBJECT
private slots:
    void scriptResult_data();
    void scriptResult();
    void downloadsFolderFallbacks_data();
    void downloadsFolderFallbacks();
    void uniqueFilePath();
};

void TestWebCore::scriptResult_data()
{
    QTest::addColumn<QVariant>("result");
    QTest::addColumn<QString>("json");
    // Percent escapes stay as they are; only JSON's own quotes are added.
    QTest::newRow("string") << QVariant(QStringLiteral("%3Cb%3E")) << QStringLiteral("\"%3Cb%3E\"");
    // Quotes and backslashes inside a string are escaped, so the literal can be read back exactly.
    QTest::newRow("quote and backslash")
        << QVariant(QStringLiteral("a\"b\\c")) << QStringLiteral("\"a\\\"b\\\\c\"");
    QTest::newRow("non-Latin kept") << QVariant(QStringLiteral("Пушок")) << QStringLiteral("\"Пушок\"");
    // A null QString still becomes an empty JSON string, not null.
    QTest::newRow("empty string") << QVariant(QString()) << QStringLiteral("\"\"");
    // A script that threw, or returned undefined, hands over an invalid variant.
    QTest::newRow("no result") << QVariant() << QStringLiteral("null");
    QTest::newRow("number") << QVariant(42.5) << QStringLiteral("42.5");
    QTest::newRow("bool") << QVariant(true) << QStringLiteral("true");
    // Lists and maps become compact arrays and objects, with no spaces.
    QTest::newRow("list") << QVariant(QVariantList{1, QStringLiteral("x")}) << QStringLiteral("[1,\"x\"]");
    QTest::newRow("object") << QVariant(QVariantMap{{QStringLiteral("a"), 1}}) << QStringLiteral("{\"a\":1}");
}

void TestWebCore::scriptResult()
{
    QFETCH(QVariant, result);
    QFETCH(QString, json);
    QCOMPARE(scriptResultToJson(result), json);
}

void TestWebCore::downloadsFolderFallbacks_data()
{
    QTest::addColumn<QString>("downloads");
    QTest::addColumn<QString>("documents");
    QTest::addColumn<QString>("appData");
    QTest::addColumn<QString>("expected");
    QTest::newRow("downloads") << "/home/a/Downloads"
                               << "/home/a/Documents"
                               << "/home/a/.local/share"
                               << "/home/a/Downloads";
    // The fallback order is Downloads, then Documents, then the generic data location, and an
    // empty string counts as missing.
    QTest::newRow("no downloads") << ""
                                  << "/home/a/Documents"
                                  << "/home/a/.local/share"
                                  << "/home/a/Documents";
    QTest::newRow("only app data") << ""
                                   << ""
                                   << "/home/a/.local/share"
                                   << "/home/a/.local/share";
    // When every lookup is empty, the result is empty too.
    QTest::newRow("nothing") << ""
                             << ""
                             << ""
                             << "";
}

void TestWebCore::downloadsFolderFallbacks()
{
    QFETCH(QString, downloads);
    QFETCH(QString, documents);
    QFETCH(QString, appData);
    QFETCH(QString, expected);
    const auto lookup = [&](QStandardPaths::StandardLocation location) {
        switch (location) {
        case QStandardPaths::DownloadLocation: return downloads;
        case QStandardPaths::DocumentsLocation: return documents;
        case QStandardPaths::GenericDataLocation: return appData;
        // Any location outside the three expected ones returns this marker, which would surface in
        // the result and fail the comparison.
        default: return QString(QStringLiteral("/wrong"));
        }
    };
    QCOMPARE(downloadsFolder(lookup), expected);
}

void TestWebCore::uniqueFilePath()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto touch = [&](const QString &name) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    };
    // The leading :: reaches the free function, which this slot's own name would otherwise hide.
    QCOMPARE(::uniqueFilePath(dir.path(), "report.csv"), dir.filePath("report.csv"));
    touch("report.csv");
    // Once the name is taken, " (1)" goes before the extension, and " (2)" once that is taken as
    // well.
    QCOMPARE(::uniqueFilePath(dir.path(), "report.csv"), dir.filePath("report (1).csv"));
    touch("report (1).csv");
    QCOMPARE(::uniqueFilePath(dir.path(), "report.csv"), dir.filePath("report (2).csv"));
    touch("README");
    // A name without an extension gets the number at its end.
    QCOMPARE(::uniqueFilePath(dir.path(), "README"), dir.filePath("README (1)"));
}

QTEST_GUILESS_MAIN(TestWebCore)
#include "tst_webcore.moc"
