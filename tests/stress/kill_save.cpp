// Saves a 20,000-patient list with its check file, over and over, for scripts/kill-save to kill at random
// moments; then tells whether the list and check file in place belong together.
//   kill_save FOLDER save GENERATION      one save
//   kill_save FOLDER loop GENERATION      saves GENERATION, GENERATION + 1, ... until killed
//   kill_save FOLDER check                "pair of generation N" (exit 0), or what is wrong (exit 1)
#include "FileIO.h"
#include "ListFile.h"
#include "TarvelError.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace {

constexpr int kPatients = 20000;

// Each generation names its patients after itself and ticks a different set of them, so a list and a
// check file of two generations never pass for a pair.
ListNodes generation(int g)
{
    ListNodes nodes;
    nodes.reserve(3 * kPatients);
    for (int i = 0; i < kPatients; ++i) {
        nodes.push_back({QStringLiteral("%1-%2").arg(g).arg(6500 + i), 0, true, (i + g) % 7 == 0});
        nodes.push_back({QStringLiteral("Client %1").arg(i), 1, false, false});
        nodes.push_back({QStringLiteral("Patient %1").arg(i), 1, false, false});
    }
    return nodes;
}

int check(const QString &list)
{
    FileIO::finishInterruptedWrite(list); // as opening the list in the window does
    const ListFile::Reading reading = ListFile::parse(FileIO::read(list));
    if (reading.nodes.size() != 3 * kPatients || !reading.error.isEmpty()) {
        std::printf("list damaged: %zu nodes %s\n", reading.nodes.size(), qPrintable(reading.error));
        return 1;
    }
    bool ok = false;
    const int g = reading.nodes.front().text.section(u'-', 0, 0).toInt(&ok);
    if (!ok || reading.nodes.back().text != QStringLiteral("Patient %1").arg(kPatients - 1)) {
        std::printf("list damaged\n");
        return 1;
    }
    if (FileIO::read(ListFile::checkFilePath(list)) != ListFile::serializeChecks(generation(g))) {
        std::printf("check file does not belong to the list of generation %d\n", g);
        return 1;
    }
    std::printf("pair of generation %d\n", g);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: kill_save FOLDER save|loop|check [GENERATION]\n");
        return 2;
    }
    const QString list = QDir(args[1]).filePath(QStringLiteral("week.txt"));
    try {
        if (args[2] == QLatin1String("check"))
            return check(list);
        int g = args.value(3).toInt();
        do {
            ListFile::save(list, generation(g++), {});
        } while (args[2] == QLatin1String("loop"));
    } catch (const TarvelError &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return 1;
    }
    return 0;
}
