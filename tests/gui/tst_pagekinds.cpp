// Pages as today's web applications fill them, scanned through the real window and scan views against the
// stand-in, one page at a time and several at once: histories filled in steps by every kind of pause, histories
// that come after the settle delay, a sign-in laid over the page, placeholders, an address the page rewrites,
// pages elsewhere, empty histories, a history drawn in a component's own tree, histories filled by real front-end
// libraries; and a scan that goes on while the user looks at the results.
#include "Application.h"
#include "BrowserView.h"
#include "FileIO.h"
#include "KnownFolders.h"
#include "ScanPass.h"
#include "Tarvel_Doveruve_Main.h"
#include "TestSupport.h"
#include "TextCodec.h"
#include "practice_data.h"

#include <QApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTableView>
#include <QTimer>
#include <QWebEngineView>

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

namespace {

constexpr int kSettleMs = 1000;     // long enough for a fill in two steps 600 ms apart
constexpr int kSlowSettleMs = 2000; // the program's own, for the pages that take about 2.5 s
constexpr int kScanTimeout = 120000;
constexpr int kPatients = 200;
// What a fill in steps shows first, as the stand-in writes it: no term in it.
const QString kFirstPart = QStringLiteral("<div class=\"entry\">2026-11-28 Weight check. No concerns.</div>");

// Which of a kind's own patients the results list.
enum class Listed { WithTerm, All, None };

// What is done beside the scan, for the kinds whose outcome takes more than a look at its end.
enum class Step {
    None,
    ClickIntoPages,  // into each page before it is left, which is when a page may ask before it goes
    Resume,          // Resume at the pause, nothing else done
    SignInAndResume, // Tarvel's user name and password given on the "Tarvel" page, then Resume
    WorkersFirst,    // the user's own Tarvel page visits the kind's patients first, twice: their workers start
};

// What a kind's report comes to; each field as it stands is the plainest case. In its texts {id} stands for the
// patient, {history} for the patient's notes and {tarvel} for the stand-in's address.
struct Outcome {
    int ordinary = 2; // ordinary patients after the kind's own in the report, with and without the term in turn
    int settleMs = kSettleMs;
    // The term only in mark-up the page never shows: the kind's patients are ones whose notes do not mention it.
    bool termOnlyInMarkup = false;
    Step step = Step::None;
    QString pause; // why the scan pauses at the kind's first row, as the status tooltip has it; empty: no pause
    // Once the scan has ended:
    QString failed;     // why each of the kind's rows fails, after "Row n, patient id: "; empty: none fails
    bool empty = false; // the kind's rows are listed apart as empty histories
    Listed listed = Listed::WithTerm;
    QString stored;       // each listed page of the kind's as stored, inside <html><body>; empty: not compared
    int notes = 0;        // each listed page of the kind's holds "Note 1:" to "Note n:", in order, once each
    bool entries = false; // each listed page of the kind's holds each entry of the patient's notes, in order
    QString rowTip;       // what each of the kind's rows says in its tooltip; empty: not looked at

    Outcome with(void (*change)(Outcome &)) const
    {
        Outcome changed = *this;
        change(changed);
        return changed;
    }
};

// Filled in two steps, by every kind of pause between them: the whole history, never what is shown before it.
const Outcome kInSteps = Outcome().with([](Outcome &o) { o.stored = kFirstPart + "{history}"; });
// Parts that come after the settle delay: waited for at the program's own.
const Outcome kLate = Outcome().with([](Outcome &o) { o.settleMs = kSlowSettleMs; });
// The page puts "?tab=history" or "#notes" on its own address: still the patient's page. A password field
// nobody can see is no sign-in.
const Outcome kOwnAddress = Outcome().with([](Outcome &o) {
    o.ordinary = 0;
    o.stored = "{history}";
});
// Never taken for the history: the row fails with the reason, the scan goes on.
Outcome failing(const char *why)
{
    Outcome o;
    o.failed = QString::fromUtf8(why);
    o.listed = Listed::None;
    return o;
}
// A sign-in laid over the page: the scan pauses, whatever the history under it shows.
const Outcome kSignIn = Outcome().with([](Outcome &o) { o.pause = "Tarvel asked for a sign-in."; });
// Pages that ask things of a person, or refuse once as busy: nobody waits, nothing is opened or saved, every
// history is read; the row says what the page asked.
const Outcome kAsking = Outcome().with([](Outcome &o) {
    o.ordinary = 3;
    o.step = Step::ClickIntoPages;
    o.stored = "{history}";
});

// A history filled by a real front-end library from the stand-in's own data: read as a person reads it, each of
// the patient's notes stored, whatever mark-up the library puts between them.
const Outcome kLibrary = Outcome().with([](Outcome &o) {
    o.ordinary = 0;
    o.entries = true;
});

// The stand-in's kinds, how many patients of each the table uses and what their report comes to.
struct Kind {
    const char *name;
    int patients;
    Outcome expected;
};
const Kind kKinds[] = {
    {"chunk-frames", 4, kInSteps},
    {"chunk-idle", 4, kInSteps},
    {"chunk-channel", 4, kInSteps},
    {"chunk-worker", 4, kInSteps},
    {"chunk-events", 4, kInSteps},
    {"chunk-import", 4, kInSteps},
    {"chunk-transition", 4, kInSteps},
    {"chunk-image", 4, kInSteps},
    {"chunk-blankframe", 4, kInSteps},
    {"sentence-late", 2, kLate.with([](Outcome &o) { o.stored = "{history}"; })},
    {"older-notes", 2, kLate.with([](Outcome &o) { o.stored = kFirstPart + "{history}"; })},
    {"query", 4, kOwnAddress},
    {"fragment", 4, kOwnAddress},
    {"hidden-password", 2, kOwnAddress},
    // A history drawn by a component in its open tree, the notes slotted into it or its own: read as a person
    // sees it, and stored so.
    {"shadow", 1, Outcome().with([](Outcome &o) {
         o.ordinary = 1;
         o.stored = "<patient-notes>{history}</patient-notes>";
     })},
    {"slotted", 2, Outcome().with([](Outcome &o) {
         o.ordinary = 1;
         o.stored = "<patient-notes><h3>Clinical notes</h3><div class=\"slotted\">{history}</div></patient-notes>";
     })},
    // Older notes behind a button that only shows more: pressed, as a person would, never the "Delete note"
    // beside it; the whole history stored.
    {"older-button", 2, Outcome().with([](Outcome &o) {
         o.ordinary = 0;
         o.stored = kFirstPart +
                    "<button type=\"button\" class=\"delete\" onclick=\"fetch('/patients/delete/{id}')\">"
                    "Delete note</button>{history}";
     })},
    // 200 notes in a list that draws only the rows in view: scrolled through, every row stored in order, the term
    // in note 151 found.
    {"virtual-list", 1, Outcome().with([](Outcome &o) {
         o.ordinary = 0;
         o.listed = Listed::All;
         o.notes = 200;
     })},
    // Mark-up never shown is no part of the page: the term in a template lists nobody.
    {"template", 2, Outcome().with([](Outcome &o) {
         o.ordinary = 1;
         o.termOnlyInMarkup = true;
         o.listed = Listed::None;
     })},
    {"placeholder", 1, failing("The patient history still showed only a placeholder after 5 s.")},
    {"closed-shadow", 1,
     failing("The patient history is drawn where the scan cannot read it (inside a frame or a part of the page "
             "with a hidden tree of its own).")},
    {"redirect-loop", 1,
     failing("Tarvel's page sent the browser round in circles (one address leading to another and back), so it "
             "never showed the patient.")
         .with([](Outcome &o) { o.ordinary = 1; })},
    // Three pages in a row that are not the patients' and ask for no password: the scan pauses at the first.
    // Tarvel still does so after Resume: the scan gets past those rows, failed, and on to the others.
    {"elsewhere", 3,
     failing("Tarvel showed another page than the patient's: {tarvel}#tab_tabHistory").with([](Outcome &o) {
         o.pause = "Tarvel showed another page than the patients' for three patients in a row";
         o.step = Step::Resume;
     })},
    // Patients without notes: no match, not failed, listed apart.
    {"empty", 2, Outcome().with([](Outcome &o) {
         o.ordinary = 1;
         o.empty = true;
         o.listed = Listed::None;
     })},
    {"overlay", 1, kSignIn},
    {"overlay-frame", 1, kSignIn},
    // Tarvel asks for a user name and password: nothing is sent, the scan pauses and says so.
    {"basic-auth", 1, Outcome().with([](Outcome &o) {
         o.ordinary = 1;
         o.pause = "Tarvel asks for a user name and password";
         o.step = Step::SignInAndResume;
         o.stored = "{history}";
     })},
    {"busy-once", 1, kAsking},
    {"dialogs", 2, kAsking.with([](Outcome &o) {
         o.rowTip =
             "The patient page showed a message (\u201cWelcome back to Tarvel.\u201d); it was closed unread.\n"
             "The patient page asked \u201cMark the reminders as read?\u201d; the scan answered Cancel.\n"
             "The patient page asked \u201cReason for the visit?\u201d; the scan answered Cancel.";
     })},
    {"beforeunload", 3, kAsking},
    {"popup", 1, kAsking.with([](Outcome &o) {
         o.rowTip = "The patient page tried to open a window of its own; it was not opened.";
     })},
    {"download", 1, kAsking.with([](Outcome &o) {
         o.rowTip = "The patient page tried to save the file \u201cpatient-{id}.csv\u201d; it was not saved.";
     })},
    // Another patient's history shown first: a service worker answering from its cache (started by the user's
    // own Tarvel page, as the scan starts none), a copy the page keeps of the last patient's notes. Each patient's
    // own history is read, never the one shown first.
    {"service-worker", 2, Outcome().with([](Outcome &o) {
         o.step = Step::WorkersFirst;
         o.stored = "{history}";
     })},
    {"kept-copy", 2, Outcome().with([](Outcome &o) {
         o.settleMs = kSlowSettleMs;
         o.stored = "<h3>{name} ({id})</h3>{history}";
     })},
    // One patient's page asks for a password, or shows the sign-in form, while the others' do not: the scan
    // pauses; Resume meets the same page, and that row fails while the scan goes on.
    {"basic-auth-always", 1,
     failing("Tarvel asked for a user name and password for this patient's page.").with([](Outcome &o) {
         o.pause = "Tarvel asks for a user name and password";
         o.step = Step::Resume;
     })},
    {"signin", 1,
     failing("Tarvel showed its sign-in form on this patient's page, though not on other patients' pages.")
         .with([](Outcome &o) {
             o.pause = "Tarvel asked for a sign-in.";
             o.step = Step::Resume;
         })},
    {"svelte", 2, kLibrary},
    {"solid", 2, kLibrary},
    // The notes put into the history element as they come: stored as they are.
    {"preact", 2, kLibrary.with([](Outcome &o) { o.stored = "{history}"; })},
    {"jquery", 2, kLibrary},
    {"backbone", 2, kLibrary},
    // The term whole on the screen, split in the mark-up (a soft hyphen, a zero-width space, <wbr>, a tag inside
    // the word, full-width letters), in notes that otherwise do not mention it: every patient listed. Split over
    // two blocks, a reader sees "CO" and "HAT": nobody listed.
    {"split-term", 5, Outcome().with([](Outcome &o) {
         o.ordinary = 1;
         o.termOnlyInMarkup = true;
         o.listed = Listed::All;
     })},
    {"split-blocks", 1, Outcome().with([](Outcome &o) {
         o.ordinary = 1;
         o.termOnlyInMarkup = true;
         o.listed = Listed::None;
     })},
    // Nine notes over three pages, the term in note 8 only: read to the last page, by its "Next page" or by its
    // numbers, every page's notes stored in order. Where the only way on leaves the patient's pages, the row fails
    // and says so, never "no match".
    {"paged", 2, Outcome().with([](Outcome &o) {
         o.ordinary = 1;
         o.termOnlyInMarkup = true;
         o.listed = Listed::All;
         o.notes = 9;
     })},
    {"paged-numbers", 1, Outcome().with([](Outcome &o) {
         o.ordinary = 1;
         o.termOnlyInMarkup = true;
         o.listed = Listed::All;
         o.notes = 9;
     })},
    {"paged-far", 1, Outcome().with([](Outcome &o) {
         o.ordinary = 0;
         o.termOnlyInMarkup = true;
         o.listed = Listed::All;
         o.notes = 9;
     })},
    // "View all notes" on the patient's own pages: that page is the history.
    {"all-notes", 1, Outcome().with([](Outcome &o) {
         o.ordinary = 0;
         o.termOnlyInMarkup = true;
         o.listed = Listed::All;
         o.notes = 9;
     })},
    {"next-away", 1,
     failing("Part of the patient history may be behind a link that leaves the patient's pages (\u201cNext page: "
             "{tarvel}patients/archive/{id}?page=2\u201d); it was not followed.")
         .with([](Outcome &o) {
             o.ordinary = 0;
             o.termOnlyInMarkup = true;
         })},
    // More notes as the page, or the history's own box, is scrolled to its end, watched by an onscroll handler or
    // a listener of the box: every note read, the term in note 151 found.
    {"scroll-more", 2, Outcome().with([](Outcome &o) {
         o.ordinary = 0;
         o.listed = Listed::All;
         o.notes = 160;
     })},
    {"paged-away", 1,
     failing("The patient history goes on over 3 pages (\u201cPage 1 of 3\u201d), and the scan found no link to "
             "page 2 among the patient's own pages: part of it was not read.")
         .with([](Outcome &o) {
             o.ordinary = 1;
             o.termOnlyInMarkup = true;
         })},
    // Older notes behind a control told by what it does, not by English words: an icon labelled as showing older
    // notes, a disclosure in another language whose part lies in the history. Pressed, the whole history read.
    {"older-icon", 2, Outcome().with([](Outcome &o) {
         o.ordinary = 0;
         o.stored = kFirstPart + "{history}";
     })},
    {"older-foreign", 2, Outcome().with([](Outcome &o) { o.ordinary = 0; })},
    // A control whose doing cannot be told, or a history that says it shows part of its notes: never "no match".
    {"older-unknown", 1,
     failing("Part of the patient history may be behind a control the scan did not press (\u201cMehr\u201d): what "
             "it does could not be told.")
         .with([](Outcome &o) {
             o.ordinary = 1;
             o.termOnlyInMarkup = true;
         })},
    {"part-shown", 1,
     failing("The patient history says it shows only part of the notes (\u201cShowing 1 of 4 notes\u201d), and "
             "the scan found nothing it could press to show the rest.")
         .with([](Outcome &o) {
             o.ordinary = 1;
             o.termOnlyInMarkup = true;
         })},
    // 160 notes, 40 more each time the page itself reaches its end: scrolled as a person does, every note stored
    // in order, the term in note 151 found.
    {"infinite-page", 1, Outcome().with([](Outcome &o) {
         o.ordinary = 1;
         o.listed = Listed::All;
         o.notes = 160;
     })},
    {"frames", 6, {}}, // scanGoesOnBehindTheResults
};

bool mentionsTerm(const QString &html)
{
    return html.contains(QStringLiteral("cohat"), Qt::CaseInsensitive);
}

} // namespace

Q_DECLARE_METATYPE(Outcome)

class TestPageKinds final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void kinds_data();
    void kinds();
    void scanGoesOnBehindTheResults();

private:
    QString writeReport(const QString &name, const QStringList &ids);
    void loadReport(const QString &path);
    bool waitForEndOrPause();
    QString storedPage(const QString &id) const;
    QString history(const QString &id) const;
    QString filled(QString text, const QString &id) const;
    QStringList entries(const QString &id) const;
    QMetaObject::Connection clickIntoPages();
    void resume();
    void signInAndResume(const QString &patient);
    void startWorkers(const QStringList &patients);
    void stopWorkers();

    PracticeServer m_server;
    practice::PracticeData m_data{[] {
        practice::Options options;
        options.patients = kPatients;
        return options;
    }()};
    QHash<QString, QStringList> m_faulty; // kind: its patients, half of them with the term where there are two
    QStringList m_ordinary;               // patients without a fault, with and without the term in turn
    QTemporaryDir m_folder;
    std::shared_ptr<FakeDialogs> m_dialogs = std::make_shared<FakeDialogs>();
    bool m_credentialsGiven = false; // Tarvel's user name and password, given on the "Tarvel" page
    TestProgram m_program;
    TForm1 *m_window = nullptr;
};

void TestPageKinds::initTestCase()
{
    setUpApplication();
    QStringList matching, plain;
    for (const practice::Patient &p : m_data.patients())
        (mentionsTerm(QString::fromStdString(p.historyHtml)) ? matching : plain) << QString::fromStdString(p.id);
    QStringList arguments{"--patients", QString::number(kPatients), "--fill-delay", "20"};
    for (const Kind &kind : kKinds) {
        QStringList ids;
        const bool plainOnly = kind.expected.termOnlyInMarkup;
        for (int i = 0; i < kind.patients; ++i)
            ids << (i % 2 == 0 && !plainOnly && !matching.isEmpty() ? matching.takeFirst() : plain.takeFirst());
        m_faulty.insert(QLatin1String(kind.name), ids);
        arguments << "--fault" << QLatin1String(kind.name) + u':' + ids.join(u',');
    }
    for (int i = 0; i < 6; ++i)
        m_ordinary << (i % 2 == 0 ? matching.takeFirst() : plain.takeFirst());
    QVERIFY2(m_server.start(arguments), qPrintable(m_server.error()));
    m_window = m_program.openSignedIn(testWindowOptions(m_server.baseAddress(), kSettleMs), m_dialogs);
    QVERIFY2(m_window, "the window did not come up signed in");
}

void TestPageKinds::cleanupTestCase()
{
    m_window = nullptr;
    m_program.close();
}

void TestPageKinds::init()
{
    if (m_window->scan().isRunning())
        m_window->scan().stop();
    m_dialogs->errors.clear();
    m_dialogs->questions.clear();
    m_dialogs->credentialQuestions.clear();
    ctl<QTabWidget>(*m_window, "JvPageControl1")->setCurrentIndex(1);
}

QString TestPageKinds::writeReport(const QString &name, const QStringList &ids)
{
    QString csv = QStringLiteral("Client ID,First Name,Last Name,Patient ID,Patient Name\r\n");
    for (const QString &id : ids) {
        const practice::Patient *p = m_data.find(id.toStdString());
        csv += QStringLiteral("3001,%1,%2,%3,%4\r\n")
                   .arg(QString::fromStdString(practice::csvField(p->clientFirst)),
                        QString::fromStdString(practice::csvField(p->clientLast)), id,
                        QString::fromStdString(practice::csvField(p->name)));
    }
    return writeFreshReport(m_folder.filePath(name), csv);
}

void TestPageKinds::loadReport(const QString &path)
{
    m_dialogs->openAnswers.enqueue(path);
    QTest::mouseClick(ctl<QPushButton>(*m_window, "Button1"), Qt::LeftButton);
}

bool TestPageKinds::waitForEndOrPause()
{
    QElapsedTimer clock;
    clock.start();
    while (m_window->scan().state() == ScanPass::State::Running) {
        if (clock.elapsed() > kScanTimeout)
            return false;
        QTest::qWait(50);
    }
    return true;
}

QString TestPageKinds::history(const QString &id) const
{
    return QString::fromStdString(m_data.find(id.toStdString())->historyHtml);
}

// The table's texts with what only the run knows put in.
QString TestPageKinds::filled(QString text, const QString &id) const
{
    return text.replace(QStringLiteral("{id}"), id)
        .replace(QStringLiteral("{name}"), QString::fromStdString(m_data.find(id.toStdString())->name))
        .replace(QStringLiteral("{tarvel}"), m_server.baseAddress())
        .replace(QStringLiteral("{history}"), history(id));
}

// The mark-up of each entry of the patient's notes, as the stand-in writes them.
QStringList TestPageKinds::entries(const QString &id) const
{
    static const QRegularExpression entry(QStringLiteral("<div class=\"entry\">(.*?)</div>"));
    QStringList found;
    for (const QRegularExpressionMatch &m : entry.globalMatch(history(id)))
        found << m.captured(1);
    return found;
}

QString TestPageKinds::storedPage(const QString &id) const
{
    QFile file(m_folder.filePath(id + ".html"));
    return file.open(QIODevice::ReadOnly) ? TextCodec::decodeByBom(file.readAll()).text : QStringLiteral("<none>");
}

void TestPageKinds::kinds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("several");
    QTest::addColumn<Outcome>("expected");
    for (const Kind &kind : kKinds) {
        if (QLatin1String(kind.name) == QLatin1String("frames"))
            continue; // scanGoesOnBehindTheResults
        for (const bool several : {false, true})
            QTest::addRow("%s, %s", kind.name, several ? "several at once" : "one at a time")
                << QString::fromLatin1(kind.name) << several << kind.expected;
    }
}

void TestPageKinds::kinds()
{
    QFETCH(QString, kind);
    QFETCH(bool, several);
    QFETCH(Outcome, expected);
    TForm1 &w = *m_window;
    auto *box = ctl<QCheckBox>(w, "CheckBox_Several_At_Once");
    box->setChecked(several);
    w.scan().setSettleMs(expected.settleMs);
    const auto restore = qScopeGuard([&] {
        box->setChecked(true);
        w.scan().setSettleMs(kSettleMs);
    });
    auto *failedRows = ctl<QListWidget>(w, "List_Failed_Rows");
    auto *status = ctl<QLabel>(w, "Label_Scan_Status");
    const auto failures = [&] {
        QStringList texts;
        for (int i = 0; i < failedRows->count(); ++i)
            texts << failedRows->item(i)->text();
        return texts;
    };

    const QStringList faulty = m_faulty.value(kind);
    const QStringList ordinary = m_ordinary.mid(0, expected.ordinary);
    QStringList listedOwn;
    for (const QString &id : faulty)
        if (expected.listed == Listed::All || (expected.listed == Listed::WithTerm && mentionsTerm(history(id))))
            listedOwn << id;
    QStringList listed = listedOwn;
    for (const QString &id : ordinary)
        if (mentionsTerm(history(id)))
            listed << id;
    QStringList failed;
    if (expected.empty)
        failed << QStringLiteral("With an empty history (not failed, not retried):");
    for (int i = 0; i < faulty.size(); ++i) {
        const QString row = QStringLiteral("Row %1, patient %2").arg(i + 1).arg(faulty[i]);
        if (expected.empty)
            failed << row;
        else if (!expected.failed.isEmpty())
            failed << row + QStringLiteral(": ") + filled(expected.failed, faulty[i]);
    }
    const int failedCount = expected.failed.isEmpty() ? 0 : int(faulty.size());

    const QMetaObject::Connection clicking =
        expected.step == Step::ClickIntoPages ? clickIntoPages() : QMetaObject::Connection();
    const auto unclick = qScopeGuard([&] { disconnect(clicking); });
    const QStringList downloadsBefore = QDir(downloadsFolder()).entryList(QDir::Files);
    const auto noWorkers = qScopeGuard([&] {
        if (expected.step == Step::WorkersFirst)
            stopWorkers();
    });
    if (expected.step == Step::WorkersFirst) {
        startWorkers(faulty);
        if (QTest::currentTestFailed())
            return;
    }
    loadReport(writeReport(kind + ".csv", faulty + ordinary));
    QVERIFY(waitForEndOrPause());
    QVERIFY(m_dialogs->credentialQuestions.isEmpty()); // the scan never asks for a password itself
    // Once given, Tarvel's user name and password are kept by the browser for the session: no pause for them.
    const bool pauses =
        !expected.pause.isEmpty() && !(expected.step == Step::SignInAndResume && m_credentialsGiven);
    if (pauses) {
        // The kind's patients come first in its report: nothing listed or failed before the pause.
        QCOMPARE(w.scan().state(), ScanPass::State::Paused);
        QCOMPARE(w.Current_Record, 1);
        QVERIFY2(status->toolTip().startsWith("Paused at row 1: " + expected.pause),
                 qPrintable(status->toolTip()));
        QCOMPARE(failures(), QStringList());
        QCOMPARE(w.results().rowCount(), 0);
        if (expected.step == Step::Resume)
            resume();
        else if (expected.step == Step::SignInAndResume)
            signInAndResume(faulty[0]);
        if (QTest::currentTestFailed())
            return;
    }

    // A pause nobody acts on is where the scan stays; any other scan has run to its end.
    if (!pauses || expected.step != Step::None) {
        QCOMPARE(w.scan().state(), ScanPass::State::Idle);
        QCOMPARE(failures().join(u'\n'), failed.join(u'\n'));
        QCOMPARE(w.results().list().patientIds(), listed);
        QCOMPARE(ctl<QLabel>(w, "Label_Complete")->text(),
                 failedCount == 0 ? QStringLiteral("Complete")
                                  : QStringLiteral("Complete, %1 failed").arg(failedCount));
        QCOMPARE(ctl<QPushButton>(w, "Button_Retry")->isEnabled(), failedCount > 0);
        for (const QString &id : listedOwn) {
            const QString stored = storedPage(id);
            if (!expected.stored.isEmpty())
                QCOMPARE(stored, "<html><body>\r\n" + filled(expected.stored, id) + "\r\n</body></html>");
            QStringList inOrder = expected.entries ? entries(id) : QStringList();
            QVERIFY(!expected.entries || !inOrder.isEmpty());
            for (int note = 1; note <= expected.notes; ++note)
                inOrder << QStringLiteral("Note %1:").arg(note);
            qsizetype at = -1;
            for (const QString &piece : inOrder) {
                const qsizetype next = stored.indexOf(piece, at + 1);
                QVERIFY2(next > at && stored.count(piece) == inOrder.count(piece),
                         qPrintable(QStringLiteral("%1 in %2").arg(piece, stored.left(400))));
                at = next;
            }
        }
        // The grid has a row for each row of the report, the kind's first.
        const QAbstractItemModel *grid = ctl<QTableView>(w, "JvStringGrid1")->model();
        for (int i = 0; !expected.rowTip.isEmpty() && i < faulty.size(); ++i) {
            const QString tip = grid->index(i, 3).data(Qt::ToolTipRole).toString();
            QVERIFY2(tip.contains(filled(expected.rowTip, faulty[i])), qPrintable(tip));
        }
    }

    // Whatever a page asked of a person, nobody is waited for and nothing is opened, saved or deleted.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    for (QWidget *top : QApplication::topLevelWidgets())
        QVERIFY2(top->objectName() != QLatin1String("PopupWindow") || !top->isVisible(), "a pop-up stayed open");
    QCOMPARE(QDir(downloadsFolder()).entryList(QDir::Files), downloadsBefore);
    QNetworkAccessManager net;
    QNetworkReply *reply = net.get(QNetworkRequest(QUrl(m_server.baseAddress() + "patients/deleted")));
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kWebTimeout);
    QCOMPARE(reply->readAll(), QByteArray("0"));
    QVERIFY(m_dialogs->errors.isEmpty());
}

// Someone clicks into each page before it is left, in the empty corner of the page, away from its links.
QMetaObject::Connection TestPageKinds::clickIntoPages()
{
    TForm1 &w = *m_window;
    return connect(&w.scan(), &ScanPass::pageRequested, this, [&w](int, const QString &, int page) {
        const QByteArray name =
            page == 0 ? QByteArray("EdgeBrowser2") : QByteArray("EdgeBrowser2_") + QByteArray::number(page + 1);
        auto *view = ctl<BrowserView>(w, name.constData())->findChild<QWebEngineView *>();
        QTimer::singleShot(600, view, [view] {
            if (QWidget *input = view->focusProxy())
                QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(input->width() - 4, input->height() - 4));
        });
    });
}

void TestPageKinds::resume()
{
    QTest::mouseClick(ctl<QPushButton>(*m_window, "Button_Resume"), Qt::LeftButton);
    QVERIFY(waitForEndOrPause());
}

// Given where the pause says, on the "Tarvel" page in the box it asks with, the user name and password serve
// the scan too.
void TestPageKinds::signInAndResume(const QString &patient)
{
    auto *tarvel = ctl<BrowserView>(*m_window, "EdgeBrowser1");
    const QUrl home = tarvel->url();
    m_dialogs->credentialAnswers.enqueue({QStringLiteral("nurse"), QStringLiteral("records")});
    tarvel->Navigate(m_server.baseAddress() + QStringLiteral("patients/view/") + patient);
    QTRY_VERIFY_WITH_TIMEOUT(tarvel->title().contains(patient), kWebTimeout);
    m_credentialsGiven = true;
    QCOMPARE(m_dialogs->credentialQuestions,
             QStringList{"127.0.0.1 asks for a user name and password for \u201cTarvel records\u201d."});
    resume();
    tarvel->Navigate(home.toString());
}

// The user's own Tarvel page visits the patients, and their pages start their service workers; the second time,
// the workers answer, and keep the history they fetched.
void TestPageKinds::startWorkers(const QStringList &patients)
{
    auto *tarvel = ctl<BrowserView>(*m_window, "EdgeBrowser1");
    const QUrl home = tarvel->url();
    for (int round = 0; round < 2; ++round) {
        for (const QString &id : patients) {
            tarvel->Navigate(m_server.baseAddress() + QStringLiteral("patients/view/") + id);
            QTRY_COMPARE_WITH_TIMEOUT(
                evaluate(tarvel, QStringLiteral("document.documentElement.dataset.worker === 'ready' && "
                                                "!!navigator.serviceWorker.controller && "
                                                "document.getElementById('patientHistory').textContent !== ''")),
                QStringLiteral("true"), kWebTimeout);
        }
    }
    tarvel->Navigate(home.toString());
    QTRY_VERIFY_WITH_TIMEOUT(pageLoaded(tarvel), kWebTimeout);
}

// The workers and their caches gone again, so that no other kind's page meets them.
void TestPageKinds::stopWorkers()
{
    auto *tarvel = ctl<BrowserView>(*m_window, "EdgeBrowser1");
    evaluate(tarvel,
             QStringLiteral("window.__gone = false; Promise.all([navigator.serviceWorker.getRegistrations()"
                            ".then(function (rs) { return Promise.all(rs.map(function (r) { return "
                            "r.unregister(); })); }), caches.keys().then(function (ks) { return "
                            "Promise.all(ks.map(function (k) { return caches.delete(k); })); })])"
                            ".then(function () { window.__gone = true; }); true"));
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(tarvel, QStringLiteral("window.__gone")), QStringLiteral("true"),
                              kWebTimeout);
}

void TestPageKinds::scanGoesOnBehindTheResults()
{
    // Pages drawn with animation frames, several at once. The user turns to the results while the scan runs: every
    // scan view keeps drawing, and every page is captured whole.
    TForm1 &w = *m_window;
    const QStringList frames = m_faulty.value(QStringLiteral("frames"));
    QStringList matching;
    for (const QString &id : frames)
        if (history(id).contains(QStringLiteral("cohat"), Qt::CaseInsensitive))
            matching << id;
    auto *pages = ctl<QTabWidget>(w, "JvPageControl1");
    loadReport(writeReport("frames.csv", frames));
    QTRY_VERIFY_WITH_TIMEOUT(w.Current_Record == 2, kScanTimeout);
    pages->setCurrentIndex(2); // the Results page in front
    QVERIFY(waitForEndOrPause());
    QStringList failed;
    for (int i = 0; i < ctl<QListWidget>(w, "List_Failed_Rows")->count(); ++i)
        failed << ctl<QListWidget>(w, "List_Failed_Rows")->item(i)->text();
    // What the last page of each view counted: its frames, and every visibility state it went through.
    QString seen;
    for (const char *name : {"EdgeBrowser2", "EdgeBrowser2_2", "EdgeBrowser2_3", "EdgeBrowser2_4"})
        seen += evaluate(ctl<BrowserView>(w, name),
                         QStringLiteral("JSON.stringify([window.__frames, window.__states])"));
    qInfo() << "failed:" << failed << "the last page saw:" << seen;
    QCOMPARE(w.results().list().patientIds(), matching);
    for (const QString &id : matching)
        QCOMPARE(storedPage(id), "<html><body>\r\n" + history(id) + "\r\n</body></html>");
    QCOMPARE(ctl<QListWidget>(w, "List_Failed_Rows")->count(), 0);
    QVERIFY(ctl<QTabWidget>(w, "JvPageControl1")->currentIndex() == 2);
    QVERIFY2(!seen.contains(QStringLiteral("hidden")), qPrintable(seen));
}

TARVEL_GUI_TEST_MAIN(TestPageKinds)
#include "tst_pagekinds.moc"
