// Where the copies of the program on one computer keep their pace towards Tarvel together: they share one
// signed-in session, and Tarvel sees one visitor. The record holds when any copy last asked Tarvel for something,
// how long Tarvel asked to be left alone, and the gap below the rate it refused; a copy takes its turn to ask in
// one step, so two never take the same moment.
#pragma once

#include <QtGlobal>

class PaceRecord {
public:
    virtual ~PaceRecord() = default;
    // Takes the turn to ask Tarvel for a page now, gapMs being this copy's own gap: 0 when taken (noted as a
    // request now); else how long to wait before trying again, for another copy's request, Tarvel's wait or the
    // gap another copy learned.
    virtual qint64 takeTurn(qint64 gapMs) = 0;
    // Another request of this copy's to Tarvel went out now (the head of a refused page): it counts for the gap.
    virtual void noteRequest() = 0;
    // Tarvel asked to be left alone this long from now.
    virtual void waitFor(qint64 ms) = 0;
    // The gap this copy learned below the rate Tarvel refused: every copy keeps it for a while.
    virtual void learnGap(qint64 gapMs) = 0;
};
