/*
 * Checks the text layer through data-driven QtTest cases. Decoding picks an encoding from a byte
 * order mark or falls back to the ANSI code page, and refuses invalid bytes after a mark. Encoding
 * reports the encoding it really used and must round-trip through decoding. Line splitting and
 * file-name screening are covered too. Each test slot reads its columns from the matching _data
 * slot through QFETCH.
 */
#include "FileNames.h"
#include "TarvelError.h"
#include "TextCodec.h"

#include <QtTest>

// Registers Encoding with the meta-type system so that it can serve as a QTest column and be
// fetched with QFETCH.
Q_DECLARE_METATYPE(Encoding)

class TestText final : public QObject {
    Q_OBJECT
private slots:
    void decodeByBom_data();
    void decodeByBom();
    void invalidAfterMarkIsRefused_data();
    void invalidAfterMarkIsRefused();
    void encodeKeepsEveryCharacter_data();
    void encodeKeepsEveryCharacter();
    void splitLines_data();
    void splitLines();
    void plainFileNames_data();
    void plainFileNames();
};

void TestText::decodeByBom_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<bool>("bom");
    QTest::newRow("utf-8 mark") << QByteArray("\xEF\xBB\xBFZo\xC3\xAB") << QString::fromUtf8("Zoë")
                                << Encoding::Utf8 << true;
    // The explicit length of 6 keeps the embedded zero bytes, which the plain C-string constructor
    // would stop at.
    QTest::newRow("utf-16le mark") << QByteArray("\xFF\xFEZ\0\xEB\0", 6) << QString::fromUtf8("Zë")
                                   << Encoding::Utf16LE << true;
    QTest::newRow("utf-16be mark") << QByteArray("\xFE\xFF\0Z\0\xEB", 6) << QString::fromUtf8("Zë")
                                   << Encoding::Utf16BE << true;
    // Without a mark the ANSI code page reads each byte, UTF-8 looking bytes included.
    QTest::newRow("no mark, 8-bit") << QByteArray("Zo\xEB") << QString::fromUtf8("Zoë") << Encoding::Ansi << false;
    // The two UTF-8 bytes of "ë" come back as two code-page characters, so UTF-8 is never guessed
    // without a mark.
    QTest::newRow("no mark, utf-8 bytes")
        << QByteArray("Zo\xC3\xAB") << QString::fromUtf8("ZoÃ«") << Encoding::Ansi << false;
    QTest::newRow("cp1252 high range") << QByteArray("\x80\x93\x94\x9F") << QString::fromUtf8("€“”Ÿ")
                                       << Encoding::Ansi << false;
    // A byte the code page leaves unassigned maps to the code point of the same value instead of
    // failing.
    QTest::newRow("cp1252 unassigned byte")
        << QByteArray("\x81") << QString(QChar(0x81)) << Encoding::Ansi << false;
    QTest::newRow("empty") << QByteArray() << QString() << Encoding::Ansi << false;
}

void TestText::decodeByBom()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(Encoding, encoding);
    QFETCH(bool, bom);
    // The result must hold the text without its mark, the encoding chosen and whether a mark was
    // found.
    const DecodedText decoded = TextCodec::decodeByBom(bytes);
    QCOMPARE(decoded.text, text);
    QCOMPARE(decoded.format.encoding, encoding);
    QCOMPARE(decoded.format.byteOrderMark, bom);
}

void TestText::invalidAfterMarkIsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Every row starts with a valid mark, so the refusal comes from the bytes after it, not from
    // detecting the encoding.
    QTest::newRow("lone continuation") << QByteArray("\xEF\xBB\xBF"
                                                     "a\x80");
    QTest::newRow("truncated at end") << QByteArray("\xEF\xBB\xBF"
                                                    "a\xC3");
    QTest::newRow("overlong slash") << QByteArray("\xEF\xBB\xBF\xC0\xAF");
    QTest::newRow("surrogate") << QByteArray("\xEF\xBB\xBF\xED\xA0\x80");
    // Read as UTF-16LE these two bytes form a high surrogate with nothing after it.
    QTest::newRow("utf-16 lone surrogate") << QByteArray("\xFF\xFE\x00\xD8", 4);
}

void TestText::invalidAfterMarkIsRefused()
{
    QFETCH(QByteArray, bytes);
    try {
        TextCodec::decodeByBom(bytes);
        // Reached only when decodeByBom returned normally instead of throwing.
        QFAIL("decoded invalid text");
    } catch (const TarvelError &error) {
        // The exact message is checked, so any change of wording fails this test.
        QCOMPARE(error.message(),
                 QStringLiteral("No mapping for the Unicode character exists in the target multi-byte code page"));
    }
}

void TestText::encodeKeepsEveryCharacter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Encoding>("requested");
    QTest::addColumn<Encoding>("used");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ansi holds it") << QString::fromUtf8("Zoë €") << Encoding::Ansi << Encoding::Ansi
                                   << QByteArray("Zo\xEB \x80");
    // Cyrillic is not in the code page: rather than a look-alike or "?", the whole file becomes UTF-8.
    QTest::newRow("ansi cannot hold it") << QString::fromUtf8("Пушок") << Encoding::Ansi << Encoding::Utf8
                                         << QByteArray("\xEF\xBB\xBF") + QString::fromUtf8("Пушок").toUtf8();
    QTest::newRow("utf-16le") << QStringLiteral("A") << Encoding::Utf16LE << Encoding::Utf16LE
                              << QByteArray("\xFF\xFE"
                                            "A\0",
                                            4);
    // Found by fuzzing: text that starts with the bytes of a mark would be read back as a mark.
    QTest::newRow("ansi text that looks like a mark")
        << QString::fromUtf8("þÿ6501") << Encoding::Ansi << Encoding::Utf8
        << QByteArray("\xEF\xBB\xBF\xC3\xBE\xC3\xBF"
                      "6501");
    // The U+FEFF that starts the text is a character written after the real mark; decoding strips
    // only the first mark, so the round trip gives it back.
    QTest::newRow("leading zero-width space kept") << QString(QChar(0xFEFF)) + "x" << Encoding::Utf16BE
                                                   << Encoding::Utf16BE << QByteArray("\xFE\xFF\xFE\xFF\0x", 6);
}

void TestText::encodeKeepsEveryCharacter()
{
    QFETCH(QString, text);
    QFETCH(Encoding, requested);
    QFETCH(Encoding, used);
    QFETCH(QByteArray, bytes);
    TextFormat format;
    // A mark is requested with every Unicode encoding and never with ANSI. Format receives the
    // encoding actually used, which differs from the request when ANSI cannot hold the text.
    const QByteArray encoded = TextCodec::encode(text, {requested, requested != Encoding::Ansi}, &format);
    QCOMPARE(encoded, bytes);
    QCOMPARE(format.encoding, used);
    // The round trip must return the text exactly, which is why a fallback to UTF-8 carries a
    // mark: without one the bytes would be read back as ANSI.
    QCOMPARE(TextCodec::decodeByBom(encoded).text, text);
}

void TestText::splitLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("crlf, lf, cr") << "a\r\nb\nc\rd" << QStringList{"a", "b", "c", "d"};
    QTest::newRow("final break makes no line") << "a\r\n" << QStringList{"a"};
    QTest::newRow("empty line at end") << "a\r\n\r\n" << QStringList{"a", ""};
    // LF followed by CR is not a pair, unlike CR followed by LF, so the empty line between them is
    // kept.
    QTest::newRow("lf cr is two breaks") << "a\n\rb" << QStringList{"a", "", "b"};
    // Empty text still yields one empty line, while the final break of "a\r\n" adds none.
    QTest::newRow("empty text") << "" << QStringList{""};
}

void TestText::splitLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(TextCodec::splitLines(text), lines);
}

void TestText::plainFileNames_data()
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
    // Device names are refused regardless of case and even with an extension, but only as the
    // whole stem, so CONSOLE passes.
    QTest::newRow("reserved device") << "con" << false;
    QTest::newRow("reserved with extension") << "LPT1.txt" << false;
    // A colon is refused, since "C:" would name a drive.
    QTest::newRow("drive colon") << "C:x" << false;
    QTest::newRow("not reserved") << "CONSOLE" << true;
}

void TestText::plainFileNames()
{
    QFETCH(QString, name);
    QFETCH(bool, plain);
    QCOMPARE(FileNames::isPlainFileName(name), plain);
}

QTEST_GUILESS_MAIN(TestText)
#include "tst_text.moc"
