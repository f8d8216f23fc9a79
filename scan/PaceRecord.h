// Where the copies of the program on one computer note their requests to Tarvel, so that together they keep the
// gap between two pages that one copy keeps alone: they share one signed-in session, and Tarvel sees one visitor.
#pragma once

#include <QtGlobal>

class PaceRecord {
public:
    virtual ~PaceRecord() = default;
    // How long ago any copy last asked Tarvel for a page, in ms; -1 when none did, or it cannot be told.
    virtual qint64 lastRequestAgoMs() = 0;
    // This copy asks Tarvel for a page now.
    virtual void noteRequest() = 0;
};
