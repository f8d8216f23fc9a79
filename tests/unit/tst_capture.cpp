#include "PageCapture.h"
#include "TarvelError.h"

#include <QTemporaryDir>
#include <QtTest>

class TestCapture final : public QObject {
    Q_OBJECT
private slots:
    void decodeAnswer_data();
    void decodeAnswer();
    void malformedAnswer_data();
    void malformedAnswer();
    void plainFileNames_data();
    void plainFileNames();
    void search_data();
    void search();
    void pageFileKeepsEveryCharacter_data();
    void pageFileKeepsEveryCharacter();
    void failedSaveKeepsEarlierFile();
};

void TestCapture::decodeAnswer_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("markup");
    QTest::newRow("plain") << "\"%3Cb%3ECOHAT%3C/b%3E\""
                           << "<b>COHAT</b>";
    // A plus sign of the page stays a plus sign.
    QTest::newRow("plus") << "\"DHPPi%20+%20L4\""
                          << "DHPPi + L4";
    // Quotes of the page arrive escaped in the JSON literal, and come back whole.
    QTest::newRow("quotes") << "\"%3Ca%20href=\\\"x\\\"%3E\\\"\\\"%3C/a%3E\""
                            << "<a href=\"x\">\"\"</a>";
    QTest::newRow("escaped percent") << "\"10%25%20dextrose\""
                                     << "10% dextrose";
    QTest::newRow("double percent") << "\"50%%\""
                                    << "50%";
    QTest::newRow("non-Latin") << "\"%D0%9F%D1%83%D1%88%D0%BE%D0%BA%20%E5%85%83\""
                               << QString::fromUtf8("Пушок 元");
    QTest::newRow("lower-case hex") << "\"%c3%a9\"" << QString::fromUtf8("é");
    // Not a JSON string: kept as written, so the missing history reads "null".
    QTest::newRow("null") << "null"
                          << "null";
    QTest::newRow("empty string") << "\"\""
                                  << "";
    QTest::newRow("json escapes") << "\"a\\nb\\u00e9\"" << QString::fromUtf8("a\nbé");
}

void TestCapture::decodeAnswer()
{
    QFETCH(QString, answer);
    QFETCH(QString, markup);
    QCOMPARE(PageCapture::decodeAnswer(answer), markup);
}

void TestCapture::malformedAnswer_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("message");
    QTest::newRow("percent at end") << "\"ab%4\""
                                    << "Error decoding URL style (%XX) encoded string at position 2";
    QTest::newRow("percent alone") << "\"%\""
                                   << "Error decoding URL style (%XX) encoded string at position 0";
    QTest::newRow("not hexadecimal") << "\"x%G1y\""
                                     << "Invalid URL encoded character (%G1) at position 1";
    QTest::newRow("invalid utf-8")
        << "\"%C3%28\""
        << "No mapping for the Unicode character exists in the target multi-byte code page";
    QTest::newRow("truncated utf-8")
        << "\"%E5%85\""
        << "No mapping for the Unicode character exists in the target multi-byte code page";
}

void TestCapture::malformedAnswer()
{
    QFETCH(QString, answer);
    QFETCH(QString, message);
    try {
        PageCapture::decodeAnswer(answer);
        QFAIL("a malformed answer was decoded");
    } catch (const TarvelError &error) {
        QCOMPARE(error.message(), message);
    }
}

void TestCapture::plainFileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plain");
    QTest::newRow("number") << "6515" << true;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("letters and dash") << "A-17_b" << true;
    QTest::newRow("slash") << "../6515" << false;
    QTest::newRow("backslash") << "..\\x" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("control character") << "65\n15" << false;
    QTest::newRow("reserved device") << "con" << false;
    QTest::newRow("reserved with extension") << "LPT1.txt" << false;
    QTest::newRow("drive colon") << "C:x" << false;
    QTest::newRow("not reserved") << "CONSOLE" << true;
}

void TestCapture::plainFileNames()
{
    QFETCH(QString, name);
    QFETCH(bool, plain);
    QCOMPARE(PageCapture::isPlainFileName(name), plain);
}

void TestCapture::search_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("term");
    QTest::addColumn<int>("found");
    QTest::newRow("same case") << "Dental: COHAT advised"
                               << "COHAT" << 1;
    QTest::newRow("other case") << "booked for cohat"
                                << "COHAT" << 1;
    QTest::newRow("absent") << "routine exam"
                            << "COHAT" << 0;
    QTest::newRow("empty term") << "anything"
                                << "" << 0;
    // The wrapper lines are part of the buffer.
    QTest::newRow("term in wrapper") << "routine exam"
                                     << "body" << 1;
    QTest::newRow("plus in term") << "DHPPi + L4"
                                  << "DHPPi + L4" << 1;
    QTest::newRow("quote in term") << "estimate for \"COHAT + x-rays\""
                                   << "\"cohat" << 1;
    QTest::newRow("across lines") << "COH\nAT"
                                  << "COHAT" << 0;
    QTest::newRow("accented") << QString::fromUtf8("ÉTAT général") << QString::fromUtf8("état") << 1;
}

void TestCapture::search()
{
    QFETCH(QString, markup);
    QFETCH(QString, term);
    QFETCH(int, found);
    PageBuffer buffer;
    buffer.setCapturedPage(markup);
    QCOMPARE(buffer.search(term), found);
}

void TestCapture::pageFileKeepsEveryCharacter_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("8-bit page") << QString::fromUtf8("Zoë + \"x\"")
                                << QByteArray("<html><body>\r\nZo\xEB + \"x\"\r\n</body></html>");
    QTest::newRow("non-Latin page") << QString::fromUtf8("Пушок")
                                    << QByteArray("\xEF\xBB\xBF<html><body>\r\n") +
                                           QString::fromUtf8("Пушок").toUtf8() + QByteArray("\r\n</body></html>");
    // Line breaks of the mark-up stay inside its line.
    QTest::newRow("markup with breaks") << "a\nb" << QByteArray("<html><body>\r\na\nb\r\n</body></html>");
}

void TestCapture::pageFileKeepsEveryCharacter()
{
    QFETCH(QString, markup);
    QFETCH(QByteArray, bytes);
    PageBuffer buffer;
    buffer.setCapturedPage(markup);
    QTemporaryDir dir;
    const QString path = dir.filePath("6515.html");
    buffer.save(path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
}

void TestCapture::failedSaveKeepsEarlierFile()
{
    QTemporaryDir dir;
    PageBuffer buffer;
    buffer.setCapturedPage("first");
    const QString path = dir.filePath("6515.html");
    buffer.save(path);
    buffer.setCapturedPage("second");
    const QString blocked = dir.filePath("no-such-folder/6515.html");
    try {
        buffer.save(blocked);
        QFAIL("saved into a missing folder");
    } catch (const TarvelError &error) {
        QVERIFY2(error.message().startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(blocked)),
                 qPrintable(error.message()));
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("first"));
}

QTEST_GUILESS_MAIN(TestCapture)
#include "tst_capture.moc"
