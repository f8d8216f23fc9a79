// Where the main window was: "Tarvel_Doveruve.ini", section "Form1", written when the program exits and
// read when the window is first shown. The file sits beside the executable, or in the user's
// configuration folder when the executable's folder cannot be written (a program installed for all users).
#pragma once

#include <QDateTime>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

struct WindowPlacement {
    enum ShowCmd { Normal = 1, Minimised = 2, Maximised = 3 };
    int formVersion = 0;
    int showCmd = Normal;
    int flags = 0;
    int pixelsPerInch = 96;
    QRect minMaxPos = QRect(QPoint(-1, -1), QPoint(-1, -1)); // minimised x, y; maximised x, y
    QRect normalRect;                                        // left, top, right, bottom (right, bottom exclusive)
};

// What was read: each key on its own, so one damaged value spoils only itself.
struct StoredPlacement {
    std::optional<int> formVersion;
    std::optional<int> showCmd;
    std::optional<int> flags;
    std::optional<int> pixelsPerInch;
    std::optional<QRect> minMaxPos;
    std::optional<QRect> normalRect;
};

class PlacementFile final {
public:
    static constexpr const char *kFileName = "Tarvel_Doveruve.ini";
    static constexpr const char *kSection = "Form1";

    // candidates: the executable's folder first, then the fallback; the first that can be written wins.
    PlacementFile(const QString &executableFolder, const QString &fallbackFolder);

    QString path() const { return m_path; }

    // The stored placement; keys with the suffix of desktopSize win over the plain ones.
    StoredPlacement read(const QSize &desktopSize) const;
    static StoredPlacement parse(const QByteArray &bytes, const QSize &desktopSize);
    // Writes the file: backup first, then the file, the history copies, and the backup is removed.
    // Returns an error message, empty when all went well.
    QString write(const WindowPlacement &placement, const QSize &desktopSize,
                  const QDateTime &now = QDateTime::currentDateTime()) const;

    QString backupPath() const;
    QString historyPath(int number) const;
    static QString text(const WindowPlacement &placement, const QSize &desktopSize);

private:
    QString m_path;
};

// How much of a window's top edge must lie on a screen for the user to take it by its title bar.
constexpr int kTitleBarHeight = 30;
constexpr int kTitleBarGrip = 100;

// The stored normal rectangle made safe to show: no larger than all screens together, no smaller than
// minimum, and moved onto the nearest screen unless a title bar's worth of it lies on one already.
QRect restoredRect(const QRect &stored, const QList<QRect> &screens, const QSize &minimum);

// Where a window with no placement stored opens on a screen whose free area is available: about four fifths of
// it, centred; maximised when that area is small (a laptop's), and never larger than it.
struct FirstPlacement {
    QRect rect;
    bool maximised = false;
};
FirstPlacement firstPlacement(const QRect &available, const QSize &minimum);
