// Where the term stands in a stored page: the lines a reader sees that hold it, as the results list shows them.
#include "Mentions.h"
#include "PageCapture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString page(const QString &markup)
{
    return QStringLiteral("<html><body>\r\n") + markup + QStringLiteral("\r\n</body></html>");
}

QString entry(const QString &text)
{
    return QStringLiteral("<div class=\"entry\">") + text + QStringLiteral("</div>");
}

} // namespace

class TestMentions final : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void hiddenMentions_data();
    void hiddenMentions();
    void asAPersonReadsIt_data();
    void asAPersonReadsIt();
    void longLineIsCutAroundTheTerm();
    void aLongHistory();
    void summaries();
    void keptWhileThePageStaysTheSame();
};

void TestMentions::lines_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("term");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("markupOnly");
    const QString dated = QStringLiteral("2026-11-20 <b>Dr. Ada Park</b>: Plan: COHAT next month.");
    QTest::newRow("one mention") << entry(dated) << "cohat" << 1
                                 << QStringList{"2026-11-20 Dr. Ada Park: Plan: COHAT next month."} << false;
    QTest::newRow("several in one line") << entry("COHAT booked; cohat deposit paid") << "COHAT" << 2
                                         << QStringList{"COHAT booked; cohat deposit paid"} << false;
    QTest::newRow("several lines") << entry("2026-01-02 Weight check.") + entry("2026-02-03 Plan COHAT.") +
                                          entry("2026-03-04 Weight check.") + entry("2026-04-05 COHAT done.")
                                   << "COHAT" << 2
                                   << QStringList{"2026-02-03 Plan COHAT.", "2026-04-05 COHAT done."} << false;
    // Line breaks inside the mark-up are spaces to a reader; a <br> is a new line.
    QTest::newRow("breaks") << "<p>Plan:\r\n  COHAT<br>next week</p>"
                            << "COHAT" << 1 << QStringList{"Plan: COHAT"} << false;
    QTest::newRow("entities") << entry("COHAT &amp; extractions &lt;3 teeth&gt;&nbsp;&#8212; ok") << "cohat" << 1
                              << QStringList{QString::fromUtf8("COHAT & extractions <3 teeth> \u2014 ok")}
                              << false;
    // Split by an inline tag the reader does not see: found in the text.
    QTest::newRow("split by an inline tag")
        << entry("CO<b>HAT</b> planned") << "COHAT" << 1 << QStringList{"COHAT planned"} << false;
    // Where the scan found it in the mark-up but a reader does not see it, that is said.
    QTest::newRow("only in an attribute")
        << entry("<a title=\"COHAT\" href=\"/x\">dental</a>") << "cohat" << 0 << QStringList{} << true;
    QTest::newRow("only in a script") << entry("dental") + "<script>var plan = 'COHAT';</script>"
                                      << "COHAT" << 0 << QStringList{} << true;
    QTest::newRow("only in a style") << "<style>.COHAT{color:red}</style>" + entry("dental") << "cohat" << 0
                                     << QStringList{} << true;
    QTest::newRow("only in a comment") << "<!-- COHAT -->" + entry("dental") << "cohat" << 0 << QStringList{}
                                       << true;
    QTest::newRow("not there") << entry("dental") << "cohat" << 0 << QStringList{} << false;
    QTest::newRow("split by a line") << entry("COH<br>AT") << "cohat" << 0 << QStringList{} << false;
    QTest::newRow("non-Latin") << entry(QString::fromUtf8("Пушок: ЗУБЫ, чистка; зубы ок. 元気です"))
                               << QString::fromUtf8("зубы") << 2
                               << QStringList{QString::fromUtf8("Пушок: ЗУБЫ, чистка; зубы ок. 元気です")}
                               << false;
    QTest::newRow("a > inside an attribute") << "<p title=\"a > b\">COHAT</p>"
                                             << "cohat" << 1 << QStringList{"COHAT"} << false;
    QTest::newRow("empty term") << entry("COHAT") << "" << 0 << QStringList{} << false;
}

void TestMentions::lines()
{
    QFETCH(QString, markup);
    QFETCH(QString, term);
    const Mentions::Found found = Mentions::find(page(markup), term);
    QTEST(found.count, "count");
    QTEST(found.lines, "lines");
    QTEST(found.markupOnly, "markupOnly");
}

void TestMentions::hiddenMentions_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("hidden");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("lines");
    // The stored mark-up has lost its double quotes: an unquoted style reads as a browser reads it.
    QTest::newRow("display:none span in a line")
        << entry("Plan: COHAT next month") + entry("<span style=display:none>COHAT internal code</span>") << 2 << 1
        << "2 mentions (1 hidden in the page): Plan: COHAT next month"
        << QStringList{"Plan: COHAT next month", "(hidden) COHAT internal code"};
    QTest::newRow("hidden line first") << entry("<p hidden>COHAT code</p>") + entry("Plan: COHAT") << 2 << 1
                                       << "2 mentions (1 hidden in the page): Plan: COHAT"
                                       << QStringList{"(hidden) COHAT code", "Plan: COHAT"};
    QTest::newRow("only hidden") << "<div style='visibility: hidden'>COHAT</div>" << 1 << 1
                                 << "1 mention, hidden in the page: (hidden) COHAT"
                                 << QStringList{"(hidden) COHAT"};
    QTest::newRow("quoted style among others")
        << "<div class=\"x\" style=\"color: red; display: none !important\">COHAT <b>a</b> COHAT</div>" << 2 << 2
        << "2 mentions, all hidden in the page: (hidden) COHAT a COHAT" << QStringList{"(hidden) COHAT a COHAT"};
    // Unquoted, "display: none" is a style of "display:" and another attribute: the browser shows it.
    QTest::newRow("unquoted with a blank")
        << "<div style=display: none>COHAT</div>" << 1 << 0 << "1 mention: COHAT" << QStringList{"COHAT"};
    // Hidden and shown in one line: the line is one a reader sees.
    QTest::newRow("hidden part of a line")
        << entry("COHAT booked <span hidden>(COHAT code 12)</span> today") << 2 << 1
        << "2 mentions (1 hidden in the page): COHAT booked (COHAT code 12) today"
        << QStringList{"COHAT booked (COHAT code 12) today"};
    // The term cut in two by a hidden part is not read as the term.
    QTest::newRow("half hidden") << entry("CO<span style=display:none>HAT</span>") << 1 << 1
                                 << "1 mention, hidden in the page: (hidden) COHAT"
                                 << QStringList{"(hidden) COHAT"};
    // An end tag the browser implies: a hidden list item ends where the next one begins (a hand-made page).
    QTest::newRow("hidden item without its end tag")
        << "<ul><li style=display:none>COHAT old draft<li>COHAT planned</ul>" << 2 << 1
        << "2 mentions (1 hidden in the page): COHAT planned"
        << QStringList{"(hidden) COHAT old draft", "COHAT planned"};
    QTest::newRow("hidden paragraph without its end tag")
        << "<p hidden>COHAT draft<p>COHAT booked" << 2 << 1 << "2 mentions (1 hidden in the page): COHAT booked"
        << QStringList{"(hidden) COHAT draft", "COHAT booked"};
    // What follows a hidden element's end, and a void element inside it, are seen again.
    QTest::newRow("after the hidden part") << "<div><span hidden>x<br>y</span> Plan COHAT</div>" << 1 << 0
                                           << "1 mention: y Plan COHAT" << QStringList{"y Plan COHAT"};
}

void TestMentions::hiddenMentions()
{
    QFETCH(QString, markup);
    QFETCH(QStringList, lines);
    const Mentions::Found found = Mentions::find(page(markup), QStringLiteral("cohat"));
    QTEST(found.count, "count");
    QTEST(found.hidden, "hidden");
    QCOMPARE(found.lines, lines);
    QTEST(Mentions::summary(found, "cohat"), "summary");
    if (found.hidden > 0 && found.hidden < found.count)
        QVERIFY2(Mentions::description(found, "cohat")
                     .startsWith(QStringLiteral("%1 mentions of \u201ccohat\u201d (%2 hidden in the page):")
                                     .arg(found.count)
                                     .arg(found.hidden)),
                 qPrintable(Mentions::description(found, "cohat")));
}

void TestMentions::asAPersonReadsIt_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("term");
    QTest::addColumn<bool>("match"); // the scan's decision
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("hidden");
    QTest::addColumn<bool>("markupOnly");
    QTest::addColumn<QString>("shown"); // the first line the mentions show
    const QString shy = QString(QChar(0x00AD));
    const QString fullWidth = QString::fromUtf8("\uFF23\uFF2F\uFF28\uFF21\uFF34");
    // Whole on the screen, split in the mark-up: each is the term.
    QTest::newRow("soft hyphen") << entry("Plan: CO&shy;HAT") << "cohat" << true << 1 << 0 << false
                                 << "Plan: CO" + shy + "HAT";
    QTest::newRow("soft hyphen as a character")
        << entry("Plan: CO" + shy + "HAT") << "cohat" << true << 1 << 0 << false << "Plan: CO" + shy + "HAT";
    QTest::newRow("zero-width space") << entry("CO&ZeroWidthSpace;HAT") << "cohat" << true << 1 << 0 << false
                                      << QString::fromUtf8("CO\u200BHAT");
    QTest::newRow("zero-width joiner") << entry("CO&zwj;HAT") << "cohat" << true << 1 << 0 << false
                                       << QString::fromUtf8("CO\u200DHAT");
    QTest::newRow("zero-width non-joiner")
        << entry("CO&zwnj;HAT") << "cohat" << true << 1 << 0 << false << QString::fromUtf8("CO\u200CHAT");
    QTest::newRow("word joiner") << entry("CO&NoBreak;HAT") << "cohat" << true << 1 << 0 << false
                                 << QString::fromUtf8("CO\u2060HAT");
    QTest::newRow("direction mark") << entry("CO&#8206;HAT") << "cohat" << true << 1 << 0 << false
                                    << QString::fromUtf8("CO\u200EHAT");
    QTest::newRow("word break opportunity")
        << entry("CO<wbr>HAT") << "cohat" << true << 1 << 0 << false << "COHAT";
    QTest::newRow("span in the word") << entry("CO<span>HAT</span>") << "cohat" << true << 1 << 0 << false
                                      << "COHAT";
    QTest::newRow("bold half, as an editor writes it")
        << entry("<b>CO</b>HAT done") << "cohat" << true << 1 << 0 << false << "COHAT done";
    QTest::newRow("full-width text, term typed plain")
        << entry("Plan: " + fullWidth) << "COHAT" << true << 1 << 0 << false << "Plan: " + fullWidth;
    QTest::newRow("plain text, term typed full-width")
        << entry("Plan: cohat") << fullWidth << true << 1 << 0 << false << "Plan: cohat";
    QTest::newRow("letter and its accent apart")
        << entry(QString::fromUtf8("Caf\u00e9 au lait")) << QString::fromUtf8("cafe\u0301") << true << 1 << 0
        << false << QString::fromUtf8("Caf\u00e9 au lait");
    QTest::newRow("ligature") << entry(QString::fromUtf8("Root \uFB01lling")) << "filling" << true << 1 << 0
                              << false << QString::fromUtf8("Root \uFB01lling");
    // A hidden element inside the word leaves it whole on the screen.
    QTest::newRow("hidden inside the word")
        << entry("CO<span hidden>-</span>HAT") << "cohat" << true << 1 << 0 << false << "CO-HAT";
    // Two parts a reader reads apart: no match, and nothing in the mark-up either.
    QTest::newRow("blocks") << "<div>CO</div><div>HAT</div>"
                            << "cohat" << false << 0 << 0 << false << "";
    QTest::newRow("line break") << entry("CO<br>HAT") << "cohat" << false << 0 << 0 << false << "";
    QTest::newRow("cells") << "<table><tr><td>CO</td><td>HAT</td></tr></table>"
                           << "cohat" << false << 0 << 0 << false << "";
    QTest::newRow("blank between") << entry("CO HAT") << "cohat" << false << 0 << 0 << false << "";
    // Its second half hidden: found, but not one a reader can read.
    QTest::newRow("hidden half, split by a soft hyphen")
        << entry("CO&shy;<span style=display:none>HAT</span>") << "cohat" << true << 1 << 1 << false
        << "(hidden) CO" + shy + "HAT";
    // Only the soft hyphen between them is hidden: the term reads whole.
    QTest::newRow("hidden soft hyphen")
        << entry("CO<span hidden>&shy;</span>HAT") << "cohat" << true << 1 << 0 << false << "CO" + shy + "HAT";
    // Lower-casing that makes a line longer keeps each mention's own mark.
    QTest::newRow("dotted capital I before a hidden mention")
        << entry(QString::fromUtf8("\u0130zmir: COHAT <span hidden>COHAT</span>")) << "cohat" << true << 2 << 1
        << false << QString::fromUtf8("\u0130zmir: COHAT COHAT");
    QTest::newRow("in an attribute only")
        << entry("<a title=\"COHAT\">dental</a>") << "cohat" << true << 0 << 0 << true << "";
    QTest::newRow("full-width term, plain in an attribute only")
        << entry("<a title=\"COHAT\">dental</a>") << fullWidth << false << 0 << 0 << false << "";
    // A long line shows the place itself, whatever the term was typed as.
    const QString words = QStringLiteral("word ").repeated(40);
    QTest::newRow("long line") << entry("2026-11-20 " + words + "Plan: CO&shy;HAT next month " + words)
                               << fullWidth << true << 1 << 0 << false
                               << QString::fromUtf8("2026-11-20 \u2026 ") + QStringLiteral("word ").repeated(13) +
                                      "Plan: CO" + shy + "HAT next month " +
                                      QStringLiteral("word ").repeated(12).trimmed() + QChar(0x2026);
}

void TestMentions::asAPersonReadsIt()
{
    QFETCH(QString, markup);
    QFETCH(QString, term);
    QFETCH(QString, shown);
    // The page as the scan captures it and as its page file holds it.
    PageBuffer captured;
    captured.setCapturedPage(markup);
    QTEST(Mentions::holds(captured.lines(), term), "match");
    const Mentions::Found found = Mentions::find(captured.text(), term);
    QTEST(found.count, "count");
    QTEST(found.hidden, "hidden");
    QTEST(found.markupOnly, "markupOnly");
    QCOMPARE(found.lines.value(0), shown);
}

void TestMentions::longLineIsCutAroundTheTerm()
{
    const QString before = QString(QStringLiteral("word ")).repeated(80);
    const QString after = QString(QStringLiteral("more ")).repeated(80);
    const QString line =
        QStringLiteral("2026-11-20 ") + before + QStringLiteral("Plan: COHAT next month ") + after;
    const Mentions::Found found = Mentions::find(page(entry(line)), QStringLiteral("cohat"));
    QCOMPARE(found.count, 1);
    const QString shown = found.lines.value(0);
    QVERIFY2(shown.startsWith(QString::fromUtf8("2026-11-20 \u2026 word")), qPrintable(shown));
    QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
    QVERIFY(shown.contains(QStringLiteral("Plan: COHAT next month")));
    QVERIFY2(shown.size() <= Mentions::kShownCharacters + 50, qPrintable(QString::number(shown.size())));
    // A short line is shown whole.
    QCOMPARE(Mentions::excerpt(QStringLiteral("2026-11-20 COHAT"), QStringLiteral("COHAT")),
             QStringLiteral("2026-11-20 COHAT"));
}

void TestMentions::aLongHistory()
{
    // Years of notes: a page of 5 MB, the term in one entry of a thousand.
    QString markup;
    for (int i = 0; i < 50000; ++i)
        markup += entry(QStringLiteral("2026-01-%1 <b>Dr. Ada Park</b>: %2 weight stable, teeth fine, owner "
                                       "happy, next visit in six months.")
                            .arg(i % 28 + 1, 2, 10, QLatin1Char('0'))
                            .arg(i % 1000 == 0 ? QStringLiteral("COHAT booked,") : QStringLiteral("checked,")));
    QVERIFY(markup.size() > 5000000);
    const Mentions::Found found = Mentions::find(page(markup), QStringLiteral("cohat"));
    QCOMPARE(found.count, 50);
    QCOMPARE(found.lines.size(), 50);
    QVERIFY(found.lines.constFirst().startsWith(QStringLiteral("2026-01-01 Dr. Ada Park: COHAT booked")));
}

void TestMentions::summaries()
{
    Mentions::Found three;
    three.count = 3;
    three.lines = QStringList{"2026-11-20 Plan: COHAT next month", "2026-12-01 COHAT done", "COHAT x2"};
    QCOMPARE(Mentions::summary(three, "COHAT"), QStringLiteral("3 mentions: 2026-11-20 Plan: COHAT next month"));
    QCOMPARE(Mentions::description(three, "COHAT"),
             QString::fromUtf8("3 mentions of \u201cCOHAT\u201d:\n2026-11-20 Plan: COHAT next month\n2026-12-01 "
                               "COHAT done\nCOHAT x2"));
    Mentions::Found one;
    one.count = 1;
    one.lines = QStringList{"COHAT"};
    QCOMPARE(Mentions::summary(one, "COHAT"), QStringLiteral("1 mention: COHAT"));
    Mentions::Found hidden;
    hidden.markupOnly = true;
    QCOMPARE(Mentions::summary(hidden, "COHAT"),
             QString::fromUtf8("\u201cCOHAT\u201d is found in the page's mark-up only (a tag, an attribute or a "
                               "script), not in the text shown."));
    QCOMPARE(Mentions::summary({}, "COHAT"), QString::fromUtf8("No mention of \u201cCOHAT\u201d in this page."));
}

void TestMentions::keptWhileThePageStaysTheSame()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("6501.html");
    const auto write = [&](const QByteArray &bytes) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    write(page(entry("COHAT")).toUtf8());
    MentionIndex index;
    QCOMPARE(index.of(path, "cohat").count, 1);
    // Kept, not read again: other bytes of the same size and time are not seen while the page file stays as it
    // was.
    const QDateTime written = QFileInfo(path).lastModified();
    write(page(entry("NOPE!")).toUtf8());
    {
        QFile same(path);
        QVERIFY(same.open(QIODevice::ReadWrite));
        QVERIFY(same.setFileTime(written, QFileDevice::FileModificationTime));
    }
    QCOMPARE(index.of(path, "cohat").count, 1);
    QCOMPARE(index.of(path, "dental").count, 0); // another term: worked out again
    // The page file replaced (a scan stored it anew): worked out again.
    write(page(entry("COHAT and COHAT again, longer")).toUtf8());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    file.close();
    QCOMPARE(index.of(path, "cohat").count, 2);
    // A page that is not there has nothing to show.
    QCOMPARE(index.of(dir.filePath("gone.html"), "cohat").count, 0);
}

QTEST_GUILESS_MAIN(TestMentions)
#include "tst_mentions.moc"
