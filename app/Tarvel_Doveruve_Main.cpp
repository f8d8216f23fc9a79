#include "Tarvel_Doveruve_Main.h"
#include "FileIO.h"

#include "BrowserProfiles.h"
#include "BrowserView.h"
#include "KnownFolders.h"
#include "ReportTable.h"
#include "ScanDriver.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QUrl>
#include <QVBoxLayout>

namespace {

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

TForm1::~TForm1()
{
    // Closed some other way than through the window's own close: keep the placement all the same.
    if (m_placementRestored && !m_placementSaved)
        savePlacement();
}

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_placementRestored) {
        m_placementRestored = true;
        guarded([this] { restorePlacement(); });
    }
}

void TForm1::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted() && m_placementRestored && !m_placementSaved) {
        const QString error = savePlacement();
        if (!error.isEmpty())
            reportError(error);
    }
}

void TForm1::closeForSessionEnd()
{
    m_sessionEnding = true;
    close();
}

void TForm1::restorePlacement()
{
    const StoredPlacement stored = m_placement.read(screen()->virtualSize());
    if (stored.formVersion.value_or(0) < 0)
        return;
    if (stored.normalRect) {
        QList<QRect> screens;
        for (const QScreen *s : QGuiApplication::screens())
            screens << s->availableGeometry();
        setGeometry(restoredRect(*stored.normalRect, screens, minimumSizeHint().expandedTo(minimumSize())));
    }
    // A window left minimised opens normal: nobody expects a program to start out of sight.
    if (stored.showCmd == WindowPlacement::Maximised)
        setWindowState(windowState() | Qt::WindowMaximized);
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
    return m_placement.write(placement, screen()->virtualSize());
}

void TForm1::showScanProgress(const ScanProgress &progress)
{
    JvGradientProgressBar1->setMaximum(progress.maximum);
    JvGradientProgressBar1->setValue(progress.position);
    if (!m_scan->isRunning())
        return;
    QString text = tr("Row %1 of %2").arg(progress.rowsDone).arg(progress.rowsTotal);
    text += progress.matches == 1 ? tr(" \u00b7 1 match") : tr(" \u00b7 %1 matches").arg(progress.matches);
    text += tr(" \u00b7 %1 failed").arg(progress.failures);
    if (progress.msLeft >= 0) {
        const qint64 minutes = (progress.msLeft + 59999) / 60000;
        text += minutes > 1 ? tr(" · about %1 min left").arg(minutes) : tr(" · about a minute left");
    }
    setScanStatus(text);
}

void TForm1::setScanStatus(const QString &text, bool alert)
{
    Label_Scan_Status->setStyleSheet(alert ? QStringLiteral("color: #a00000; font-weight: bold;") : QString());
    Label_Scan_Status->setText(m_reportNote.isEmpty() ? text : text + u'\n' + m_reportNote);
}

void TForm1::showFailedRow(const FailedRow &failure)
{
    List_Failed_Rows->addItem(
        tr("Row %1, patient %2: %3").arg(failure.row).arg(failure.patientId, failure.message));
    List_Failed_Rows->scrollToBottom();
}

void TForm1::showSignInNeeded(int row)
{
    setScanStatus(tr("Paused at row %1: Tarvel asked for a sign-in. Sign in again on the \"Tarvel\" page, then "
                     "press Resume.")
                      .arg(row),
                  true);
    Button_Resume->setEnabled(true);
}

void TForm1::showTarvelUnreachable(int row, const QString &reason)
{
    setScanStatus(tr("Paused at row %1: Tarvel cannot be reached: %2. Check the connection, then press Resume.")
                      .arg(row)
                      .arg(reason),
                  true);
    Button_Resume->setEnabled(true);
}

void TForm1::showFailedRows()
{
    List_Failed_Rows->clear();
    for (const FailedRow &failure : m_scan->failures())
        showFailedRow(failure);
}

void TForm1::showScanFinished(bool completed, int failures)
{
    JvThreadTimer1->stop();
    Button_Stop->setEnabled(false);
    Button_Resume->setEnabled(false);
    Button_Retry->setEnabled(failures > 0);
    if (completed) {
        Label_Complete->setText(failures > 0 ? tr("Complete, %1 failed").arg(failures) : tr("Complete"));
        Label_Complete->adjustSize();
        Label_Complete->show();
        setScanStatus(failures == 0   ? tr("Scan complete.")
                      : failures == 1 ? tr("Scan complete; 1 row failed, listed on the right.")
                                      : tr("Scan complete; %1 rows failed, listed on the right.").arg(failures));
    } else {
        setScanStatus(tr("Scan stopped at row %1; the results found so far are kept.").arg(Current_Record));
    }
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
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
        default: break;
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
    Action_HomeExecute();
    loadHelpTexts();
    ExportDocument::loadTemplate(*RichEdit_Export->document(), readResource("Document"));
}

void TForm1::loadHelpTexts()
{
    const std::pair<QTextEdit *, const char *> helps[] = {
        {RichEdit1, "Page_1_Help"}, {RichEdit2, "Page_2_Help"}, {RichEdit3, "Page_3_Help"}};
    for (const auto &[box, name] : helps)
        box->setHtml(readResource(name));
}

void TForm1::Action_HomeExecute()
{
    JvPageControl1->setCurrentIndex(0);
    EdgeBrowser1->Navigate(m_options.baseAddress + QLatin1String(kReportPagePath));
    // A running scan keeps its view: another page must never be captured as a patient's.
    if (!m_scan->isRunning())
        EdgeBrowser2->Navigate(m_options.baseAddress);
    EdgeBrowser3->Navigate(m_options.baseAddress);
    JvOpenDialog1.initialFolder = downloadsFolder();
}

void TForm1::ActionLoadReportExecute()
{
    const QString path = chooseFileToOpen(JvOpenDialog1);
    if (path.isEmpty())
        return;
    auto table = std::make_shared<const ReportTable>(ReportTable::load(path));
    if (!table->looksLikeReport() && !confirmOddReport(*table))
        return;
    m_report->setTable(table);
    m_reportNote = table->unclosedQuoteLine() == 0
                       ? QString()
                       : tr("Line %1 of the report opens a quoted field that is never closed: it runs to the "
                            "end of the file.")
                             .arg(table->unclosedQuoteLine());
    if (table->rowCount() <= 1) {
        setScanStatus(tr("The report has no rows"));
        return;
    }
    Label_Complete->hide();
    JvGradientProgressBar1->setValue(0);
    JvGradientProgressBar1->setMaximum(table->rowCount());
    Current_Record = 1;
    JvCheckTreeView1->clear();
    List_Failed_Rows->clear();
    Button_Stop->setEnabled(true);
    Button_Retry->setEnabled(false);
    m_scan->start(std::move(table));
}

bool TForm1::confirmOddReport(const ReportTable &table)
{
    const QString what =
        table.holdsBinaryData()
            ? tr("This file does not look like a dispensing report: it holds binary data.")
            : tr("This file does not look like a dispensing report: it has %1 columns.").arg(table.columnCount());
    return m_dialogs->ask(this, what + tr(" Load it anyway?"), {tr("Load it anyway"), tr("Cancel")}) == 0;
}

void TForm1::Action_Open_ListExecute()
{
    const QString path = chooseFileToOpen(JvOpenDialog2);
    if (path.isEmpty())
        return;
    FileIO::finishInterruptedWrite(path); // a save killed half way becomes whole before it is read
    const QByteArray bytes = FileIO::read(path);
    JvCheckTreeView1->clear();
    const ListFile::Reading reading = ListFile::parse(bytes);
    m_listFormat = reading.format;
    if (!reading.error.isEmpty()) {
        setResultNodes(reading.nodes); // what was read stays, name nodes with their boxes
        throw TarvelError(reading.error);
    }
    ListNodes nodes = reading.nodes;
    for (ListNode &node : nodes)
        node.checkable = node.level != 1; // names have no tick of their own
    setResultNodes(nodes);

    Memo_Checkboxes->clear();
    const QString checks = TextCodec::decodeByBom(FileIO::read(path + QStringLiteral(".check"))).text;
    if (checks.isEmpty())
        return;
    const QStringList lines = TextCodec::splitLines(checks);
    Memo_Checkboxes->setPlainText(lines.join(u'\n'));
    QList<QTreeWidgetItem *> byIndex;
    for (QTreeWidgetItemIterator it(JvCheckTreeView1); *it; ++it)
        byIndex << *it;
    for (const QString &line : lines) {
        const std::optional<qint32> index = ListFile::parseInteger(line);
        if (!index)
            throw TarvelError(ListFile::notAnIntegerMessage(line));
        if (*index < 0 || *index >= byIndex.size())
            throw TarvelError(QStringLiteral("Invalid index"));
        byIndex[*index]->setCheckState(0, Qt::Checked);
    }
}

void TForm1::Action_Save_ListExecute()
{
    const QString path = chooseFileToSave(JvOpenDialog2);
    if (path.isEmpty())
        return;
    const ListNodes nodes = resultNodes();
    Memo_Checkboxes->setPlainText(QString::fromLatin1(ListFile::serializeChecks(nodes)).trimmed());
    ListFile::save(path, nodes, m_listFormat);
}

ListNodes TForm1::resultNodes() const
{
    ListNodes nodes;
    for (QTreeWidgetItemIterator it(JvCheckTreeView1); *it; ++it) {
        const QTreeWidgetItem *item = *it;
        int level = 0;
        for (const QTreeWidgetItem *up = item->parent(); up; up = up->parent())
            ++level;
        const bool checkable = !item->data(0, Qt::CheckStateRole).isNull();
        nodes.push_back({item->text(0), level, checkable, checkable && item->checkState(0) == Qt::Checked});
    }
    return nodes;
}

void TForm1::setResultNodes(const ListNodes &nodes)
{
    JvCheckTreeView1->clear();
    std::vector<QTreeWidgetItem *> path; // the last item added at each level
    for (const ListNode &node : nodes) {
        path.resize(static_cast<std::size_t>(node.level));
        auto *item = path.empty() ? new QTreeWidgetItem(JvCheckTreeView1) : new QTreeWidgetItem(path.back());
        item->setText(0, node.text);
        if (node.checkable) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, node.checked ? Qt::Checked : Qt::Unchecked);
        } else {
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
        }
        path.push_back(item);
    }
    JvCheckTreeView1->expandAll();
}

void TForm1::passCheckDown(QTreeWidgetItem *item)
{
    // A tick goes down one level, to the children that have a check box of their own.
    if (m_passingCheckDown || item->data(0, Qt::CheckStateRole).isNull())
        return;
    m_passingCheckDown = true;
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem *child = item->child(i);
        if (!child->data(0, Qt::CheckStateRole).isNull())
            child->setCheckState(0, item->checkState(0));
    }
    m_passingCheckDown = false;
}

void TForm1::Action_ExportExecute()
{
    // Each ticked patient with its own children: the last is the patient's name, the first the client's.
    std::vector<ExportRow> rows;
    for (int i = 0; i < JvCheckTreeView1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *patient = JvCheckTreeView1->topLevelItem(i);
        if (patient->data(0, Qt::CheckStateRole).isNull() || patient->checkState(0) != Qt::Checked)
            continue;
        const int children = patient->childCount();
        rows.push_back({patient->text(0), children > 0 ? patient->child(children - 1)->text(0) : QString(),
                        children > 0 ? patient->child(0)->text(0) : QString()});
    }
    ExportDocument::build(*RichEdit_Export->document(), Edit_Search_Term->text(), rows);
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
    QPrinter &printer = *m_printer;
    const int dpi = printer.resolution();
    const PrintLayout::PrinterMetrics metrics = PrintLayout::metrics(printer.pageLayout(), dpi);
    if (MarginUnits != PrintLayout::Unchanged) {
        m_pageRect = PrintLayout::pageRect(metrics, left, right, top, bottom, MarginUnits, m_pageRect);
        QCoreApplication::processEvents();
    }
    const QRect area = PrintLayout::layoutArea(metrics, m_pageRect);
    printer.setFullPage(false);
    printer.setPageMargins(PrintLayout::paperMarginsPt(metrics, area), QPageLayout::Point);
    std::unique_ptr<QTextDocument> document(RichEdit_Export->document()->clone());
    document->setDocumentMargin(0);
    document->setPageSize(QSizeF(area.width(), area.height()) * 96.0 / dpi);
    while (copies > 0) {
        printer.setDocName(QStringLiteral("MyApp: Copy %1").arg(copies));
        document->print(&printer);
        if (printer.printerState() == QPrinter::Error)
            throw TarvelError(tr("The printer reported an error while printing."));
        --copies;
        QCoreApplication::processEvents();
    }
    return true;
}

void TForm1::Action_Save_RTFExecute()
{
    const QString path = chooseFileToSave(Save_RTF_Dialog);
    if (!path.isEmpty())
        ExportDocument::save(*RichEdit_Export->document(), path);
    Panel_Export_Options->hide();
}

void TForm1::Timer1Timer()
{
    m_scan->settleDelayElapsed();
}

void TForm1::EdgeBrowser2ExecuteScript(BrowserView *Sender, long AResult, const QString &AResultObjectAsJson)
{
    Q_UNUSED(AResult);
    if (Sender != EdgeBrowser2 || !m_scan->takeAnswer(AResultObjectAsJson, m_answeringRequest))
        return;
    // An error here fails this row only; the scan goes on with the next one.
    try {
        m_pageBuffer.setCapturedPage(PageCapture::decodeAnswer(AResultObjectAsJson));
        const int found = m_pageBuffer.search(Edit_Search_Term->text());
        Label1->setText(QStringLiteral("Found: %1").arg(found));
        if (found > 0)
            addMatch(Current_Record);
        m_scan->captureProcessed(found > 0);
    } catch (const TarvelError &error) {
        m_scan->captureFailed(error.message());
    }
}

void TForm1::addMatch(int row)
{
    const ReportTable &table = *m_scan->table();
    const QString id = table.cell(ReportTable::kPatientId, row);
    // The page file first: a match is listed only once its page is stored beside the list.
    m_pageBuffer.save(id + QStringLiteral(".html"));
    for (int i = 0; i < JvCheckTreeView1->topLevelItemCount(); ++i) {
        if (JvCheckTreeView1->topLevelItem(i)->text(0) == id)
            return;
    }
    auto *patient = new QTreeWidgetItem(JvCheckTreeView1, {id});
    patient->setFlags(patient->flags() | Qt::ItemIsUserCheckable);
    patient->setCheckState(0, Qt::Unchecked);
    new QTreeWidgetItem(
        patient, {table.cell(ReportTable::kFirstName, row) + u' ' + table.cell(ReportTable::kLastName, row)});
    new QTreeWidgetItem(patient, {table.cell(ReportTable::kPatientName, row)});
    patient->setExpanded(true);
}

void TForm1::Button_StopClick()
{
    m_scan->stop();
}

void TForm1::Button_ResumeClick()
{
    Button_Resume->setEnabled(false);
    m_scan->resume();
}

void TForm1::Button_RetryClick()
{
    if (m_scan->isRunning() || m_scan->failures().empty())
        return;
    Label_Complete->hide();
    List_Failed_Rows->clear();
    Button_Stop->setEnabled(true);
    Button_Retry->setEnabled(false);
    m_scan->retryFailed();
}

void TForm1::JvCheckTreeView1Click()
{
    QTreeWidgetItem *item = JvCheckTreeView1->currentItem();
    if (!item || !item->isSelected())
        return; // nothing selected: nothing to show
    while (item->parent())
        item = item->parent();
    showStoredPage(item->text(0) + QStringLiteral(".html"), false);
}

void TForm1::RichEdit3DblClick()
{
    showStoredPage(QStringLiteral("6515.html"), true);
}

void TForm1::showStoredPage(const QString &fileName, bool alsoInScanView)
{
    m_pageBuffer.loadFile(fileName); // relative: the folder of the file chosen last
    const QString html = m_pageBuffer.lines().join(QStringLiteral("\r\n"));
    EdgeBrowser3->setHighlight(Edit_Search_Term->text());
    EdgeBrowser3->NavigateToString(html);
    // A running scan keeps its view to itself.
    if (alsoInScanView && !m_scan->isRunning())
        EdgeBrowser2->NavigateToString(html);
}

void TForm1::JvCaptionPanel_Help_ButtonClick(CaptionPanel *Sender, CaptionPanel::Button Button)
{
    if (Button == CaptionPanel::Button::Minimise)
        Sender->setFixedWidth(40);
    else if (Button == CaptionPanel::Button::Restore)
        Sender->setFixedWidth(300);
}

void TForm1::Panel1Click()
{
    // The panel click has no effect: there is no editor-options dialog worth offering to the user.
}
