// One scan of a report: the report table, the term searched for, the folder page files go to and their
// format, all fixed when the scan starts, with the driver that visits the patients. It takes the scan
// view's answers and runs each through decode, search, page file and result list, so what the user does
// in the window meanwhile (another folder in a dialog, another term in the box, a page viewed) changes
// nothing in the scan.
#pragma once

#include "PageCapture.h"
#include "ScanDriver.h"

#include <QObject>
#include <QString>

#include <memory>

class ResultModel;

class ScanSession final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScanSession)
public:
    ScanSession(QTimer &settleTimer, const QString &baseAddress, ResultModel &results, QObject *parent = nullptr);

    // Ends the scan in hand and forgets it (its failed rows too), then scans table: the result list is
    // emptied and will hold this scan's matches, with their pages in outputFolder (an absolute path).
    void start(std::shared_ptr<const ReportTable> table, const QString &term, const QString &outputFolder,
               const PageFormat &pageFormat);
    // Ends the scan in hand and forgets it, for a report that starts no scan.
    void reset(std::shared_ptr<const ReportTable> table);

    std::shared_ptr<const ReportTable> table() const { return m_table; }
    ScanDriver &driver() { return m_driver; }
    const ScanDriver &driver() const { return m_driver; }
    bool isRunning() const { return m_driver.isRunning(); }
    const QString &term() const { return m_term; }
    const QString &outputFolder() const { return m_outputFolder; }

    // An answer of the scan view's: a look at the page or a capture; a capture of the row in hand is decoded,
    // searched, and on a match stored as the patient's page file and listed.
    void takeAnswer(const QString &answerJson, quint64 request);

signals:
    // The capture of a row was searched: 1 when the term was found, else 0.
    void searched(int found);

private:
    void addMatch(int row);

    ScanDriver m_driver;
    ResultModel &m_results;
    std::shared_ptr<const ReportTable> m_table;
    QString m_term;
    QString m_outputFolder;
    PageBuffer m_buffer;
};
