// Only one running copy of the program may write a report's journal: two copies scanning one report would
// interleave their lines and lose each other's ticks. The claim is a lock file beside the journal, held
// from loading the report until nothing of its scan is left to write (its journal removed, another report or
// list in its place) or the program ends.
#pragma once

#include <QLockFile>
#include <QString>

class JournalLock final {
    Q_DISABLE_COPY_MOVE(JournalLock)
public:
    enum class Result {
        Taken,
        HeldHere,      // by a copy that runs on this computer
        HeldElsewhere, // by a copy on another computer (a shared folder): whether it still runs cannot be told
        LeftOver,      // by a copy that is gone, but the lock cannot be removed (the disk is full or read-only)
        NotPossible,   // the folder takes no lock file (the disk is full or read-only)
    };
    // An empty or unreadable lock file older than this is one a copy never finished writing.
    static constexpr int kUnreadableGraceSeconds = 10;

    explicit JournalLock(const QString &reportPath);
    ~JournalLock();

    // Takes the lock unless another copy holds it; a lock whose copy on this computer is gone, or one copied
    // along with its folder (not held by the copy it names), is cleared.
    Result tryTake();
    // A lock of another computer's that the user says is left over from a copy no longer running.
    Result takeOver();
    bool isHeld() const { return m_lock.isLocked(); }
    // Whether this lock is of the report at reportPath, whichever way the path reaches it.
    bool isOf(const QString &reportPath) const;
    QString reportPath() const { return m_reportPath; }
    // The computer named in the lock that keeps this one out.
    QString holderHost() const { return m_holderHost; }

    static QString pathFor(const QString &reportPath);

private:
    QString m_reportPath;
    QLockFile m_lock;
    QString m_holderHost;
};
