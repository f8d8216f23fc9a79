// The pace record of the copies on one computer as a small file beside the browser profile they share, read and
// written under a lock of its own, replaced whole (a copy reading never meets half a record). Its times are the
// wall clock's, as each copy's scan clock is its own.
#pragma once

#include "PaceRecord.h"

#include <QString>

#include <utility>

class FilePaceRecord final : public PaceRecord {
public:
    explicit FilePaceRecord(QString path) : m_path(std::move(path)) {}
    qint64 takeTurn(qint64 gapMs) override;
    void noteRequest() override;
    void waitFor(qint64 ms) override;
    void learnGap(qint64 gapMs) override;

    // A learned gap is kept this long: Tarvel's limits may change, and a copy that stopped teaches no more.
    static constexpr qint64 kLearnedGapKeptMs = 60 * 60 * 1000;

private:
    struct Record {
        qint64 lastRequest = 0;
        qint64 notBefore = 0;
        qint64 learnedGap = 0;
        qint64 learnedAt = 0;
    };
    // Runs change on the record under the lock, writing it back when change says so; false when the lock could
    // not be had in time.
    template <typename Change> bool withRecord(Change change);

    QString m_path;
};
