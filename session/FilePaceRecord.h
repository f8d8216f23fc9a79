// The pace record of the copies on one computer as a small file beside the browser profile they share, written
// under a lock of its own; the time in it is the wall clock's, as each copy's scan clock is its own.
#pragma once

#include "PaceRecord.h"

#include <QString>

#include <utility>

class FilePaceRecord final : public PaceRecord {
public:
    explicit FilePaceRecord(QString path) : m_path(std::move(path)) {}
    qint64 lastRequestAgoMs() override;
    void noteRequest() override;

private:
    QString m_path;
};
