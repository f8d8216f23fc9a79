#include "Tarvel_Doveruve_Main.h"

#include "FileIO.h"
#include "HelpSplitter.h"
#include "LayoutSettings.h"
#include "Printing.h"

#include "Application.h"
#include "BrowserProfiles.h"
#include "BrowserView.h"
#include "KnownFolders.h"
#include "ReportTable.h"
#include "ScanPass.h"
#include "ScanSession.h"
#include "ScanSettings.h"
#include "ScanStatus.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QAuthenticator>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// text as it fits in size when wrapped: whole, or cut after its last word that fits, with an ellipsis.
QString fittingText(const QString &text, const QFontMetrics &metrics, const QSize &size)
{
    const auto fits = [&](const QString &candidate) {
        return size.width() <= 0 ||
               metrics.boundingRect(QRect(0, 0, size.width(), 100000), Qt::TextWordWrap, candidate).height() <=
                   size.height();
    };
    if (fits(text))
        return text;
    QString cut = text;
    while (!cut.isEmpty()) {
        const qsizetype space = cut.lastIndexOf(QRegularExpression(QStringLiteral("\\s")));
        cut = space > 0 ? cut.left(space) : QString();
        if (fits(cut + QChar(0x2026)))
            return cut + QChar(0x2026);
    }
    return QString(QChar(0x2026));
}

const char *const kReportPagePath = "administration/reports/viewKpiReport/?kpi_analysis_id=9";

// A text built into the program (help documents, the export template).
QString readResource(const char *name)
{
    QFile resource(QStringLiteral(":/") + QLatin1String(name));
    if (!resource.open(QIODevice::ReadOnly))
        throw TarvelError(QStringLiteral("Resource %1 not found").arg(QLatin1String(name)));
    return QString::fromUtf8(resource.readAll());
}

} // namespace

ScanPass &TForm1::scan() const
{
    return m_session->pass();
}

TForm1::~TForm1()
{
    // Closed some other way than through the window's own close: keep the placement all the same.
    if (m_placementRestored && !m_placementSaved)
        savePlacement();
    // The controller's countdown runs on the session's clock: it goes first, whatever the scan is doing.
    delete m_scan;
    m_scan = nullptr;
}

void TForm1::setVisible(bool visible)
{
    // The stored placement goes with the window's first showing, before it is mapped: a window manager
    // takes a maximised state from the window's first appearance, not from a request right after it.
    if (visible && !m_placementRestored) {
        m_placementRestored = true;
        guarded([this] { restorePlacement(); });
    }
    QMainWindow::setVisible(visible);
}

void TForm1::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // A window manager (openbox, for one) maps a window that asks to start maximised as a normal one
    // first: the first such change after the restore is undone once.
    if (event->type() == QEvent::WindowStateChange && m_keepMaximised && !isMaximized() && !isMinimized()) {
        m_keepMaximised = false;
        QTimer::singleShot(0, this, [this] { setWindowState(windowState() | Qt::WindowMaximized); });
    }
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // A scan may have run for most of an hour: closing it asks first, unless the session itself ends.
    if (m_session->isRunning() && !m_sessionEnding) {
        const QString question =
            m_scan->stateForQuestion() +
            (m_session->journalPath().isEmpty()
                 ? tr(" Stop it and close? Matches not saved as a list are lost.")
                 : tr(" Stop it and close? It can be resumed the next time this report is opened."));
        if (m_dialogs->ask(this, question, {tr("Stop and close"), tr("Cancel")}) != 0) {
            event->ignore();
            return;
        }
    }
    scan().stop();
    // Ticks that neither the list file nor a journal keeps are not dropped without a word.
    if (!keepListChanges()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    if (event->isAccepted() && m_placementRestored && !m_placementSaved) {
        const QString error = savePlacement();
        if (!error.isEmpty())
            reportError(error);
    }
}

void TForm1::closeForSessionEnd()
{
    sessionEnding();
    close();
}

void TForm1::sessionEnding()
{
    m_sessionEnding = true;
    scan().stop();
    // Nobody is there to ask: ticks that only the list's own file would keep are written there.
    const ResultList &list = m_results->list();
    if (!list.changedSinceSaved() || list.filePath().isEmpty())
        return;
    try {
        ListFile::save(list.filePath(), list, m_listFormat);
        m_results->setSaved(list.filePath());
    } catch (const TarvelError &error) {
        qWarning("%s", qPrintable(error.message()));
    }
}

FirstPlacement TForm1::firstPlacementHere() const
{
    // The screen the pointer is on: where the user looks as the program starts.
    const QScreen *here = QGuiApplication::screenAt(QCursor::pos());
    return firstPlacement((here ? here : screen())->availableGeometry(),
                          minimumSizeHint().expandedTo(minimumSize()));
}

void TForm1::restorePlacement()
{
    for (const KeptSplitter &kept : m_splitters) {
        const QList<int> sizes =
            LayoutSettings::readSplitterSizes(m_placement.path(), kept.name, kept.splitter->count());
        if (sizes.isEmpty())
            continue;
        // A help keeps its width through every resize; the others take their sizes once the window has its own
        // (given before, they would be spread over the layout's own width).
        if (auto *help = qobject_cast<HelpSplitter *>(kept.splitter))
            help->setHelpWidth(sizes.constLast());
        else
            QTimer::singleShot(0, kept.splitter, [splitter = kept.splitter, sizes] { splitter->setSizes(sizes); });
    }
    const StoredPlacement stored = m_placement.read(screen()->virtualSize());
    if (stored.formVersion.value_or(0) < 0)
        return;
    bool maximised = stored.showCmd == WindowPlacement::Maximised;
    if (stored.normalRect) {
        QList<QRect> screens;
        for (const QScreen *s : QGuiApplication::screens())
            screens << s->availableGeometry();
        setGeometry(restoredRect(*stored.normalRect, screens, minimumSizeHint().expandedTo(minimumSize())));
    } else {
        // A first start: most of the screen, rather than the layout's small own size.
        const FirstPlacement first = firstPlacementHere();
        setGeometry(first.rect);
        maximised = maximised || first.maximised;
    }
    // A window left minimised opens normal: nobody expects a program to start out of sight.
    if (maximised) {
        setWindowState(windowState() | Qt::WindowMaximized);
        // See changeEvent; a manager that maps it maximised at once changes nothing, and later changes
        // are the user's.
        m_keepMaximised = true;
        QTimer::singleShot(2000, this, [this] { m_keepMaximised = false; });
    }
}

QString TForm1::savePlacement()
{
    m_placementSaved = true;
    WindowPlacement placement;
    placement.showCmd = isMinimized()   ? WindowPlacement::Minimised
                        : isMaximized() ? WindowPlacement::Maximised
                                        : WindowPlacement::Normal;
    placement.pixelsPerInch = qRound(screen()->logicalDotsPerInch());
    placement.normalRect = normalGeometry().isValid() ? normalGeometry() : geometry();
    const QString error = m_placement.write(placement, screen()->virtualSize());
    if (!error.isEmpty())
        return error;
    // Where the user dragged the borders between the panes, in a section of its own.
    try {
        for (const KeptSplitter &kept : m_splitters)
            if (kept.dragged)
                LayoutSettings::storeSplitterSizes(m_placement.path(), kept.name, kept.splitter->sizes());
    } catch (const TarvelError &e) {
        return e.message();
    }
    return {};
}

void TForm1::tellScreenReader(QObject *object, QAccessible::Event type)
{
    QAccessibleEvent event(object, type);
    if (m_options.screenReader)
        m_options.screenReader(&event);
    else
        QAccessible::updateAccessibility(&event);
}

void TForm1::drawScan(const ScanView &view)
{
    const ScanView drawn = std::exchange(m_drawnScan, view);
    Current_Record = view.row;
    // The row in hand marked in the grid and kept in view while the scan runs.
    const bool scanning = view.phase == ScanView::Phase::Running || view.phase == ScanView::Phase::Paused;
    if (view.row != drawn.row || view.phase != drawn.phase) {
        m_report->setRowInHand(scanning ? view.row : 0);
        if (scanning && view.row >= 1 && view.row <= m_report->rowCount())
            JvStringGrid1->scrollTo(JvStringGrid1->model()->index(view.row - 1, 0));
    }
    JvGradientProgressBar1->setMaximum(view.maximum);
    JvGradientProgressBar1->setValue(view.position);
    if (view.status != drawn.status || view.alert != drawn.alert)
        setScanStatus(view.status, view.alert);
    Button_Stop->setEnabled(view.canStop);
    Button_Resume->setEnabled(view.canResume);
    Button_Retry->setEnabled(view.canRetry);
    Edit_Search_Term->setReadOnly(view.settingsLocked); // the box shows what the scan searches for until it ends
    // The pace of a running scan stays as it is; a paused one takes a change when it goes on.
    CheckBox_Several_At_Once->setEnabled(view.phase != ScanView::Phase::Running);
    Button_Retry->setToolTip(
        view.retryGoesOn ? tr("Visit the rows that failed and go on with the rows the stopped scan did not "
                              "reach")
                         : tr("Visit only the rows that failed in the last scan"));
    Label_Complete->setText(view.complete);
    Label_Complete->adjustSize();
    Label_Complete->setVisible(!view.complete.isEmpty());
    // The box shows the term of the scan in hand (a resumed one's own), and cannot be changed while it runs.
    if (!view.term.isEmpty() && (view.settingsLocked || view.term != drawn.term))
        Edit_Search_Term->setText(view.term);
    if (view.phase != drawn.phase || view.listed != drawn.listed || view.lists != drawn.lists)
        showFailedRows(); // a scan begun, retried, gone on with or ended: its rows as the pass has them now
    // A pause for a sign-in leads to it; one for Tarvel counts down to its next try, which the user may bring on.
    Button_Sign_In->setVisible(view.waits == ScanView::Waits::SignIn);
    Button_Resume->setText(view.waits == ScanView::Waits::Tarvel && view.tryingAgainIn > 0
                               ? tr("&Try now (%1 s)").arg(view.tryingAgainIn)
                               : tr("&Resume"));
    Button_Resume->setAccessibleName(QString(Button_Resume->text()).remove(u'&'));
    if (view.phase != drawn.phase) {
        JvPageControl1->setTabText(1, view.phase == ScanView::Phase::Paused ? tr("Spreadsheet (paused)")
                                                                            : tr("Spreadsheet"));
        showTitle();
    }
}

void TForm1::setScanStatus(const QString &text, bool alert)
{
    const QString &full = text;
    Label_Scan_Status->setStyleSheet(alert ? QStringLiteral("color: #a00000;") : QString());
    // Screen readers hear the whole message, and the pointer shows it, even when the line is cut short.
    Label_Scan_Status->setToolTip(full);
    Label_Scan_Status->setAccessibleName(full);
    fitScanStatus();
    tellScreenReader(Label_Scan_Status, QAccessible::NameChanged);
    if (alert)
        tellScreenReader(Label_Scan_Status, QAccessible::Alert);
}

void TForm1::fitScanStatus()
{
    Label_Scan_Status->setText(fittingText(Label_Scan_Status->toolTip(), Label_Scan_Status->fontMetrics(),
                                           Label_Scan_Status->contentsRect().size()));
}

void TForm1::showFailedRow(const FailedRow &failure)
{
    const QString patient = failure.patientId.isEmpty() ? tr("(no identifier)") : failure.patientId;
    auto *item = new QListWidgetItem(tr("Row %1, patient %2: %3").arg(failure.row).arg(patient, failure.message),
                                     List_Failed_Rows);
    item->setData(Qt::UserRole, failure.row);
    item->setToolTip(tr("Row %1, patient %2: %3\n\nPress \u201cRetry failed rows\u201d to visit it again once the "
                        "reason is put right; double-click to find the row in the report.")
                         .arg(failure.row)
                         .arg(patient, failure.message));
    List_Failed_Rows->scrollToBottom();
}

void TForm1::askSiteCredentials(const QUrl &url, const QString &realm, QAuthenticator *authenticator)
{
    const QString site = url.host().isEmpty() ? url.toString() : url.host();
    const std::optional<Credentials> given = m_dialogs->askCredentials(
        this, realm.isEmpty() ? tr("%1 asks for a user name and password.").arg(site)
                              : tr("%1 asks for a user name and password for \u201c%2\u201d.").arg(site, realm));
    if (!given)
        return; // left empty: the request is cancelled
    authenticator->setUser(given->user);
    authenticator->setPassword(given->password);
}

void TForm1::scanGoesOn()
{
    m_wakefulness->keepAwake(tr("A scan of patient histories is running"));
}

void TForm1::scanWaits(const QString &notification)
{
    m_wakefulness->allowSleep();
    if (notification.isEmpty() || m_sessionEnding)
        return;
    QApplication::alert(this); // the taskbar entry flashes
    if (QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages()) {
        if (!m_tray) {
            m_tray = new QSystemTrayIcon(windowIcon(), this);
            m_tray->setToolTip(windowTitle());
        }
        m_tray->show();
        m_tray->showMessage(windowTitle(), notification);
    }
}

void TForm1::showJournalFailed(const QString &message, bool scanStopped)
{
    reportError(message + (message.endsWith(u'.') ? QString() : QStringLiteral(".")) +
                (scanStopped ? tr(" The scan has stopped: it cannot go on without its journal, which "
                                  "lets it be resumed.")
                             : tr(" Ticks changed from now on are kept in the list only, until the "
                                  "journal can be written again; save the list to keep them.")));
}

void TForm1::showFailedRows()
{
    List_Failed_Rows->clear();
    const std::vector<FailedRow> &failures = scan().failures();
    Label_Failed_Rows->setText(failures.empty() ? tr("Failed rows") : tr("Failed rows (%1)").arg(failures.size()));
    List_Failed_Rows->setAccessibleName(Label_Failed_Rows->text());
    for (const FailedRow &failure : failures)
        showFailedRow(failure);
    // Patients without notes are no failures: listed apart, and never retried.
    const std::vector<FailedRow> &empty = scan().emptyHistories();
    if (!empty.empty()) {
        auto *heading =
            new QListWidgetItem(tr("With an empty history (not failed, not retried):"), List_Failed_Rows);
        heading->setFlags(Qt::NoItemFlags);
        for (const FailedRow &row : empty) {
            auto *item =
                new QListWidgetItem(tr("Row %1, patient %2").arg(row.row).arg(row.patientId), List_Failed_Rows);
            item->setData(Qt::UserRole, row.row);
            item->setToolTip(tr("Row %1, patient %2: %3").arg(row.row).arg(row.patientId, row.message));
        }
    }
}

void TForm1::showListState()
{
    const ResultList &list = m_results->list();
    const std::vector<int> &patients = list.children(-1);
    const auto ticked =
        std::count_if(patients.cbegin(), patients.cend(), [&](int node) { return list.node(node).checked; });
    const QString name = QFileInfo(list.filePath()).fileName();
    showTitle();
    const QString count = tr("%1 of %2 ticked").arg(ticked).arg(patients.size());
    Label_List_State->setText(patients.empty()                               ? QString()
                              : !name.isEmpty() && !list.changedSinceSaved() ? tr("Saved: %1").arg(count)
                                                                             : count);
}

void TForm1::showTitle()
{
    // The list's name, marked while it has changes its file does not hold; a paused scan says so first.
    const ResultList &list = m_results->list();
    const QString name = QFileInfo(list.filePath()).fileName();
    QString title = name.isEmpty() ? QStringLiteral("Tarvel Doveruve")
                                   : QStringLiteral("%1[*] \u2014 Tarvel Doveruve").arg(name);
    if (m_drawnScan.phase == ScanView::Phase::Paused)
        title = tr("Paused \u2014 %1").arg(title);
    setWindowTitle(title);
    setWindowModified(!name.isEmpty() && list.changedSinceSaved());
}

void TForm1::List_Failed_RowsDblClick(QListWidgetItem *item)
{
    const int row = item->data(Qt::UserRole).toInt();
    if (row < 1 || row > m_report->rowCount())
        return;
    const QModelIndex cell = m_report->index(row - 1, 0);
    JvStringGrid1->setCurrentIndex(cell);
    JvStringGrid1->selectRow(row - 1);
    JvStringGrid1->scrollTo(cell);
    JvStringGrid1->setFocus();
}

void TForm1::Action_Open_KeyExecute()
{
    if (JvPageControl1->currentWidget() == TabSheet3_Results)
        Action_Open_List->trigger();
    else
        ActionLoadReport->trigger();
}

void TForm1::Action_Help_KeyExecute()
{
    CaptionPanel *help = JvPageControl1->currentIndex() == 0   ? JvCaptionPanel1
                         : JvPageControl1->currentIndex() == 1 ? JvCaptionPanel2
                                                               : JvCaptionPanel3;
    if (help->width() < px(100))
        JvCaptionPanel_Help_ButtonClick(help, CaptionPanel::Button::Restore);
    help->setFocus();
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Label_Scan_Status && event->type() == QEvent::Resize)
        fitScanStatus();
    if (watched == Label_Mentions && event->type() == QEvent::Resize)
        fitMentions();
    if (watched == Panel1 && event->type() == QEvent::MouseButtonRelease)
        guarded([this] { Panel1Click(); });
    else if (watched == RichEdit3->viewport() && event->type() == QEvent::MouseButtonDblClick)
        guarded([this] { RichEdit3DblClick(); });
    else if (watched == JvCheckTreeView1 && event->type() == QEvent::KeyRelease) {
        // Moving through the list with the keyboard shows each patient's page, as a click does.
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End: guarded([this] { JvCheckTreeView1Click(); }); break;
        default:
            // Typing a patient's number goes to that patient: shown too.
            if (JvCheckTreeView1->currentIndex().isValid() &&
                m_results->nodeOf(JvCheckTreeView1->currentIndex()) != m_shownNode)
                guarded([this] { JvCheckTreeView1Click(); });
            break;
        }
    } else if (watched == JvCheckTreeView1 && event->type() == QEvent::KeyPress) {
        // Enter has no other use in the list: it moves to the next mention, as F3 does.
        const auto *press = static_cast<QKeyEvent *>(event);
        const int key = press->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            guarded([this] { Action_Next_MentionExecute(); });
            return true;
        }
        // The arrows go from patient to patient, past the client's and the pet's lines.
        if ((key == Qt::Key_Up || key == Qt::Key_Down) && press->modifiers() == Qt::NoModifier) {
            QModelIndex patient = JvCheckTreeView1->currentIndex();
            while (patient.parent().isValid())
                patient = patient.parent();
            const int next = !patient.isValid() ? 0 : patient.row() + (key == Qt::Key_Down ? 1 : -1);
            if (next >= 0 && next < m_results->rowCount())
                JvCheckTreeView1->selectionModel()->setCurrentIndex(m_results->index(next, 0),
                                                                    QItemSelectionModel::ClearAndSelect);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

QString TForm1::chooseFileToOpen(const FileDialogSettings &settings)
{
    const QString path = m_dialogs->openFile(this, settings);
    if (!path.isEmpty())
        QDir::setCurrent(QFileInfo(path).absolutePath());
    return path;
}

QString TForm1::chooseFileToSave(const FileDialogSettings &settings)
{
    const QString path = m_dialogs->saveFile(this, settings);
    if (!path.isEmpty())
        QDir::setCurrent(QFileInfo(path).absolutePath());
    return path;
}

void TForm1::reportError(const QString &message) noexcept
{
    if (m_sessionEnding) {
        qWarning("%s", qPrintable(message));
        return;
    }
    try {
        m_dialogs->showError(this, message);
    } catch (...) {
        // Nothing sensible is left to do when even the error report fails; keep the window alive.
    }
}

void TForm1::showDownloadStarted(const QString &path)
{
    Label_Download->setText(tr("Downloading %1 to %2 ...")
                                .arg(QFileInfo(path).fileName().toHtmlEscaped(),
                                     QDir::toNativeSeparators(QFileInfo(path).absolutePath()).toHtmlEscaped()));
}

void TForm1::showDownloadFinished(const QString &path, bool ok, const QString &reason)
{
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm"));
    if (!ok) {
        Label_Download->setText(
            tr("Download of %1 failed at %2: %3")
                .arg(QFileInfo(path).fileName().toHtmlEscaped(), time, reason.toHtmlEscaped()));
        return;
    }
    const QString folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath()).toString();
    Label_Download->setText(
        tr("Report downloaded at %1: <a href=\"%2\">%3</a>")
            .arg(time, folder.toHtmlEscaped(), QDir::toNativeSeparators(path).toHtmlEscaped()));
}

// ---- Handlers ---------------------------------------------------------------------------------------------

void TForm1::FormCreate()
{
    // A program built for every practice asks its address at first start.
    if (m_options.baseAddress.isEmpty())
        askTarvelAddress();
    Action_HomeExecute();
    loadHelpTexts();
    ExportDocument::loadTemplate(*RichEdit_Export->document(), readResource("Document"));
}

void TForm1::loadHelpTexts()
{
    const std::pair<QTextEdit *, const char *> helps[] = {
        {RichEdit1, "Page_1_Help"}, {RichEdit2, "Page_2_Help"}, {RichEdit3, "Page_3_Help"}};
    for (const auto &[box, name] : helps) {
        box->setHtml(readResource(name));
        if (m_ui.factor() != 1.0)
            scalePictures(*box->document());
    }
}

void TForm1::scalePictures(QTextDocument &document) const
{
    // The pictures grow with the text around them (their twice-as-large copies keep them sharp).
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextImageFormat picture = fragment.charFormat().toImageFormat();
            if (!picture.isValid())
                continue;
            const QSize size = QImageReader(picture.name()).size(); // the picture as drawn for a 12-pixel font
            if (!size.isValid())
                continue;
            picture.setWidth(m_ui.factor() * size.width());
            picture.setHeight(m_ui.factor() * size.height());
            QTextCursor cursor(&document);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(picture);
        }
    }
}

void TForm1::Action_HomeExecute()
{
    JvPageControl1->setCurrentIndex(0);
    JvOpenDialog1.initialFolder = downloadsFolder();
    if (m_options.baseAddress.isEmpty()) {
        Label_Download->setText(noAddressYet());
        return;
    }
    EdgeBrowser1->Navigate(m_options.baseAddress + QLatin1String(kReportPagePath));
    // A running scan keeps its view: another page must never be captured as a patient's.
    if (!m_session->isRunning())
        EdgeBrowser2->Navigate(m_options.baseAddress);
    // Until a patient is chosen the results view says so: Tarvel's own sign-in there would take a password into
    // the wrong place.
    // (An address of its own, which a view not ready yet still carries out once it is.)
    if (m_shownNode < 0)
        EdgeBrowser3->Navigate(
            QStringLiteral("data:text/html;charset=utf-8,") +
            QString::fromLatin1(QUrl::toPercentEncoding(
                QStringLiteral(
                    "<html><body style=\"font-family:sans-serif;color:#555;margin:2em\"><p>%1</p></body></html>")
                    .arg(tr("Choose a patient to see the saved history.").toHtmlEscaped()))));
}

void TForm1::ActionLoadReportExecute()
{
    if (m_options.baseAddress.isEmpty())
        throw TarvelError(noAddressYet());
    const std::optional<QString> term = m_scan->termToScan(Edit_Search_Term->text());
    if (!term)
        return;
    // The scan of a new report empties the list in hand.
    if (!keepListChanges())
        return;
    const QString path = chooseFileToOpen(JvOpenDialog1);
    if (path.isEmpty())
        return;
    // The box shows the term of the scan that starts, or of the earlier one gone on with, from the snapshot.
    m_scan->loadReport(path, {*term, m_pageFormat, CheckBox_Several_At_Once->isChecked(), m_options.baseAddress,
                              configuredBaseAddress()});
}

void TForm1::Action_Open_ListExecute()
{
    if (m_session->isRunning() &&
        m_dialogs->ask(this, tr("A scan is running. Stop it and open a list in place of its results?"),
                       {tr("Stop and open"), tr("Cancel")}) != 0)
        return;
    if (!keepListChanges())
        return;
    const QString path = chooseFileToOpen(JvOpenDialog2);
    if (path.isEmpty())
        return;
    // The results become the list's: nothing of the scan is left to add to them or to retry here (its journal, if
    // it has one, still keeps it for its report).
    m_scan->forgetScan(QFileInfo(path).fileName());
    const ListFile::Opened opened = ListFile::openInto(path, *m_results);
    showListState();
    if (opened.format)
        m_listFormat = *opened.format;
    Memo_Checkboxes->setPlainText(opened.checkLines.join(u'\n'));
    if (!opened.error.isEmpty())
        throw TarvelError(opened.error);
}

void TForm1::Action_Save_ListExecute()
{
    const QString path = chooseFileToSave(listSaveDialog());
    if (!path.isEmpty())
        saveListAs(path);
}

FileDialogSettings TForm1::listSaveDialog() const
{
    // The same dialog settings as Open (one dialog, as users have always had it), titled for what it does.
    FileDialogSettings settings = JvOpenDialog2;
    settings.title = tr("Save list");
    // The list's own name, or one that says what it holds: the term and the day.
    const QString own = QFileInfo(m_results->list().filePath()).fileName();
    QString term = mentionTerm().trimmed();
    term.replace(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f]")), QStringLiteral("_"));
    settings.fileName = !own.isEmpty() ? own
                                       : (term.isEmpty() ? tr("list") : term) + u' ' +
                                             QDate::currentDate().toString(Qt::ISODate) + QStringLiteral(".dat");
    return settings;
}

bool TForm1::saveListAs(const QString &path)
{
    const std::optional<QString> pagesFolder = ListFile::saveAgreed(
        path, m_results->list(), m_listFormat, [this](const QString &question, const QString &agree) {
            return m_dialogs->ask(this, question, {agree, tr("Cancel")}) == 0;
        });
    if (!pagesFolder)
        return false;
    Memo_Checkboxes->setPlainText(
        QString::fromLatin1(ListFile::serializeChecks(m_results->list().nodes())).trimmed());
    // The list reads its pages beside it from now on; a scan still finding more writes them there too.
    m_results->setPagesFolder(*pagesFolder);
    m_results->setSaved(QFileInfo(path).absoluteFilePath());
    // Saved while its scan may still add to it: it stays the scan's list, later matches and ticks reach it.
    m_session->keepListAt(QFileInfo(path).absoluteFilePath(), m_listFormat);
    showListState();
    m_session->listSaved();
    return true;
}

bool TForm1::keepListChanges()
{
    // The journal of the list's scan keeps every tick of a list that has no file yet; a list with a file of its
    // own keeps them there only.
    const ResultList &list = m_results->list();
    if (m_sessionEnding || !list.changedSinceSaved() || (m_session->keepsTicks() && list.filePath().isEmpty()))
        return true;
    switch (
        m_dialogs->ask(this, tr("Save the changes to the list?"), {tr("Save"), tr("Don't save"), tr("Cancel")})) {
    case 0: break;
    case 1: return true;
    default: return false;
    }
    // Saved where it was opened from or saved to last; a list that has no file of its own yet asks for one.
    QString path = m_results->list().filePath();
    if (path.isEmpty())
        path = chooseFileToSave(listSaveDialog());
    if (path.isEmpty())
        return false;
    bool saved = false;
    guarded([&] { saved = saveListAs(path); });
    return saved;
}

void TForm1::Action_ExportExecute()
{
    m_exportRows = ExportDocument::rowsOf(m_results->list());
    // The term the list's patients were found with (the box may already hold the next scan's); the box's for a
    // list that does not know its term.
    ExportDocument::build(*RichEdit_Export->document(), mentionTerm(), m_exportRows);
    if (m_dialogs->print(this, m_printer.get())) {
        Panel_Export_Options->show();
        Panel_Export_Options->raise();
    }
}

void TForm1::Action_Print_RTFExecute()
{
    PrintWithMargins(1, 1, 1, 1, PrintLayout::Inches, 1);
    Panel_Export_Options->hide();
}

bool TForm1::PrintWithMargins(double left, double right, double top, double bottom, int MarginUnits,
                              std::int32_t copies)
{
    if (MarginUnits != PrintLayout::Unchanged)
        m_pageRect = PrintLayout::pageRect(PrintLayout::metrics(m_printer->pageLayout(), m_printer->resolution()),
                                           left, right, top, bottom, MarginUnits, m_pageRect);
    // The window stays responsive between the jobs of several copies.
    Printing::printCopies(*m_printer, *RichEdit_Export->document(), m_pageRect, copies,
                          [] { QCoreApplication::processEvents(); });
    return true;
}

void TForm1::Action_Save_RTFExecute()
{
    const QString path = chooseFileToSave(Save_RTF_Dialog);
    if (!path.isEmpty())
        ExportDocument::save(*RichEdit_Export->document(), m_exportRows, path);
    Panel_Export_Options->hide();
}

void TForm1::Button_StopClick()
{
    m_scan->stop();
}

void TForm1::Button_ResumeClick()
{
    m_scan->resumePaused();
}

void TForm1::Button_Sign_InClick()
{
    // Tarvel's own page, which sends a signed-out user to its sign-in.
    JvPageControl1->setCurrentIndex(0);
    EdgeBrowser1->Navigate(m_options.baseAddress);
    EdgeBrowser1->setFocus();
}

void TForm1::Button_RetryClick()
{
    m_scan->retry(CheckBox_Several_At_Once->isChecked());
}

void TForm1::JvCheckTreeView1Click()
{
    const QModelIndex current = JvCheckTreeView1->currentIndex();
    if (!current.isValid() || !JvCheckTreeView1->selectionModel()->isSelected(current))
        return; // nothing selected: nothing to show
    const int node = m_results->nodeOf(current);
    const QString page = m_results->list().pagePath(node);
    m_shownNode = node;
    if (page.isEmpty())
        throw TarvelError(tr("\"%1\" cannot name a page file.").arg(m_results->list().node(node).text));
    // The mentions line is the selected patient's even when its page cannot be shown (it then says why).
    showMentions(node);
    showStoredPage(page, false);
}

QString TForm1::noAddressYet()
{
    return tr("No Tarvel address yet: press \u201cAddress\u2026\u201d and type your practice's.");
}

QString TForm1::settingsPath() const
{
    const QString folder =
        m_options.settingsFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_options.settingsFolder;
    return QDir(folder).filePath(QLatin1String(PlacementFile::kFileName));
}

bool TForm1::askTarvelAddress()
{
    QString offered = m_options.baseAddress;
    QString question = tr("Your practice's Tarvel address (the address of Tarvel's own start page):");
    // Kept in the settings file it would be overridden at the next start all the same: said, and not kept.
    if (m_options.addressFromCommandLine)
        question = tr("The command line that starts Tarvel Doveruve (its menu entry) sets the Tarvel address "
                      "(--tarvel-address): a change made here lasts until the program is closed.\n\n") +
                   question;
    for (;;) {
        const std::optional<QString> typed = m_dialogs->askText(this, question, offered);
        if (!typed)
            return false;
        const TarvelAddress::Checked checked = TarvelAddress::check(*typed);
        if (!checked.error.isEmpty()) {
            reportError(checked.error);
            offered = *typed;
            continue;
        }
        try {
            if (!m_options.addressFromCommandLine)
                TarvelAddress::store(settingsPath(), checked.address);
        } catch (const TarvelError &error) {
            // A program folder only administrators may change: the address serves this run only.
            reportError(
                tr("The address is used until the program is closed, but it cannot be kept: %1\n\n%2")
                    .arg(error.message(), TarvelAddress::howToSetForGood(settingsPath(), checked.address)));
        }
        useTarvelAddress(checked.address);
        return true;
    }
}

void TForm1::useTarvelAddress(const QString &address)
{
    m_options.baseAddress = address;
    m_scan->useAddress(address);
}

void TForm1::CheckBox_Several_At_OnceClick()
{
    // Kept for the next start; a file that cannot be written keeps the choice for this run only.
    ScanSettings::storeSeveralAtOnce(m_placement.path(), CheckBox_Several_At_Once->isChecked());
    m_scan->setSeveralAtOnce(CheckBox_Several_At_Once->isChecked());
}

void TForm1::Button_AddressClick()
{
    if (m_session->isRunning())
        throw TarvelError(tr("Stop the scan before you change the Tarvel address."));
    if (askTarvelAddress())
        Action_HomeExecute();
}

QString TForm1::mentionTerm() const
{
    const QString term = m_results->list().term();
    return term.isEmpty() ? Edit_Search_Term->text() : term;
}

void TForm1::showMentions(int node)
{
    const QString term = mentionTerm();
    const Mentions::Found &found = m_mentions.of(m_results->list().pagePath(node), term);
    // The whole line for a screen reader; what fits of it on the screen (fitMentions).
    Label_Mentions->setAccessibleName(Mentions::summary(found, term));
    fitMentions();
    Label_Mentions->setToolTip(Mentions::description(found, term));
    Label_Mentions->setAccessibleDescription(Label_Mentions->toolTip());
    showMentionPlace(0, 0);
}

void TForm1::fitMentions()
{
    Label_Mentions->setText(Label_Mentions->fontMetrics().elidedText(
        Label_Mentions->accessibleName(), Qt::ElideRight, Label_Mentions->contentsRect().width()));
}

void TForm1::showMentionPlace(int current, int count)
{
    Label_Mention_Place->setText(count > 0 ? tr("%1 of %2").arg(current).arg(count) : QString());
    // A screen reader hears which mention is marked as the keys move it.
    Label_Mention_Place->setAccessibleName(count > 0 ? tr("Mention %1 of %2").arg(current).arg(count)
                                                     : tr("No mention marked"));
    tellScreenReader(Label_Mention_Place, QAccessible::NameChanged);
}

void TForm1::Action_Next_MentionExecute()
{
    EdgeBrowser3->findNext(false);
}

void TForm1::Action_Previous_MentionExecute()
{
    EdgeBrowser3->findNext(true);
}

void TForm1::RichEdit3DblClick()
{
    // The sample page the help text promises, from the folder chosen last, as users have always had it.
    showStoredPage(QDir::current().filePath(QStringLiteral("6515.html")), true);
}

void TForm1::showStoredPage(const QString &path, bool alsoInScanView)
{
    m_viewerPage.loadFile(path);
    // The page file read last sets how later scans write theirs.
    m_pageFormat = {m_viewerPage.format(), static_cast<int>(m_viewerPage.lineBreak())};
    const QString html = m_viewerPage.lines().join(QStringLiteral("\r\n"));
    EdgeBrowser3->setHighlight(mentionTerm());
    EdgeBrowser3->NavigateToString(html);
    // A running scan keeps its views to itself.
    if (alsoInScanView && !m_session->isRunning()) {
        m_scanViewStack->setCurrentWidget(EdgeBrowser2);
        EdgeBrowser2->NavigateToString(html);
    }
}

void TForm1::JvCaptionPanel_Help_ButtonClick(CaptionPanel *Sender, CaptionPanel::Button Button)
{
    if (Button == CaptionPanel::Button::Minimise)
        setHelpWidth(Sender, px(40));
    else if (Button == CaptionPanel::Button::Restore)
        setHelpWidth(Sender, px(300));
}

void TForm1::setHelpWidth(CaptionPanel *help, int width)
{
    if (auto *splitter = qobject_cast<HelpSplitter *>(help->parentWidget()))
        splitter->setHelpWidth(width);
}

void TForm1::Panel1Click()
{
    // The panel click has no effect: there is no editor-options dialog worth offering to the user.
}
