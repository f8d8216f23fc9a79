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
    void search_data();
    void search();
    void pageFileKeepsEveryCharacter_data();
    void pageFileKeepsEveryCharacter();
    void storedPageFormat_data();
    void storedPageFormat();
    void storedPageSetsLaterPageFiles();
    void storedPageErrors();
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
    // The mark-up as stored is what is searched: "&" stands there as "&amp;".
    QTest::newRow("an entity in the mark-up") << "COHAT &amp; extractions"
                                              << "COHAT & extractions" << 0;
    QTest::newRow("beside an entity") << "COHAT &amp; extractions"
                                      << "cohat" << 1;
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

void TestCapture::storedPageFormat_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<bool>("bom");
    const auto utf8 = static_cast<int>(Encoding::Utf8);
    const auto ansi = static_cast<int>(Encoding::Ansi);
    QTest::newRow("utf-8 mark") << QByteArray("\xEF\xBB\xBFx") << utf8 << true;
    QTest::newRow("utf-16le mark") << QByteArray("\xFF\xFEx\0", 4) << static_cast<int>(Encoding::Utf16LE) << true;
    QTest::newRow("utf-16be mark") << QByteArray("\xFE\xFF\0x", 4) << static_cast<int>(Encoding::Utf16BE) << true;
    QTest::newRow("pure ascii is ansi") << QByteArray("<html>") << ansi << false;
    QTest::newRow("well-formed two bytes") << QByteArray("Zo\xC3\xAB!") << utf8 << false;
    QTest::newRow("well-formed three bytes") << QByteArray("\xE5\x85\x83") << utf8 << false;
    QTest::newRow("well-formed four bytes") << QByteArray("\xF0\x9F\x90\xBE") << utf8 << false;
    QTest::newRow("8-bit letter") << QByteArray("Zo\xEB!") << ansi << false;
    QTest::newRow("lead without continuation") << QByteArray("\xC3!") << ansi << false;
    QTest::newRow("extra continuation") << QByteArray("\xC3\xAB\xAB") << ansi << false;
    QTest::newRow("overlong lead") << QByteArray("\xC0\xAF") << ansi << false;
    QTest::newRow("surrogate range") << QByteArray("\xED\xA0\x80") << ansi << false;
    QTest::newRow("truncated at end") << QByteArray("\xE5\x85") << ansi << false;
    // Only the first byte of 128 or more decides, and only within the first 16,384 bytes.
    QTest::newRow("first high byte decides") << QByteArray("\xC3\xAB then \xEB") << utf8 << false;
    QTest::newRow("high byte after window") << QByteArray(16384, 'a') + "\xC3\xAB" << ansi << false;
    QTest::newRow("high byte at window end") << QByteArray(16383, 'a') + "\xC3\xAB" << utf8 << false;
}

void TestCapture::storedPageFormat()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, encoding);
    QFETCH(bool, bom);
    const TextFormat format = PageBuffer::detectFormat(bytes);
    QCOMPARE(static_cast<int>(format.encoding), encoding);
    QCOMPARE(format.byteOrderMark, bom);
}

void TestCapture::storedPageSetsLaterPageFiles()
{
    QTemporaryDir dir;
    QFile stored(dir.filePath("6515.html"));
    QVERIFY(stored.open(QIODevice::WriteOnly));
    stored.write("<html><body>\nZo\xC3\xAB\n</body></html>");
    stored.close();
    PageBuffer buffer;
    buffer.loadFile(stored.fileName());
    QCOMPARE(buffer.lines(), QStringList({"<html><body>", QString::fromUtf8("Zoë"), "</body></html>"}));
    QCOMPARE(buffer.lineBreak(), PageBuffer::LineBreak::Lf);
    QCOMPARE(buffer.format(), (TextFormat{Encoding::Utf8, false}));
    // The next page file follows the file just read: UTF-8 without a mark, LF breaks.
    buffer.setCapturedPage(QString::fromUtf8("é"));
    QCOMPARE(buffer.fileBytes(), QByteArray("<html><body>\n\xC3\xA9\n</body></html>"));
}

void TestCapture::storedPageErrors()
{
    QTemporaryDir dir;
    PageBuffer buffer;
    buffer.setCapturedPage("kept");
    try {
        buffer.loadFile(dir.filePath("6515.html"));
        QFAIL("read a missing page");
    } catch (const TarvelError &error) {
        QCOMPARE(
            error.message(),
            QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(dir.filePath("6515.html")));
    }
    QCOMPARE(buffer.lines().value(1), QStringLiteral("kept"));

    QFile bad(dir.filePath("bad.html"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("\xEF\xBB\xBF<p>\xFF</p>");
    bad.close();
    QVERIFY_THROWS_EXCEPTION(TarvelError, buffer.loadFile(bad.fileName()));
    QCOMPARE(buffer.lines().value(1), QStringLiteral("kept"));
    // The format recognised for the bad file is already the one of later page files.
    QCOMPARE(buffer.format(), (TextFormat{Encoding::Utf8, true}));
}

QTEST_GUILESS_MAIN(TestCapture)
#include "tst_capture.moc"
