/*
 * Runs one scan of a report. start fixes the table, term, absolute output folder and page format,
 * empties the page buffer and the result list, then hands the table to the driver. Each answer the
 * driver accepts is decoded into the buffer and searched for the term. On a match the page is
 * saved and listed before the driver is told the outcome.
 */
#include "ScanSession.h"

#include "ResultModel.h"
#include "TarvelError.h"

#include <QDir>

ScanSession::ScanSession(QTimer &settleTimer, const QString &baseAddress, ResultModel &results, QObject *parent)
    : QObject(parent), m_driver(settleTimer, baseAddress, this), m_results(results)
{
}

void ScanSession::reset(std::shared_ptr<const ReportTable> table)
{
    m_table = table;
    m_driver.forget(std::move(table));
}

void ScanSession::start(std::shared_ptr<const ReportTable> table, const QString &term, const QString &outputFolder,
                        const PageFormat &pageFormat)
{
    // The scan in hand ends first, before its table, term and folder are replaced.
    m_driver.stop();
    m_table = std::move(table);
    m_term = term;
    // Made absolute once here, so a later change of working directory does not move where page
    // files go.
    m_outputFolder = QDir(outputFolder).absolutePath();
    m_buffer.clear();
    m_buffer.setFileFormat(pageFormat.text, static_cast<PageBuffer::LineBreak>(pageFormat.lineBreak));
    m_results.clear();
    m_results.setPagesFolder(m_outputFolder);
    m_results.setTerm(m_term);
    m_driver.start(m_table);
}

void ScanSession::takeAnswer(const QString &answerJson, quint64 request)
{
    if (!m_driver.takeAnswer(answerJson, request))
        return;
    // An error here fails this row only; the scan goes on with the next one.
    try {
        m_buffer.setCapturedPage(PageCapture::decodeAnswer(answerJson));
        const int found = m_buffer.search(m_term);
        emit searched(found);
        if (found > 0)
            addMatch(m_driver.currentRow());
        m_driver.captureProcessed(found > 0);
    } catch (const TarvelError &error) {
        m_driver.captureFailed(error.message());
    }
}

void ScanSession::addMatch(int row)
{
    const ReportTable &table = *m_table;
    const QString id = table.cell(ReportTable::kPatientId, row);
    // The page file first: a patient is listed only once its page is stored beside the list.
    m_buffer.save(QDir(m_outputFolder).filePath(id + QStringLiteral(".html")));
    m_results.addPatient(id,
                         table.cell(ReportTable::kFirstName, row) + u' ' + table.cell(ReportTable::kLastName, row),
                         table.cell(ReportTable::kPatientName, row));
}
