/*
 * Tests the list file format and the tree built on it. ListFile turns nodes into bytes and back:
 * levels come from TABs or spaces, with a byte order mark, an 8-bit code page or UTF-8. It also
 * writes and reads the companion check file of ticked node indexes, and refuses lists that would
 * not read back the same. ResultList and ResultModel hold the tree a scan fills, and
 * ExportDocument takes the ticked patients from it. Before another list or its pages are replaced,
 * saving asks through a callback. Each _data table feeds the slot of the same name, and the
 * helpers render nodes as "level:text" strings so whole trees compare as one string.
 */
#include "ExportDocument.h"
#include "FileIO.h"
#include "ListFile.h"
#include "ResultModel.h"
#include "TarvelError.h"
#include "TextCodec.h"

#include <QAbstractItemModelTester>
#include <QTemporaryDir>
#include <QtTest>

using Nodes = ListNodes;
// Registers ListNodes with the meta-type system so a QTest column can hold it; addColumn<Nodes>
// relies on this, since Nodes is the same type.
Q_DECLARE_METATYPE(ListNodes)

namespace {

// Builds a node that has a box and is not ticked. The brace order is text, level, checkable,
// checked, the order describeTicks and serializeChecks read back.
ListNode node(const QString &text, int level)
{
    return {text, level, true, false};
}

// Keeps only level and text, so two trees that differ just in boxes or ticks describe alike;
// {"a",0},{"b",1} gives "0:a | 1:b", and no nodes give an empty string.
QString describe(const Nodes &nodes)
{
    QStringList parts;
    for (const ListNode &n : nodes)
        parts << QStringLiteral("%1:%2").arg(n.level).arg(n.text);
    return parts.join(QStringLiteral(" | "));
}

// Levels, texts and boxes: "[x]" ticked, "[ ]" unticked, nothing for a node without a box.
QString describeTicks(const Nodes &nodes)
{
    QStringList parts;
    for (const ListNode &n : nodes)
        parts << QStringLiteral("%1:%2%3").arg(n.level).arg(n.text, !n.checkable ? "" : n.checked ? "[x]" : "[ ]");
    return parts.join(QStringLiteral(" | "));
}

// On a failed open, QVERIFY2 records the path and returns from this helper only; the calling test
// goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(bytes);
}

} // namespace

// QtTest runs these private slots in declaration order, and runs each slot with a _data twin once
// per row of that table.
class TestListFile final : public QObject {
    Q_OBJECT
private slots:
    void roundTrip();
    void parse_data();
    void parse();
    void levelErrorKeepsNodesRead();
    void encodingFollowsTheListOpened();
    void checkLines_data();
    void checkLines();
    void resultListAsTheTreeShowsIt();
    void handEditedListsStayInTheirFolder();
    void scannedNamesSurviveSaveAndOpen_data();
    void scannedNamesSurviveSaveAndOpen();
    void listsAFileCannotHoldAreRefused_data();
    void listsAFileCannotHoldAreRefused();
    void openStopsWhereReadingFails_data();
    void openStopsWhereReadingFails();
    void anotherListIsNotReplacedUnasked_data();
    void anotherListIsNotReplacedUnasked();
    void pagesOfAnotherListAreReplacedOnlyWhenAgreed_data();
    void pagesOfAnotherListAreReplacedOnlyWhenAgreed();
};

void TestListFile::roundTrip()
{
    // Found by fuzzing: written in the 8-bit code page, "þÿ" at the start read back as a UTF-16 mark.
    const Nodes marked = {{QString::fromUtf8("þÿx"), 0, true, false}};
    // An empty format lets serialize choose the encoding itself; the parsed levels and texts must
    // match what went in.
    QCOMPARE(describe(ListFile::parse(ListFile::serialize(marked, {})).nodes), describe(marked));

    // A client without a first name has a name node that starts with a space.
    const Nodes nodes = {{"6501", 0, true, true},
                         {"Ann Lee", 1, false, false},
                         {"Rex", 1, false, false},
                         {"6502", 0, true, false},
                         {" Smith", 1, false, false},
                         {"Bella \"Boo\"", 1, false, false},
                         {"6503", 0, true, true},
                         {QString::fromUtf8("Zoë Müller"), 1, false, false},
                         {QString::fromUtf8("Łatka"), 1, false, false}};
    // serialize reports in used the format it picked for the empty request, and parse is then
    // expected to detect that same format from the bytes alone.
    TextFormat used;
    const QByteArray bytes = ListFile::serialize(nodes, {}, &used);
    QCOMPARE(used.encoding, Encoding::Utf8); // "Ł" is not in the 8-bit code page
    // The expected start is the UTF-8 mark EF BB BF, CRLF line ends and one TAB per level; the
    // name " Smith" keeps its space after the TAB.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"
                             "6501\r\n\tAnn Lee\r\n\tRex\r\n6502\r\n\t Smith\r\n"));
    const ListFile::Reading reading = ListFile::parse(bytes);
    QVERIFY2(reading.error.isEmpty(), qPrintable(reading.error));
    QCOMPARE(reading.format, used);
    QCOMPARE(describe(reading.nodes), describe(nodes));
    // The check file lists the indexes of ticked nodes in node order, one per CRLF line: 6501 is
    // node 0 and 6503 is node 6.
    QCOMPARE(ListFile::serializeChecks(nodes), QByteArray("0\r\n6\r\n"));
    // An empty list gives no bytes at all, not even a byte order mark.
    QCOMPARE(ListFile::serialize({}, {}), QByteArray());
}

void TestListFile::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("nodes");
    QTest::newRow("tabs") << QByteArray("a\r\n\tb\r\n\t\tc\r\nd\r\n") << "0:a | 1:b | 2:c | 0:d";
    // Only the leading TAB counts as a level; the two spaces after it stay part of the text.
    QTest::newRow("tab keeps following spaces") << QByteArray("a\r\n\t  b") << "0:a | 1:  b";
    // Hand-edited lists with spaces open too, one level per space.
    QTest::newRow("spaces") << QByteArray("a\n b\n  c\n b2") << "0:a | 1:b | 2:c | 1:b2";
    // No line here starts with a TAB, so the space and the TAB after it each count as one level,
    // putting c at level 2.
    QTest::newRow("spaces then tab") << QByteArray("a\n b\n \tc") << "0:a | 1:b | 2:c";
    // Where any line starts with a TAB, only TABs are levels: a top-level text may start with a space.
    QTest::newRow("spaces in a TAB-indented list") << QByteArray("6508\r\n\tAnn\r\n 6509\r\n\t Kay\r\n  \t6510")
                                                   << "0:6508 | 1:Ann | 0: 6509 | 1: Kay | 0:  \t6510";
    // The first line is taken as level 0 whatever its indent, while the later line keeps its own
    // count of one TAB.
    QTest::newRow("first line indented is top-level") << QByteArray("\t\ta\r\n\tb") << "0:a | 1:b";
    // Going back up several levels at once is allowed; only going deeper by more than one level is
    // an error.
    QTest::newRow("back two levels") << QByteArray("a\n\tb\n\t\tc\nd") << "0:a | 1:b | 2:c | 0:d";
    // A lone CR ends a line, and a line break at the very end adds no empty node, unlike the empty
    // line between two texts below.
    QTest::newRow("cr endings") << QByteArray("a\r\tb\r") << "0:a | 1:b";
    QTest::newRow("lf endings") << QByteArray("a\n\tb\n") << "0:a | 1:b";
    QTest::newRow("empty line is a node") << QByteArray("a\r\n\r\nb") << "0:a | 0: | 0:b";
    QTest::newRow("utf-8 mark") << QByteArray("\xEF\xBB\xBF"
                                              "Zo\xC3\xAB")
                                << QString::fromUtf8("0:Zoë");
    // The length of 12 is given because the literal holds NUL bytes: the mark FF FE, then five
    // code units.
    QTest::newRow("utf-16le mark") << QByteArray("\xFF\xFE"
                                                 "a\0\r\0\n\0\t\0b\0",
                                                 12)
                                   << "0:a | 1:b";
    QTest::newRow("utf-16be mark") << QByteArray("\xFE\xFF\0a", 4) << "0:a";
    // With no mark, byte EB is read in the 8-bit code page as "ë".
    QTest::newRow("8-bit without mark") << QByteArray("Zo\xEB") << QString::fromUtf8("0:Zoë");
    // An empty file gives no nodes and no error.
    QTest::newRow("empty file") << QByteArray() << "";
    // Found by fuzzing: an indented first line whose text begins with "þÿ" in the 8-bit code page.
    QTest::newRow("text like a mark") << QByteArray("\t\xFE\xFFx\n") << QString::fromUtf8("0:þÿx");
}

void TestListFile::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, nodes);
    const ListFile::Reading reading = ListFile::parse(bytes);
    // Every row of this table is expected to parse without an error message.
    QVERIFY2(reading.error.isEmpty(), qPrintable(reading.error));
    QCOMPARE(describe(reading.nodes), nodes);
}

void TestListFile::levelErrorKeepsNodesRead()
{
    // From level 1 straight to level 3 is refused. The Reading keeps the nodes read before the bad
    // line, and "never" after it is not read at all.
    const ListFile::Reading reading = ListFile::parse("6501\r\n\tAnn\r\n\t\t\tdeep\r\nnever");
    QCOMPARE(reading.error, QStringLiteral("Invalid level (3) for item \"deep\""));
    QCOMPARE(describe(reading.nodes), QStringLiteral("0:6501 | 1:Ann"));
    // The old way of writing a client without a first name: TAB, space, last name, read by spaces.
    const ListFile::Reading old = ListFile::parse("6501\r\n \tSmith\r\n");
    // No line starts with a TAB, so the space and the TAB count as two levels, a jump from 0 to 2.
    QCOMPARE(old.error, QStringLiteral("Invalid level (2) for item \"Smith\""));
    // Undecodable bytes after a UTF-8 mark throw, rather than coming back as Reading.error like a
    // level error does.
    QVERIFY_THROWS_EXCEPTION(TarvelError, ListFile::parse("\xEF\xBB\xBF"
                                                          "a\xFF"));
}

void TestListFile::encodingFollowsTheListOpened()
{
    const Nodes nodes = {node("6501", 0), node(QString::fromUtf8("Zoë"), 1)};
    // A format that is given is used as given; its second member decides the mark, so Ansi with
    // false writes "ë" as the single byte EB and no mark.
    QCOMPARE(ListFile::serialize(nodes, {Encoding::Ansi, false}), QByteArray("6501\r\n\tZo\xEB\r\n"));
    QCOMPARE(ListFile::serialize(nodes, {Encoding::Utf8, true}), QByteArray("\xEF\xBB\xBF"
                                                                            "6501\r\n\tZo\xC3\xAB\r\n"));
    // In UTF-16LE every character, CR and LF included, takes two bytes: mark plus three code units
    // is 8 bytes.
    QCOMPARE(ListFile::serialize({node("a", 0)}, {Encoding::Utf16LE, true}), QByteArray("\xFF\xFE"
                                                                                        "a\0\r\0\n\0",
                                                                                        8));
}

void TestListFile::checkLines_data()
{
    // The rows cover the integer forms a check line may take: an optional sign, "$", "x", "X",
    // "0x" or "0X" for hex, and leading but not trailing blanks.
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    QTest::newRow("decimal") << "12" << true << 12;
    QTest::newRow("leading blanks") << "  \t3" << true << 3;
    QTest::newRow("plus") << "+3" << true << 3;
    QTest::newRow("minus") << "-3" << true << -3;
    QTest::newRow("dollar hex") << "$1F" << true << 31;
    QTest::newRow("x hex") << "x10" << true << 16;
    QTest::newRow("X hex") << "X10" << true << 16;
    QTest::newRow("0x hex") << "0x1f" << true << 31;
    QTest::newRow("0X hex") << "0X1F" << true << 31;
    // The largest qint32 is accepted; one more, 2147483648, is refused rather than wrapped.
    QTest::newRow("largest") << "2147483647" << true << 2147483647;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blank") << "  " << false << 0;
    QTest::newRow("trailing blank") << "3 " << false << 0;
    QTest::newRow("junk") << "three" << false << 0;
    QTest::newRow("decimal point") << "3.0" << false << 0;
    QTest::newRow("out of range") << "2147483648" << false << 0;
    QTest::newRow("bare dollar") << "$" << false << 0;
    // Hex digits are read as hex only after a prefix; bare "1F" is refused.
    QTest::newRow("hex digits without prefix") << "1F" << false << 0;
}

void TestListFile::checkLines()
{
    QFETCH(QString, line);
    QFETCH(bool, valid);
    QFETCH(int, value);
    const std::optional<qint32> parsed = ListFile::parseInteger(line);
    QCOMPARE(parsed.has_value(), valid);
    // The value is compared only when the line is valid, since invalid rows carry a placeholder 0.
    if (valid)
        QCOMPARE(*parsed, value);
    // The message quotes the offending text in single quotes; the open tests below expect the same
    // wording.
    QCOMPARE(ListFile::notAnIntegerMessage("abc"),
             QStringLiteral("'abc' is not a valid integer value for Integer type"));
}

void TestListFile::resultListAsTheTreeShowsIt()
{
    ResultModel model;
    // The tester checks the model's index, parent and row-count consistency on every change and
    // reports through QtTest.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Each patient takes three flat nodes (identifier, client, patient), so the second lands at
    // index 3. An identifier already listed returns -1 and adds nothing.
    QCOMPARE(model.addPatient("6501", "Ann Lee", "Rex"), 0);
    QCOMPARE(model.addPatient("6502", " Smith", "Bella"), 3);
    QCOMPARE(model.addPatient("6501", "Ann Lee", "Rex"), -1); // listed already
    QCOMPARE(model.rowCount(), 2);
    const QModelIndex second = model.index(1, 0);
    QCOMPARE(second.data().toString(), QStringLiteral("6502"));
    // A client without a first name: the list keeps the joining space (its file reads it back so), the tree
    // shows the name without it.
    QCOMPARE(model.list().node(4).text, QStringLiteral(" Smith"));
    // The tree shows " Smith" trimmed, for both display and accessible text, while the stored node
    // keeps the space.
    QCOMPARE(model.index(0, 0, second).data().toString(), QStringLiteral("Smith"));
    QCOMPARE(model.index(0, 0, second).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Smith"));
    // Name nodes have no box: no check state and no user-checkable flag.
    QVERIFY(model.index(0, 0, second).data(Qt::CheckStateRole).isNull());
    QVERIFY(!(model.flags(model.index(0, 0, second)) & Qt::ItemIsUserCheckable));
    // The patient-name node, the second child, hangs under the patient row.
    QCOMPARE(model.parent(model.index(1, 0, second)), second);
    // Ticked through the view's role, stored in the list at the node's absolute index.
    QVERIFY(model.setData(second, Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(ListFile::serializeChecks(model.list().nodes()), QByteArray("3\r\n"));

    // A hand-edited list: deeper levels, boxed children; a tick goes one level down, to boxes only.
    model.assign({{"6501", 0, true, false},
                  {"Ann", 1, false, false},
                  {"boxed", 1, true, false},
                  {"grandchild", 2, true, false},
                  {"6502", 0, true, false}});
    // The "boxed" node at flat index 2 has the grandchild as its one row in the tree.
    QCOMPARE(model.rowCount(model.indexOf(2)), 1);
    // With no pages folder set, the grandchild's page is that of its top-level node 6501, relative
    // to the current folder.
    QCOMPARE(model.list().pagePath(3), QDir("").filePath("6501.html"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Ticking node 0 also ticks the boxed child one level down (node 2) but not the grandchild, so
    // two nodes change and two dataChanged signals arrive.
    model.setChecked(0, true);
    QCOMPARE(changed.size(), 2);
    QCOMPARE(ListFile::serializeChecks(model.list().nodes()), QByteArray("0\r\n2\r\n"));
    // The export takes ticked patients with their last child as the patient's name, the first as the client's.
    const std::vector<ExportRow> rows = ExportDocument::rowsOf(model.list());
    QCOMPARE(rows.size(), 1u);
    QCOMPARE(rows[0].patientName, QStringLiteral("boxed"));
    QCOMPARE(rows[0].clientName, QStringLiteral("Ann"));
}

void TestListFile::handEditedListsStayInTheirFolder()
{
    // A top-level text that would name a file elsewhere, or a device, is neither shown from nor copied out of the
    // folder.
    QTemporaryDir from, to;
    FileIO::write(from.filePath("6501.html"), "page");
    ResultList list;
    FileIO::write(from.filePath("CON.html"), "a device's name on Windows");
    list.assign({{"6501", 0, true, false},
                 {"../escape", 0, true, false},
                 {"a/b", 0, true, false},
                 {"CON", 0, true, false}});
    list.setPagesFolder(from.path());
    // "../escape", "a/b" and "CON" get no page path, even though a CON.html exists in the folder.
    QCOMPARE(list.pagePath(1), QString());
    QCOMPARE(list.pagePath(2), QString());
    QCOMPARE(list.pagePath(3), QString());
    // save returns the folder it saved into. The only page copied along is 6501's, beside the list
    // and its ".check" file.
    QCOMPARE(ListFile::save(to.filePath("list.dat"), list, {}), to.path());
    QCOMPARE(QDir(to.path()).entryList(QDir::Files), (QStringList{"6501.html", "list.dat", "list.dat.check"}));
    QVERIFY(!QFile::exists(QDir(to.path()).filePath("../escape.html")));
}

void TestListFile::scannedNamesSurviveSaveAndOpen_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("client");
    QTest::addColumn<QString>("patient");
    QTest::addColumn<QString>(
        "clientShown"); // the names as the list keeps them (shown without blanks at the ends)
    QTest::addColumn<QString>("patientShown");
    QTest::addColumn<QByteArray>("written"); // the list file's exact bytes, where given
    // Here the exact file is known: the 8-bit code page writes "ë" as EB, and the four patients
    // follow in scan order with CRLF endings.
    QTest::newRow("ordinary names") << "6502" << QString::fromUtf8("Zoë Kay") << "Max"
                                    << QString::fromUtf8("Zoë Kay") << "Max"
                                    << QByteArray("6501\r\n\tAnn Lee\r\n\tRex\r\n6502\r\n\tZo\xEB Kay\r\n\tMax\r\n"
                                                  "6503\r\n\tCy Day\r\n\tBella\r\n6504\r\n\tDi Eve\r\n\tTom\r\n");
    // Each row folds a report value into one line. Each line break, with CR LF counted as one,
    // becomes a space ("a\n\r\nb" gives "a  b"); a leading run of blanks becomes one space; a TAB
    // inside a name stays.
    const struct {
        const char *tag;
        QString id, client, patient, clientShown, patientShown;
    } folded[] = {
        // A quoted report field over two lines, with each kind of line break.
        {"CR LF", "6502", "Bo Kay", "Line1\r\nLine2", "Bo Kay", "Line1 Line2"},
        {"LF", "6502", "Bo\nKay", "Max", "Bo Kay", "Max"},
        {"CR", "6502", "Bo Kay", "Line1\rLine2", "Bo Kay", "Line1 Line2"},
        {"two breaks", "6502", "Bo Kay", "a\n\r\nb", "Bo Kay", "a  b"},
        {"leading TAB", "6502", "\tBo Kay", "Max", " Bo Kay", "Max"},
        {"leading blank run", "6502", "Bo Kay", " \t Max", "Bo Kay", " Max"},
        {"line break, then TAB", "6502", "Bo Kay", "\r\n\tMax", "Bo Kay", " Max"},
        {"leading space", "6502", " Kay", "Max", " Kay", "Max"}, // a client without a first name
        {"TAB inside", "6502", "Bo Kay", "Max\tJr", "Bo Kay", "Max\tJr"},
        // Once read back as a patient of its own and as a grandchild.
        {"CR before a formula", "6502", "Bo Kay", "\r=3+3", "Bo Kay", " =3+3"},
        {"TAB before a formula", "6502", "Bo Kay", "\t=1+1", "Bo Kay", " =1+1"},
        {"identifier with a leading space", " 6509", "Bo Kay", "Max", "Bo Kay", "Max"},
    };
    // These rows give no exact bytes, so the body skips the byte comparison for them.
    for (const auto &row : folded)
        QTest::newRow(row.tag) << row.id << row.client << row.patient << row.clientShown << row.patientShown
                               << QByteArray();
}

void TestListFile::scannedNamesSurviveSaveAndOpen()
{
    QFETCH(QString, id);
    QFETCH(QString, client);
    QFETCH(QString, patient);
    QFETCH(QString, clientShown);
    QFETCH(QString, patientShown);
    QFETCH(QByteArray, written);
    // Four patients as a scan lists them, the row's second; the first, second and fourth ticked.
    ResultList list;
    // Patients sit three nodes apart, at 0, 3, 6 and 9.
    QCOMPARE(list.addPatient("6501", "Ann Lee", "Rex"), 0);
    QCOMPARE(list.addPatient(id, client, patient), 3);
    QCOMPARE(list.addPatient("6503", "Cy Day", "Bella"), 6);
    QCOMPARE(list.addPatient("6504", "Di Eve", "Tom"), 9);
    for (int patientNode : {0, 3, 9})
        list.setChecked(patientNode, true);
    // The identifier is kept as given, " 6509" included.
    QCOMPARE(list.node(3).text, id);
    QCOMPARE(list.node(4).text, clientShown);
    QCOMPARE(list.node(5).text, patientShown);

    QTemporaryDir dir;
    const QString path = dir.filePath("week.dat");
    ListFile::save(path, list, {});
    if (!written.isEmpty())
        QCOMPARE(FileIO::read(path), written);
    // The check file lists the ticked patient nodes in order.
    QCOMPARE(FileIO::read(path + ".check"), QByteArray("0\r\n3\r\n9\r\n"));

    const ListFile::Opened opened = ListFile::open(path);
    QCOMPARE(opened.error, QString());
    // Same levels, texts, boxes and ticks after opening shows that no folded name came back as a
    // node of its own or at another level.
    QCOMPARE(describeTicks(opened.nodes), describeTicks(list.nodes()));
    QCOMPARE(opened.checkLines, (QStringList{"0", "3", "9"}));
    // The export has one row per ticked patient, with the names the tree shows.
    ResultModel reopened;
    reopened.assign(opened.nodes);
    const std::vector<ExportRow> rows = ExportDocument::rowsOf(reopened.list());
    QCOMPARE(rows.size(), 3u);
    QCOMPARE(rows[1].patientId, id);
    // The export trims what the list keeps, so a kept leading space does not reach it.
    QCOMPARE(rows[1].clientName, clientShown.trimmed());
    QCOMPARE(rows[1].patientName, patientShown.trimmed());
    QCOMPARE(reopened.indexOf(4).data().toString(), rows[1].clientName);
    QCOMPARE(reopened.indexOf(5).data().toString(), rows[1].patientName);
    QCOMPARE(rows[2].patientId, QStringLiteral("6504"));
}

void TestListFile::listsAFileCannotHoldAreRefused_data()
{
    QTest::addColumn<Nodes>("nodes");
    QTest::addColumn<QString>("error");
    // %1 is the offending text with TAB, CR and LF written as \t, \r and \n; %2 is the reason.
    const QString refusal =
        QStringLiteral("The list cannot be saved: \"%1\" cannot be written in a list file, because %2.");
    // Hand-edited lists, put in as they were read: the identifiers are never changed.
    QTest::newRow("identifier led by a TAB")
        << Nodes{{"6500", 0, true, false},
                 {"Ann", 1, false, false},
                 {"\t6501", 0, true, true},
                 {"Bo", 1, false, false}}
        << refusal.arg("\\t6501", "it starts with a TAB, which reads as one level deeper");
    QTest::newRow("identifier holding a line break")
        << Nodes{{"6500", 0, true, false}, {"Ann", 1, false, false}, {"6501\r\n6502", 0, true, true}}
        << refusal.arg("6501\\r\\n6502", "it holds a line break");
    QTest::newRow("name holding a line break") << Nodes{{"6500", 0, true, false}, {"Ann\nLee", 1, false, false}}
                                               << refusal.arg("Ann\\nLee", "it holds a line break");
    // Without a line led by a TAB, leading spaces are levels.
    QTest::newRow("top-level list, identifier led by a space")
        << Nodes{{"6500", 0, true, false}, {" 6509", 0, true, false}}
        << refusal.arg(" 6509", "it starts with a space, which reads as a level in a list where no line starts "
                                "with a TAB");
}

void TestListFile::listsAFileCannotHoldAreRefused()
{
    QFETCH(Nodes, nodes);
    QFETCH(QString, error);
    QTemporaryDir pages, dir;
    // The page for 6500 exists, so a save that went ahead would copy it; the listing at the end
    // shows that it did not.
    FileIO::write(pages.filePath("6500.html"), "page");
    ResultList list;
    list.assign(nodes);
    list.setPagesFolder(pages.path());
    const QString path = dir.filePath("week.dat");
    // A try block rather than QVERIFY_THROWS_EXCEPTION, so the exact message can be compared.
    try {
        ListFile::save(path, list, {});
        QFAIL("saved a list that does not read back");
    } catch (const TarvelError &refused) {
        QCOMPARE(refused.message(), error);
    }
    // Saving the plain nodes, without a ResultList, is refused as well.
    QVERIFY_THROWS_EXCEPTION(TarvelError, ListFile::save(path, nodes, {}));
    // Refused before anything is written: not the list, its check file, nor a page taken along.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

void TestListFile::openStopsWhereReadingFails_data()
{
    QTest::addColumn<QByteArray>("list");   // "-" for no list file
    QTest::addColumn<QByteArray>("checks"); // "-" for no check file
    QTest::addColumn<QString>("error");     // %1: the list file's path
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QStringList>("checkLines");
    QTest::addColumn<bool>("formatKnown");
    const QByteArray list = "6501\r\n\tAnn\r\n\tRex\r\n6502\r\n\tBo\r\n\tMax\r\n";
    const QString unticked = "0:6501[ ] | 1:Ann | 1:Rex | 0:6502[ ] | 1:Bo | 1:Max";
    // The same decoding message is expected for undecodable bytes in the list and in the check
    // file.
    const QString noMapping = TextCodec::noMappingMessage();
    // A tick on a name (index 1) has no box to go to.
    QTest::newRow("read whole") << list << QByteArray("0\r\n1\r\n3\r\n") << QString()
                                << "0:6501[x] | 1:Ann | 1:Rex | 0:6502[x] | 1:Bo | 1:Max"
                                << QStringList{"0", "1", "3"} << true;
    // Read from a file, level-1 nodes get no box and deeper ones do. The tick on c reaches d, one
    // level down, but not e or f.
    QTest::newRow("a tick goes one level down")
        << QByteArray("a\r\n\tb\r\n\t\tc\r\n\t\t\td\r\n\t\t\t\te\r\n\t\tf\r\n") << QByteArray("2\r\n") << QString()
        << "0:a[ ] | 1:b | 2:c[x] | 3:d[x] | 4:e[ ] | 2:f[ ]" << QStringList{"2"} << true;
    // An empty check file means nothing ticked, with no error.
    QTest::newRow("empty check file") << list << QByteArray() << QString() << unticked << QStringList() << true;
    // With no list file, open throws; the body then checks only the message.
    QTest::newRow("no list file") << QByteArray("-") << QByteArray("0\r\n")
                                  << "Cannot open file \"%1\". No such file or directory" << QString()
                                  << QStringList() << false;
    // A missing check file is reported, but the tree is still shown unticked.
    QTest::newRow("no check file") << list << QByteArray("-")
                                   << "Cannot open file \"%1.check\". No such file or directory" << unticked
                                   << QStringList() << true;
    QTest::newRow("check file not UTF-8") << list
                                          << QByteArray("\xEF\xBB\xBF"
                                                        "0\r\n\xFF")
                                          << noMapping << unticked << QStringList() << true;
    // Ticks stop at the bad line: 3 is applied, 0 after "three" is not, yet all three lines are
    // kept.
    QTest::newRow("not an integer") << list << QByteArray("3\r\nthree\r\n0\r\n")
                                    << "'three' is not a valid integer value for Integer type"
                                    << "0:6501[ ] | 1:Ann | 1:Rex | 0:6502[x] | 1:Bo | 1:Max"
                                    << QStringList{"3", "three", "0"} << true;
    QTest::newRow("empty line") << list << QByteArray("0\r\n\r\n3\r\n")
                                << "'' is not a valid integer value for Integer type"
                                << "0:6501[x] | 1:Ann | 1:Rex | 0:6502[ ] | 1:Bo | 1:Max"
                                << QStringList{"0", "", "3"} << true;
    // "$3" is hex 3 and ticks 6502; 6 is past the last node (5), so reading stops there.
    QTest::newRow("index out of range")
        << list << QByteArray("$3\r\n6\r\n") << "Invalid index"
        << "0:6501[ ] | 1:Ann | 1:Rex | 0:6502[x] | 1:Bo | 1:Max" << QStringList{"$3", "6"} << true;
    // -1 is refused before the 0 after it is read, so nothing is ticked.
    QTest::newRow("negative index") << list << QByteArray("-1\r\n0\r\n") << "Invalid index" << unticked
                                    << QStringList{"-1", "0"} << true;
    // Read as far as the bad line, every node with its box; the check file is not read.
    QTest::newRow("level error") << QByteArray("6501\r\n\tAnn\r\n\t\t\tRex\r\n") << QByteArray("0\r\n")
                                 << "Invalid level (3) for item \"Rex\""
                                 << "0:6501[ ] | 1:Ann[ ]" << QStringList() << true;
    // Bad UTF-8 in the list is returned as an error, not thrown, with no nodes and no known
    // format.
    QTest::newRow("invalid UTF-8") << QByteArray("\xEF\xBB\xBF"
                                                 "6501\r\n\t\xFF")
                                   << QByteArray("0\r\n") << noMapping << QString() << QStringList() << false;
}

void TestListFile::openStopsWhereReadingFails()
{
    QFETCH(QByteArray, list);
    QFETCH(QByteArray, checks);
    QFETCH(QString, error);
    QFETCH(QString, tree);
    QFETCH(QStringList, checkLines);
    QFETCH(bool, formatKnown);
    QTemporaryDir dir;
    const QString path = dir.filePath("week.dat");
    // "-" means that file is not written at all.
    if (list != "-")
        writeFile(path, list);
    if (checks != "-")
        writeFile(path + ".check", checks);
    // Messages that name the file get the temporary path filled in.
    if (error.contains("%1"))
        error = error.arg(path);
    // Default-constructed so that the exception path can return without touching it.
    ListFile::Opened opened;
    try {
        opened = ListFile::open(path);
    } catch (const TarvelError &thrown) {
        // Only a list file that cannot be read at all is thrown: there is nothing to show.
        QCOMPARE(list, QByteArray("-"));
        QCOMPARE(thrown.message(), error);
        return;
    }
    QCOMPARE(opened.error, error);
    QCOMPARE(describeTicks(opened.nodes), tree);
    QCOMPARE(opened.checkLines, checkLines);
    QCOMPARE(opened.format.has_value(), formatKnown);
}

namespace {

// A scan's list of patients 7001, 7002, ... (patient names Pet1, Pet2, ...), the given ones ticked.
ResultList patientsList(int count, const QList<int> &ticked = {})
{
    ResultList list;
    for (int i = 1; i <= count; ++i) {
        const int node =
            list.addPatient(QString::number(7000 + i), QStringLiteral("Ann Lee"), QStringLiteral("Pet%1").arg(i));
        if (ticked.contains(i))
            list.setChecked(node, true);
    }
    return list;
}

} // namespace

void TestListFile::anotherListIsNotReplacedUnasked_data()
{
    QTest::addColumn<QByteArray>("there"); // the list file at the chosen name; "-" for none
    QTest::addColumn<QByteArray>("checks");
    QTest::addColumn<bool>("ownFile"); // the list in hand was opened from it or saved to it last
    QTest::addColumn<QString>("question");
    const QByteArray two = "7001\r\n\tAnn Lee\r\n\tPet1\r\n7002\r\n\tAnn Lee\r\n\tPet2\r\n";
    // An empty question means replaceQuestion asks nothing and the save may go ahead.
    QTest::newRow("no file there") << QByteArray("-") << QByteArray() << false << QString();
    // The list's own file is replaced without a question, whatever it holds now.
    QTest::newRow("the list's own file, whatever it holds now")
        << QByteArray("7999\r\n") << QByteArray() << true << QString();
    // Same patients and the same ticks as the list in hand, so nothing is asked.
    QTest::newRow("a copy of this very list") << two << QByteArray("0\r\n3\r\n") << false << QString();
    // These ticks match the list as it was when setSaved recorded it, before the second tick, so
    // again nothing is asked.
    QTest::newRow("this list as it was saved") << two << QByteArray("0\r\n") << false << QString();
    // Only the patients ticked in the file are named.
    QTest::newRow("the same patients, other ticks") << two << QByteArray("3\r\n") << false
                                                    << "\u201cweek.dat\u201d holds a list of these patients with "
                                                       "other ticks (ticked there: 7002 Pet2). Replace "
                                                       "it with this list?";
    QTest::newRow("the same patients, none ticked there")
        << two << QByteArray("") << false
        << "\u201cweek.dat\u201d holds a list of these patients with other ticks (none of them is ticked there). "
           "Replace it with this list?";
    QTest::newRow("another patient")
        << QByteArray("8001\r\n\tBo Ng\r\n\tTib\r\n") << QByteArray() << false
        << "\u201cweek.dat\u201d holds another list, of 1 patient: 8001 Tib. Replace it with this list?";
    QByteArray seven;
    for (int i = 1; i <= 7; ++i)
        seven += QByteArray::number(8000 + i) + "\r\n\tBo Ng\r\n\tCat" + QByteArray::number(i) + "\r\n";
    // The question names the first five patients and counts the rest.
    QTest::newRow("more than five named")
        << seven << QByteArray() << false
        << "\u201cweek.dat\u201d holds another list, of 7 patients: 8001 Cat1, 8002 Cat2, 8003 Cat3, 8004 Cat4, "
           "8005 Cat5 and 2 more. Replace it with this list?";
    QTest::newRow("three named")
        << seven.left(seven.indexOf("8004")) << QByteArray() << false
        << "\u201cweek.dat\u201d holds another list, of 3 patients: 8001 Cat1, 8002 Cat2 and "
           "8003 Cat3. Replace it with this list?";
    QTest::newRow("an empty list") << QByteArray() << QByteArray() << false
                                   << "\u201cweek.dat\u201d holds an empty list. Replace it with this list?";
    // The list in hand was read from it only in part: what was not read would go.
    QTest::newRow("read only in part")
        << two + QByteArray("\t\t\tdeep\r\n7003\r\n") << QByteArray("0\r\n") << false
        << "\u201cweek.dat\u201d could not be read whole (Invalid level (3) for item "
           "\"deep\"); replacing it loses what was not read. Replace it with this list?";
    // A check index past the last node makes the file unreadable in part, just as a level error
    // does.
    QTest::newRow("a check file naming a node not there")
        << two << QByteArray("0\r\n42\r\n") << false
        << "\u201cweek.dat\u201d could not be read whole (Invalid index); replacing it loses what was not read. "
           "Replace it with this list?";
    // A file with no indented line is not taken for a list.
    QTest::newRow("a report, not a list")
        << QByteArray("Client ID,First Name\r\n1,Ann\r\n") << QByteArray() << false
        << "\u201cweek.dat\u201d does not look like a list of patients (nothing in it "
           "is indented). Replace it with this list?";
    // Undecodable bytes after a UTF-8 mark make the file unreadable as a list.
    QTest::newRow("not a list")
        << QByteArray("\xEF\xBB\xBF\xFF\xFE broken") << QByteArray() << false
        << "\u201cweek.dat\u201d is not a list this program can read. Replace it with this "
           "list?";
}

void TestListFile::anotherListIsNotReplacedUnasked()
{
    QFETCH(QByteArray, there);
    QFETCH(QByteArray, checks);
    QFETCH(bool, ownFile);
    QTemporaryDir dir;
    const QString path = dir.filePath("week.dat");
    // The list in hand: two patients, saved with the first ticked, then the second ticked too.
    ResultList list = patientsList(2, {1});
    // The saved state is recorded before the second tick, so it holds only patient 1 ticked.
    list.setSaved(ownFile ? path : dir.filePath("mine.dat"));
    list.setChecked(3, true);
    if (there != "-") {
        writeFile(path, there);
        // The check file sits at ListFile::checkFilePath, the path with ".check" appended.
        writeFile(ListFile::checkFilePath(path), checks);
    }
    const QByteArray before = there == "-" ? QByteArray() : FileIO::read(path);
    QTEST(ListFile::replaceQuestion(path, list), "question");
    // Asking changes nothing on the disk.
    QCOMPARE(there == "-" ? QByteArray() : FileIO::read(path), before);
}

void TestListFile::pagesOfAnotherListAreReplacedOnlyWhenAgreed_data()
{
    // The list in hand has its pages in its own folder; the folder saved into holds another list, with a
    // different page for 7001 (and, once a scan lists it while the question is open, for 7003).
    QTest::addColumn<QList<bool>>("answers"); // to each question in turn
    QTest::addColumn<bool>("foundMeanwhile"); // a scan lists 7003 while the pages are asked about
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("saved");
    // Answers are given to the questions in the order asked; declining the list ends the asking
    // after one question.
    QTest::newRow("the list declined") << QList<bool>{false} << false << 1 << false;
    QTest::newRow("its pages declined") << QList<bool>{true, false} << false << 2 << false;
    QTest::newRow("both agreed") << QList<bool>{true, true} << false << 2 << true;
    QTest::newRow("a page found meanwhile is asked about too")
        << QList<bool>{true, true, true} << true << 3 << true;
    QTest::newRow("and may be declined") << QList<bool>{true, true, false} << true << 3 << false;
}

void TestListFile::pagesOfAnotherListAreReplacedOnlyWhenAgreed()
{
    QFETCH(QList<bool>, answers);
    QFETCH(bool, foundMeanwhile);
    QFETCH(bool, saved);
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("scan");
    QDir(dir.path()).mkdir("lists");
    const QString scan = dir.filePath("scan"), lists = dir.filePath("lists");
    ResultList list = patientsList(2);
    list.setPagesFolder(scan);
    // Page 7003 already waits in the scan folder, though the list holds it only once a scan adds
    // it.
    for (const char *id : {"7001", "7002", "7003"})
        writeFile(ResultList::pageFilePath(scan, id), QByteArray("<p>ours ") + id + "</p>");
    const QString path = QDir(lists).filePath("week.dat");
    writeFile(path, "8001\r\n\tBo Ng\r\n\tTib\r\n");
    // The other list's folder has its own pages for 7001 and 7003, none for 7002.
    for (const char *id : {"7001", "7003"})
        writeFile(ResultList::pageFilePath(lists, id), QByteArray("<p>theirs ") + id + "</p>");
    const QByteArray listBefore = FileIO::read(path);

    QStringList asked;
    const std::optional<QString> folder =
        ListFile::saveAgreed(path, list, TextFormat{}, [&](const QString &question, const QString &agree) {
            asked << question + " / " + agree;
            if (foundMeanwhile && asked.size() == 2)
                list.addPatient(QStringLiteral("7003"), QStringLiteral("Ann Lee"), QStringLiteral("Pet3"));
            // A question beyond the given answers counts as declined.
            return asked.size() <= answers.size() && answers[asked.size() - 1];
        });
    QTEST(int(asked.size()), "questions");
    // The first question is about the list itself, the second about the pages, agreed with
    // "Replace them".
    QVERIFY2(asked[0].endsWith(" / Replace it"), qPrintable(asked[0]));
    if (asked.size() > 1)
        QVERIFY2(asked[1].contains("different page for 1 of these patients") &&
                     asked[1].endsWith(" / Replace them"),
                 qPrintable(asked[1]));
    if (asked.size() > 2)
        QVERIFY2(asked[2].contains("different page for 2 of these patients"), qPrintable(asked[2]));
    QCOMPARE(folder.has_value(), saved);
    // A no at any step leaves the folder's list and its page for 7001 as they were.
    if (!saved) {
        // Declined: nothing in the folder changed.
        QCOMPARE(FileIO::read(path), listBefore);
        QCOMPARE(FileIO::read(ResultList::pageFilePath(lists, "7001")), QByteArray("<p>theirs 7001</p>"));
        return;
    }
    // On success the folder saved into comes back; the list and the pages that clashed are now
    // ours.
    QCOMPARE(*folder, lists);
    QVERIFY(FileIO::read(path).startsWith("7001"));
    QCOMPARE(FileIO::read(ResultList::pageFilePath(lists, "7001")), QByteArray("<p>ours 7001</p>"));
    if (foundMeanwhile)
        QCOMPARE(FileIO::read(ResultList::pageFilePath(lists, "7003")), QByteArray("<p>ours 7003</p>"));
}

QTEST_GUILESS_MAIN(TestListFile)
#include "tst_listfile.moc"
