// The "Results" page: saving and opening reviewed lists, and showing stored pages in the results view.
#include "Application.h"
#include "BrowserProfiles.h"
#include "BrowserView.h"
#include "FileIO.h"
#include "Tarvel_Doveruve_Main.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextEdit>
#include <QTreeView>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

QString describe(const ListNodes &nodes)
{
    QStringList parts;
    for (const ListNode &n : nodes)
        parts << QStringLiteral("%1:%2%3").arg(n.level).arg(n.text, !n.checkable ? "" : n.checked ? "[x]" : "[ ]");
    return parts.join(QStringLiteral(" | "));
}

ListNodes scanShaped()
{
    return {{"6501", 0, true, true},
            {"Ann Lee", 1, false, false},
            {"Rex", 1, false, false},
            {"6502", 0, true, false},
            {" Smith", 1, false, false},
            {"Bella", 1, false, false},
            {"6503", 0, true, true},
            {QString::fromUtf8("Zoë Brontë"), 1, false, false},
            {QString::fromUtf8("Пушок"), 1, false, false}};
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(bytes);
}

} // namespace

class TestResults final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void saveThenOpenRestoresTreeAndTicks();
    void tickPassesDownOnlyToBoxedChildren();
    void failedSaveKeepsEarlierList();
    void openErrors_data();
    void openErrors();
    void clickShowsPatientPageFromListFolder();
    void listSavedElsewhereTakesItsPages();
    void anotherListIsNotReplacedUnasked();
    void missingPageKeepsWhatWasShown();
    void mentionsAreShownWithoutOpeningThePage();
    void clickWithNothingSelectedDoesNothing();
    void samplePagePreview();
    void storedPageScriptsDoNotRun();
    void storedPagesFetchNothingAndGoNowhere_data();
    void storedPagesFetchNothingAndGoNowhere();
    void storedPageStaysInertAfterBackAndRefresh();

private:
    // The tree's entry with this text, and a list shown in it whose pages are in the test's folder.
    QModelIndex item(const QString &text) const;
    void showList(const ListNodes &nodes, const QString &pagesFolder = {});
    void openList(const QString &path);
    void saveList(const QString &path);

    QTemporaryDir m_folder;
    std::shared_ptr<FakeDialogs> m_dialogs = std::make_shared<FakeDialogs>();
    TestProgram m_program;
    TForm1 *m_window = nullptr;
};

void TestResults::initTestCase()
{
    setUpApplication();
    // No web application is needed here: the views start on an address nobody answers.
    m_window = m_program.open(testWindowOptions(QStringLiteral("http://127.0.0.1:9/"), 200), m_dialogs);
    QVERIFY(m_window);
    ctl<QTabWidget>(*m_window, "JvPageControl1")->setCurrentIndex(2);
    QTRY_VERIFY_WITH_TIMEOUT(ctl<BrowserView>(*m_window, "EdgeBrowser3")->isReady(), kWebTimeout);
}

void TestResults::cleanupTestCase()
{
    m_window = nullptr;
    m_program.close();
}

void TestResults::init()
{
    m_dialogs->errors.clear();
    m_dialogs->saveRequests.clear();
}

QModelIndex TestResults::item(const QString &text) const
{
    const ResultModel &model = m_window->results();
    for (int node = 0; node < model.list().size(); ++node) {
        if (model.list().node(node).text == text)
            return model.indexOf(node);
    }
    return {};
}

void TestResults::showList(const ListNodes &nodes, const QString &pagesFolder)
{
    m_window->results().assign(nodes);
    m_window->results().setPagesFolder(pagesFolder.isEmpty() ? m_folder.path() : pagesFolder);
    m_window->results().setSaved({}); // nothing in it that opening another list would lose
}

void TestResults::openList(const QString &path)
{
    m_dialogs->openAnswers.enqueue(path);
    QTest::mouseClick(ctl<QPushButton>(*m_window, "BitBtn1"), Qt::LeftButton);
}

void TestResults::saveList(const QString &path)
{
    m_dialogs->saveAnswers.enqueue(path);
    QTest::mouseClick(ctl<QPushButton>(*m_window, "BitBtn2"), Qt::LeftButton);
}

void TestResults::saveThenOpenRestoresTreeAndTicks()
{
    TForm1 &w = *m_window;
    showList(scanShaped());
    const QString path = m_folder.filePath("week.dat");
    saveList(path);
    QCOMPARE(m_dialogs->errors, QStringList());
    // The list dialog asks in save mode, so a new name is accepted; ".dat" is its default suffix.
    QCOMPARE(m_dialogs->saveRequests.size(), 1);
    QCOMPARE(m_dialogs->saveRequests[0].defaultSuffix, QStringLiteral("dat"));
    QCOMPARE(m_dialogs->saveRequests[0].title, QStringLiteral("Save list")); // the dialog says what it does
    QCOMPARE(FileIO::read(path + ".check"), QByteArray("0\r\n6\r\n"));
    QCOMPARE(ctl<QPlainTextEdit>(w, "Memo_Checkboxes")->toPlainText(), QStringLiteral("0\n6"));

    showList({});
    openList(path);
    QCOMPARE(m_dialogs->errors, QStringList());
    QCOMPARE(describe(w.results().list().nodes()), describe(scanShaped()));
    QCOMPARE(w.listFormat().encoding, Encoding::Utf8); // Cyrillic made it UTF-8; the next save keeps it
    QCOMPARE(QDir::currentPath(), QDir(m_folder.path()).canonicalPath());
}

void TestResults::tickPassesDownOnlyToBoxedChildren()
{
    TForm1 &w = *m_window;
    showList({{"6501", 0, true, false},
              {"Ann", 1, false, false},
              {"boxed", 1, true, false},
              {"grandchild", 2, true, false}});
    QTreeView *tree = ctl<QTreeView>(w, "JvCheckTreeView1");
    const QModelIndex patient = item("6501");
    // A click on the box, as the user ticks.
    const QRect row = tree->visualRect(patient);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 10, row.center().y()));
    QCOMPARE(patient.data(Qt::CheckStateRole), QVariant(Qt::Checked));
    QCOMPARE(item("boxed").data(Qt::CheckStateRole), QVariant(Qt::Checked));
    QVERIFY(item("Ann").data(Qt::CheckStateRole).isNull());
    QCOMPARE(item("grandchild").data(Qt::CheckStateRole), QVariant(Qt::Unchecked)); // one level only
    // The space bar ticks and unticks the selected patient.
    tree->setFocus();
    tree->setCurrentIndex(patient);
    QTest::keyClick(tree, Qt::Key_Space);
    QCOMPARE(patient.data(Qt::CheckStateRole), QVariant(Qt::Unchecked));
    QCOMPARE(item("boxed").data(Qt::CheckStateRole), QVariant(Qt::Unchecked));
    QTest::keyClick(tree, Qt::Key_Space);
    QCOMPARE(patient.data(Qt::CheckStateRole), QVariant(Qt::Checked));
}

void TestResults::failedSaveKeepsEarlierList()
{
    const QString path = m_folder.filePath("kept.dat");
    showList(scanShaped());
    saveList(path);
    const QByteArray before = FileIO::read(path);
    // A folder where the list should go: nothing is written, the earlier list elsewhere is untouched.
    QVERIFY(QDir(m_folder.path()).mkdir("blocked.dat"));
    showList({{"9999", 0, true, true}});
    saveList(m_folder.filePath("blocked.dat"));
    QCOMPARE(m_dialogs->errors.size(), 1);
    QVERIFY(m_dialogs->errors[0].startsWith(
        QStringLiteral("Cannot create file \"%1\". ").arg(m_folder.filePath("blocked.dat"))));
    QVERIFY(!QFile::exists(m_folder.filePath("blocked.dat.check")));
    QCOMPARE(FileIO::read(path), before);
}

void TestResults::openErrors_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QByteArray>("checks"); // "-" for no check file
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("tree");
    const QByteArray list = "6501\r\n\tAnn\r\n\tRex\r\n6502\r\n\tBo\r\n\tMax\r\n";
    QTest::newRow("no check file") << list << QByteArray("-")
                                   << "Cannot open file \"%1.check\". No such file or directory"
                                   << "0:6501[ ] | 1:Ann | 1:Rex | 0:6502[ ] | 1:Bo | 1:Max";
    QTest::newRow("not an integer") << list << QByteArray("3\r\nthree\r\n0\r\n")
                                    << "'three' is not a valid integer value for Integer type"
                                    << "0:6501[ ] | 1:Ann | 1:Rex | 0:6502[x] | 1:Bo | 1:Max";
    QTest::newRow("empty line") << list << QByteArray("0\r\n\r\n3\r\n")
                                << "'' is not a valid integer value for Integer type"
                                << "0:6501[x] | 1:Ann | 1:Rex | 0:6502[ ] | 1:Bo | 1:Max";
    QTest::newRow("index out of range") << list << QByteArray("$3\r\n6\r\n") << "Invalid index"
                                        << "0:6501[ ] | 1:Ann | 1:Rex | 0:6502[x] | 1:Bo | 1:Max";
    QTest::newRow("level error") << QByteArray("6501\r\n\tAnn\r\n\t\t\tRex\r\n") << QByteArray("0\r\n")
                                 << "Invalid level (3) for item \"Rex\""
                                 << "0:6501[ ] | 1:Ann[ ]";
    QTest::newRow("invalid utf-8 empties tree") << QByteArray("\xEF\xBB\xBF"
                                                              "6501\r\n\t\xFF")
                                                << QByteArray("0\r\n")
                                                << "No mapping for the Unicode character exists in the target "
                                                   "multi-byte code page"
                                                << "";
}

void TestResults::openErrors()
{
    QFETCH(QByteArray, list);
    QFETCH(QByteArray, checks);
    QFETCH(QString, error);
    QFETCH(QString, tree);
    TForm1 &w = *m_window;
    showList({{"old", 0, true, true}});
    const QString path = m_folder.filePath(QStringLiteral("%1.dat").arg(QTest::currentDataTag()));
    writeFile(path, list);
    QFile::remove(path + ".check");
    if (checks != "-")
        writeFile(path + ".check", checks);
    openList(path);
    QCOMPARE(m_dialogs->errors, QStringList{error.contains("%1") ? error.arg(path) : error});
    QCOMPARE(describe(w.results().list().nodes()), tree);
}

void TestResults::clickShowsPatientPageFromListFolder()
{
    TForm1 &w = *m_window;
    // A list opened from another folder than the scan's: its pages are read from beside it.
    QTemporaryDir other;
    showList(scanShaped(), other.path());
    saveList(other.filePath("other.dat"));
    writeFile(other.filePath("6502.html"), "<html><body>\r\nSecond folder: COHAT booked\r\n</body></html>");
    QDir::setCurrent(m_folder.path()); // another folder is current: the list's own folder still counts
    showList({});
    openList(other.filePath("other.dat"));
    QVERIFY(m_dialogs->errors.isEmpty());
    QDir::setCurrent(m_folder.path());

    const QModelIndex name = item(" Smith");
    QVERIFY(name.isValid());
    const QRect rect = ctl<QTreeView>(w, "JvCheckTreeView1")->visualRect(name);
    QTest::mouseClick(ctl<QTreeView>(w, "JvCheckTreeView1")->viewport(), Qt::LeftButton, {}, rect.center());
    QVERIFY(m_dialogs->errors.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(shownText(ctl<BrowserView>(w, "EdgeBrowser3")).trimmed(),
                              QStringLiteral("Second folder: COHAT booked"), kWebTimeout);
    QCOMPARE(w.pageBuffer().lines().value(1), QStringLiteral("Second folder: COHAT booked"));
    // The stored file is only read, never changed by showing it.
    QCOMPARE(FileIO::read(other.filePath("6502.html")),
             QByteArray("<html><body>\r\nSecond folder: COHAT booked\r\n</body></html>"));
}

void TestResults::listSavedElsewhereTakesItsPages()
{
    TForm1 &w = *m_window;
    QTemporaryDir scanned, elsewhere;
    writeFile(scanned.filePath("6501.html"), "<html><body>\r\nfirst COHAT\r\n</body></html>");
    writeFile(scanned.filePath("6503.html"), "<html><body>\r\nthird COHAT\r\n</body></html>");
    writeFile(elsewhere.filePath("6501.html"), "an older page of the same name");
    showList(scanShaped(), scanned.path());
    // A page of the same name with other bytes there (perhaps another list's): asked first, and "Cancel"
    // leaves every file as it was.
    m_dialogs->questions.clear();
    m_dialogs->askAnswers.enqueue(1);
    saveList(elsewhere.filePath("moved.dat"));
    QCOMPARE(m_dialogs->questions,
             QStringList{QStringLiteral("Folder \u201c%1\u201d already holds a different page for 1 of these "
                                        "patients, perhaps of another list. Replace them?")
                             .arg(QDir::toNativeSeparators(elsewhere.path()))});
    QCOMPARE(FileIO::read(elsewhere.filePath("6501.html")), QByteArray("an older page of the same name"));
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"6501.html"});
    QCOMPARE(w.results().list().pagesFolder(), scanned.path());
    m_dialogs->questions.clear();
    m_dialogs->askAnswers.enqueue(0);
    saveList(elsewhere.filePath("moved.dat"));
    QCOMPARE(m_dialogs->questions.size(), 1);
    QCOMPARE(m_dialogs->errors, QStringList());
    // Beside the list now, replacing a page of the same name; a page that never was stays missing.
    QCOMPARE(FileIO::read(elsewhere.filePath("6501.html")), FileIO::read(scanned.filePath("6501.html")));
    QCOMPARE(FileIO::read(elsewhere.filePath("6503.html")), FileIO::read(scanned.filePath("6503.html")));
    QVERIFY(!QFile::exists(elsewhere.filePath("6502.html")));
    QCOMPARE(w.results().list().pagesFolder(), elsewhere.path());
    // Saved there again from the scan's folder, the pages are the same: nothing to ask.
    m_dialogs->questions.clear();
    showList(scanShaped(), scanned.path());
    saveList(elsewhere.filePath("again.dat"));
    QVERIFY(m_dialogs->questions.isEmpty());
    QVERIFY(QFile::exists(elsewhere.filePath("again.dat")));
    // The scan's folder goes away: the list and its pages still open complete.
    scanned.remove();
    showList({});
    openList(elsewhere.filePath("moved.dat"));
    ctl<QTreeView>(w, "JvCheckTreeView1")->setCurrentIndex(item("6503"));
    w.JvCheckTreeView1Click();
    QCOMPARE(m_dialogs->errors, QStringList());
    QTRY_COMPARE_WITH_TIMEOUT(shownText(ctl<BrowserView>(w, "EdgeBrowser3")).trimmed(),
                              QStringLiteral("third COHAT"), kWebTimeout);
}

void TestResults::anotherListIsNotReplacedUnasked()
{
    TForm1 &w = *m_window;
    QTemporaryDir dir;
    const QString mine = dir.filePath("a.dat"), other = dir.filePath("b.dat");
    writeFile(other, "8001\r\n\tBo Ng\r\n\tTib\r\n");
    writeFile(other + ".check", "0\r\n");
    showList(scanShaped());
    m_dialogs->questions.clear();
    saveList(mine);
    QVERIFY(m_dialogs->questions.isEmpty());
    // The save is confirmed with what the list holds, and the title names the list.
    auto *state = ctl<QLabel>(w, "Label_List_State");
    QCOMPARE(state->text(), QStringLiteral("Saved: 2 of 3 ticked"));
    QCOMPARE(w.windowTitle(), QStringLiteral("a.dat[*] \u2014 Tarvel Doveruve"));
    QVERIFY(!w.isWindowModified());
    const auto bytes = [&] {
        QList<QByteArray> all;
        for (const QString &path : {mine, mine + ".check", other, other + ".check"})
            all << FileIO::read(path);
        return all;
    };
    const QList<QByteArray> before = bytes();
    // Another list's file: asked, naming its patients; Cancel leaves both lists as they were.
    m_dialogs->askAnswers.enqueue(1);
    saveList(other);
    QCOMPARE(m_dialogs->questions,
             QStringList{"\u201c"
                         "b.dat\u201d holds another list, of 1 patient: 8001 Tib. Replace it with this list?"});
    QCOMPARE(bytes(), before);
    QCOMPARE(m_dialogs->errors, QStringList());
    // The list in hand saved again, ticks changed: nothing to ask.
    m_dialogs->questions.clear();
    w.results().setChecked(3, true);
    // Changed since: marked in the title, and the count no longer says saved.
    QVERIFY(w.isWindowModified());
    QCOMPARE(state->text(), QStringLiteral("3 of 3 ticked"));
    saveList(mine);
    QVERIFY(m_dialogs->questions.isEmpty());
    QVERIFY(!w.isWindowModified());
    QCOMPARE(FileIO::read(mine + ".check"), QByteArray("0\r\n3\r\n6\r\n"));
    // Replace it: the other file now holds this list.
    m_dialogs->askAnswers.enqueue(0);
    saveList(other);
    QCOMPARE(m_dialogs->questions.size(), 1);
    QCOMPARE(FileIO::read(other), FileIO::read(mine));
    QCOMPARE(FileIO::read(other + ".check"), FileIO::read(mine + ".check"));
    QCOMPARE(w.results().list().filePath(), other);
}

void TestResults::mentionsAreShownWithoutOpeningThePage()
{
    // A saved list of three patients: three mentions in the first page (whole on the screen, split in the
    // mark-up by a tag and a soft hyphen, and typed full-width), one in the second, the third matched only in its
    // mark-up.
    TForm1 &w = *m_window;
    QTemporaryDir dir;
    writeFile(
        dir.filePath("6501.html"),
        QString::fromUtf8("<html><body>\r\n<div>2026-11-20 Plan: CO<b>HAT</b> next month</div><div>2026-11-21 "
                          "Weight check</div><div>2026-12-01 CO&shy;HAT booked, \uFF43\uFF4F\uFF48\uFF41\uFF54 "
                          "deposit paid</div>\r\n</body></html>")
            .toUtf8());
    writeFile(dir.filePath("6502.html"), "<html><body>\r\n<p>2026-10-02 dental: COHAT done</p>\r\n</body></html>");
    writeFile(dir.filePath("6503.html"),
              "<html><body>\r\n<p><a title=\"COHAT\">dental</a> only</p>\r\n</body></html>");
    ListFile::save(dir.filePath("three.dat"), scanShaped(), {});
    auto *term = ctl<QLineEdit>(w, "Edit_Search_Term");
    term->setText(QStringLiteral("COHAT")); // a list from a file is read for the box's term
    showList({});
    openList(dir.filePath("three.dat"));
    QVERIFY(m_dialogs->errors.isEmpty());

    // Each patient's node says where the term stands, to the pointer and to a screen reader.
    const QString first =
        QString::fromUtf8("3 mentions of \u201cCOHAT\u201d:\n2026-11-20 Plan: COHAT next month\n"
                          "2026-12-01 CO\u00ADHAT booked, \uFF43\uFF4F\uFF48\uFF41\uFF54 deposit paid");
    const QString second = QString::fromUtf8("1 mention of \u201cCOHAT\u201d:\n2026-10-02 dental: COHAT done");
    const QString third = QString::fromUtf8("\u201cCOHAT\u201d is found in the page's mark-up only (a tag, an "
                                            "attribute or a script), not in the text shown.");
    auto *tree = ctl<QTreeView>(w, "JvCheckTreeView1");
    QCOMPARE(item("6501").data(Qt::ToolTipRole).toString(), first);
    QCOMPARE(item("6502").data(Qt::ToolTipRole).toString(), second);
    QCOMPARE(item("6503").data(Qt::ToolTipRole).toString(), third);
    // Found in the mark-up only: it shows so in the list itself (grey italics), and is heard so; the others not.
    QVERIFY(item("6503").data(Qt::FontRole).value<QFont>().italic());
    QCOMPARE(item("6503").data(Qt::AccessibleTextRole).toString(),
             QStringLiteral("6503, found in the page's mark-up only"));
    QVERIFY(!item("6501").data(Qt::FontRole).isValid());
    QCOMPARE(item("6501").data(Qt::AccessibleTextRole).toString(), QStringLiteral("6501"));
    for (const auto &[id, expected] :
         {std::pair(QStringLiteral("6501"), first), std::pair(QStringLiteral("6502"), second)}) {
        QAccessibleInterface *treeHeard = QAccessible::queryAccessibleInterface(tree);
        QVERIFY(treeHeard);
        bool heard = false;
        for (int i = 0; i < treeHeard->childCount() && !heard; ++i) {
            QAccessibleInterface *cell = treeHeard->child(i);
            heard =
                cell && cell->text(QAccessible::Name) == id && cell->text(QAccessible::Description) == expected;
        }
        QVERIFY2(heard, qPrintable(id));
    }

    // The selected patient's page, its mentions under it, and which one is marked; F3 and Shift+F3 go round,
    // the browser's find counting the same places.
    auto *mentions = ctl<QLabel>(w, "Label_Mentions");
    auto *place = ctl<QLabel>(w, "Label_Mention_Place");
    tree->setFocus();
    tree->setCurrentIndex(item("6501"));
    w.JvCheckTreeView1Click();
    QTRY_COMPARE_WITH_TIMEOUT(place->text(), QStringLiteral("1 of 3"), kWebTimeout);
    QCOMPARE(mentions->toolTip(), first);
    QCOMPARE(mentions->accessibleName(), QStringLiteral("3 mentions: 2026-11-20 Plan: COHAT next month"));
    QTest::keyClick(tree, Qt::Key_F3);
    QTRY_COMPARE_WITH_TIMEOUT(place->text(), QStringLiteral("2 of 3"), kWebTimeout);
    // What a screen reader hears of it.
    QCOMPARE(QAccessible::queryAccessibleInterface(place)->text(QAccessible::Name),
             QStringLiteral("Mention 2 of 3"));
    QTest::keyClick(tree, Qt::Key_Return); // Enter too
    QTRY_COMPARE_WITH_TIMEOUT(place->text(), QStringLiteral("3 of 3"), kWebTimeout);
    QTest::keyClick(tree, Qt::Key_F3, Qt::ShiftModifier);
    QTRY_COMPARE_WITH_TIMEOUT(place->text(), QStringLiteral("2 of 3"), kWebTimeout);

    // The arrow keys go from patient to patient, past the client's and the pet's lines, and show each page with
    // its mentions.
    QTest::keyClick(tree, Qt::Key_Down); // 6502
    QCOMPARE(tree->currentIndex(), item("6502"));
    QTRY_COMPARE_WITH_TIMEOUT(shownText(ctl<BrowserView>(w, "EdgeBrowser3")).trimmed(),
                              QStringLiteral("2026-10-02 dental: COHAT done"), kWebTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(place->text(), QStringLiteral("1 of 1"), kWebTimeout);
    QCOMPARE(mentions->accessibleName(), QStringLiteral("1 mention: 2026-10-02 dental: COHAT done"));
    QTest::keyClick(tree, Qt::Key_Up);
    QCOMPARE(tree->currentIndex(), item("6501"));
    QTest::keyClick(tree, Qt::Key_Down);
    QCOMPARE(tree->currentIndex(), item("6502"));
    tree->setCurrentIndex(item("6503"));
    w.JvCheckTreeView1Click();
    QCOMPARE(mentions->toolTip(), third);
    QTRY_COMPARE_WITH_TIMEOUT(place->text(), QString(), kWebTimeout);
    // Typing a patient's number goes to that patient and shows it, as the arrow keys do.
    QTest::keyClicks(tree, QStringLiteral("6502"));
    QCOMPARE(tree->currentIndex(), item("6502"));
    QTRY_COMPARE_WITH_TIMEOUT(shownText(ctl<BrowserView>(w, "EdgeBrowser3")).trimmed(),
                              QStringLiteral("2026-10-02 dental: COHAT done"), kWebTimeout);
    QCOMPARE(mentions->accessibleName(), QStringLiteral("1 mention: 2026-10-02 dental: COHAT done"));
    QTRY_COMPARE_WITH_TIMEOUT(place->text(), QStringLiteral("1 of 1"), kWebTimeout);
    QVERIFY(m_dialogs->errors.isEmpty());
}

void TestResults::missingPageKeepsWhatWasShown()
{
    TForm1 &w = *m_window;
    writeFile(m_folder.filePath("6501.html"), "<html><body>\r\nFirst patient\r\n</body></html>");
    showList(scanShaped());
    saveList(m_folder.filePath("missing.dat"));
    QFile::remove(m_folder.filePath("6503.html"));
    ctl<QTreeView>(w, "JvCheckTreeView1")->setCurrentIndex(item("6501"));
    w.JvCheckTreeView1Click();
    QTRY_COMPARE_WITH_TIMEOUT(shownText(ctl<BrowserView>(w, "EdgeBrowser3")).trimmed(),
                              QStringLiteral("First patient"), kWebTimeout);

    ctl<QTreeView>(w, "JvCheckTreeView1")->setCurrentIndex(item("Rex"));
    ctl<QTreeView>(w, "JvCheckTreeView1")->setFocus();
    QTest::keyClick(ctl<QTreeView>(w, "JvCheckTreeView1"),
                    Qt::Key_Down); // keyboard moves show pages too: now " Smith"... of 6502
    QTest::keyClick(ctl<QTreeView>(w, "JvCheckTreeView1"), Qt::Key_End);
    QCOMPARE(ctl<QTreeView>(w, "JvCheckTreeView1")->currentIndex().data().toString(), QString::fromUtf8("Пушок"));
    QCOMPARE(
        m_dialogs->errors.constLast(),
        QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(m_folder.filePath("6503.html")));
    QTest::qWait(300);
    QCOMPARE(shownText(ctl<BrowserView>(w, "EdgeBrowser3")).trimmed(), QStringLiteral("First patient"));
    QCOMPARE(w.pageBuffer().lines().value(1), QStringLiteral("First patient"));
    // The line under the view is the selected patient's: it says why there is nothing to show, never what
    // another patient's page holds.
    QCOMPARE(ctl<QLabel>(w, "Label_Mentions")->accessibleName(), m_dialogs->errors.constLast());
    QCOMPARE(ctl<QLabel>(w, "Label_Mention_Place")->text(), QString());
}

void TestResults::clickWithNothingSelectedDoesNothing()
{
    TForm1 &w = *m_window;
    // A patient is current but not selected (the selection was cleared): nothing is shown, nothing said.
    writeFile(m_folder.filePath("6503.html"), "<html><body>\r\nthird COHAT\r\n</body></html>");
    showList(scanShaped());
    auto *tree = ctl<QTreeView>(w, "JvCheckTreeView1");
    auto *mentions = ctl<QLabel>(w, "Label_Mentions");
    mentions->setAccessibleName(QStringLiteral("before"));
    tree->selectionModel()->setCurrentIndex(item("6503"), QItemSelectionModel::NoUpdate);
    tree->selectionModel()->clearSelection();
    QVERIFY(tree->currentIndex().isValid());
    w.JvCheckTreeView1Click();
    QCOMPARE(mentions->accessibleName(), QStringLiteral("before"));
    QVERIFY(m_dialogs->errors.isEmpty());
    // Nothing in the list at all: the same.
    showList({});
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    w.JvCheckTreeView1Click();
    QCOMPARE(mentions->accessibleName(), QStringLiteral("before"));
    QVERIFY(m_dialogs->errors.isEmpty());
}

void TestResults::samplePagePreview()
{
    TForm1 &w = *m_window;
    QDir::setCurrent(m_folder.path());
    QFile::remove(m_folder.filePath("6515.html"));
    QTest::mouseDClick(ctl<QTextEdit>(w, "RichEdit3")->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(m_dialogs->errors, QStringList{QStringLiteral("Cannot open file \"%1\". No such file or directory")
                                                .arg(QDir(m_folder.path()).canonicalPath() + "/6515.html")});

    writeFile(m_folder.filePath("6515.html"), "<html><body>\nSample page \xC3\xA9\n</body></html>");
    QTest::mouseDClick(ctl<QTextEdit>(w, "RichEdit3")->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(m_dialogs->errors.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(shownText(ctl<BrowserView>(w, "EdgeBrowser3")).trimmed(),
                              QString::fromUtf8("Sample page é"), kWebTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(shownText(ctl<BrowserView>(w, "EdgeBrowser2")).trimmed(),
                              QString::fromUtf8("Sample page é"), kWebTimeout);
}

void TestResults::storedPageScriptsDoNotRun()
{
    TForm1 &w = *m_window;
    QDir::setCurrent(m_folder.path());
    writeFile(m_folder.filePath("7001.html"),
              "<html><body>\r\n<p id=\"p\">static</p><script>document.getElementById('p').textContent='ran'"
              "</script>\r\n</body></html>");
    showList({{"7001", 0, true, false}});
    ctl<QTreeView>(w, "JvCheckTreeView1")->setCurrentIndex(item("7001"));
    w.JvCheckTreeView1Click();
    QTRY_COMPARE_WITH_TIMEOUT(shownText(ctl<BrowserView>(w, "EdgeBrowser3")).trimmed(), QStringLiteral("static"),
                              kWebTimeout);
}

namespace {

// A web server on loopback that only counts who asks it for anything.
class RecordingServer final : public QTcpServer {
public:
    RecordingServer()
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                ++requests;
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\n\r\nok");
                socket->disconnectFromHost();
            }
        });
    }
    QString address(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(serverPort()).arg(path);
    }
    int requests = 0;
};

} // namespace

void TestResults::storedPagesFetchNothingAndGoNowhere_data()
{
    QTest::addColumn<bool>("previewInScanView");
    QTest::addColumn<int>("padding"); // bytes of comment that make the page large
    QTest::newRow("results view") << false << 0;
    QTest::newRow("results view, large page") << false << 1'200'000;
    QTest::newRow("scan view preview") << true << 0;
    QTest::newRow("scan view preview, large page") << true << 1'200'000;
}

void TestResults::storedPagesFetchNothingAndGoNowhere()
{
    QFETCH(bool, previewInScanView);
    QFETCH(int, padding);
    TForm1 &w = *m_window;
    RecordingServer server;
    const QString page = "<html><head><title>stored</title><meta http-equiv=\"refresh\" content=\"1;url=" +
                         server.address("refresh") + "\"><link rel=\"stylesheet\" href=\"" +
                         server.address("style.css") + "\"></head><body>\r\n" +
                         "<p id=\"p\">static</p><script>document.title='ran';fetch('" + server.address("fetch") +
                         "')</script>" + "<svg onload=\"document.title='svg'\"></svg><img src=\"" +
                         server.address("remote.png") + "\">" + "<iframe src=\"" + server.address("frame") +
                         "\"></iframe>" + "<img src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\"><!--" +
                         QString(padding, u'x') + "-->" + "\r\n</body></html>";
    QDir::setCurrent(m_folder.path());
    BrowserView *view = ctl<BrowserView>(w, previewInScanView ? "EdgeBrowser2" : "EdgeBrowser3");
    if (previewInScanView) {
        writeFile(m_folder.filePath("6515.html"), page.toUtf8());
        QTest::mouseDClick(ctl<QTextEdit>(w, "RichEdit3")->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    } else {
        writeFile(m_folder.filePath("7002.html"), page.toUtf8());
        showList({{"7002", 0, true, false}});
        ctl<QTreeView>(w, "JvCheckTreeView1")->setCurrentIndex(item("7002"));
        w.JvCheckTreeView1Click();
    }
    QCOMPARE(m_dialogs->errors, QStringList());
    QTest::qWait(2500); // past the refresh's second
    QTRY_VERIFY2_WITH_TIMEOUT(shownText(view).trimmed().startsWith(QStringLiteral("static")),
                              qPrintable(view->url().toString() + " | " + view->title() + " | " + shownText(view)),
                              kWebTimeout);
    QCOMPARE(server.requests, 0);
    QCOMPARE(view->url().scheme(), QStringLiteral("tarvel-stored")); // never a file: address, never left
    QCOMPARE(view->title(), QStringLiteral("stored"));               // no script ran, no onload either
    QVERIFY(view->blockedRequests() > 0);
    // The program's own navigation of the view still goes through.
    view->Navigate(server.address("home"));
    QTRY_VERIFY_WITH_TIMEOUT(server.requests > 0, kWebTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(shownText(view).trimmed(), QStringLiteral("ok"), kWebTimeout);
}

void TestResults::storedPageStaysInertAfterBackAndRefresh()
{
    TForm1 &w = *m_window;
    RecordingServer server;
    QDir::setCurrent(m_folder.path());
    // A page that reloads itself at once, and would run a script if it ever could.
    writeFile(m_folder.filePath("6515.html"),
              "<html><head><title>stored</title><meta http-equiv=\"refresh\" content=\"0\"></head><body>\r\n"
              "<p>static</p><script>document.title='ran'</script>\r\n</body></html>");
    BrowserView *scanView = ctl<BrowserView>(w, "EdgeBrowser2");
    QSignalSpy loads(scanView, &BrowserView::loadStarted);
    QTest::mouseDClick(ctl<QTextEdit>(w, "RichEdit3")->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    QTRY_COMPARE_WITH_TIMEOUT(scanView->title(), QStringLiteral("stored"), kWebTimeout);
    // The refresh is refused at once (the engine reports its start): the page is not loaded again and again.
    QTest::qWait(1000);
    const qsizetype settled = loads.size();
    QVERIFY2(settled <= 2, qPrintable(QString::number(settled)));
    QTest::qWait(1500);
    QCOMPARE(loads.size(), settled);
    // Away to a page of the program's choosing, where scripts are on again, and Back to the stored page.
    scanView->Navigate(server.address("home"));
    QTRY_COMPARE_WITH_TIMEOUT(shownText(scanView).trimmed(), QStringLiteral("ok"), kWebTimeout);
    QTest::qWait(500); // and its icon
    const int visited = server.requests;
    scanView->findChild<QWebEngineView *>()->page()->triggerAction(QWebEnginePage::Back);
    QTRY_COMPARE_WITH_TIMEOUT(scanView->url().scheme(), QStringLiteral("tarvel-stored"), kWebTimeout);
    QTest::qWait(1000);
    QCOMPARE(scanView->title(), QStringLiteral("stored"));
    QCOMPARE(server.requests, visited); // nothing since the program's own visit
}

TARVEL_GUI_TEST_MAIN(TestResults)
#include "tst_results.moc"
