// Saving and opening a reviewed list of 30,000 nodes (10,000 patients, every third one ticked) through the
// window's own "Save" and "Open", tree included.
// usage: bench_lists [RUNS]
#include "Application.h"
#include "BenchSupport.h"
#include "BrowserProfiles.h"
#include "DialogProvider.h"
#include "Tarvel_Doveruve_Main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

int main(int argc, char *argv[])
{
    runHeadless();
    QApplication application(argc, argv);
    setUpApplication();
    // Any argument that atoi reads as zero or below, including non-numeric text, becomes one run;
    // with no argument there are five.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    QTemporaryDir folder;
    // The dialogs get the single path big.dat in the temporary folder, which lives as long as main
    // does.
    auto dialogs = std::make_shared<FileDialogs>(folder.filePath("big.dat"));
    BrowserProfiles profiles;
    TForm1 window(WindowOptions{QStringLiteral("http://127.0.0.1:9/")}, profiles, dialogs);
    window.show();

    ListNodes nodes;
    // Each patient adds three nodes: its number at depth 0, then two depth-1 lines, so 10,000
    // patients give 30,000 nodes; the last field is true for g = 0, 3, 6, ….
    for (int g = 0; g < 10000; ++g) {
        nodes.push_back({QString::number(100000 + g), 0, true, g % 3 == 0});
        nodes.push_back({QStringLiteral("Client %1 Name").arg(g), 1, false, false});
        nodes.push_back({QStringLiteral("Patient %1").arg(g), 1, false, false});
    }
    // The best (smallest) time of all runs is kept, in milliseconds; 1e9 is just a start that the
    // first run replaces.
    double bestSave = 1e9, bestOpen = 1e9;
    for (int run = 0; run < runs; ++run) {
        // The list is assigned again on each run because the clear below empties it before Open.
        window.results().assign(nodes);
        window.results().setPagesFolder(folder.path());
        QElapsedTimer clock;
        clock.start();
        window.Action_Save_ListExecute();
        // nsecsElapsed over 1e6 keeps fractions of a millisecond: 12,345,678 ns gives 12.3 ms.
        bestSave = std::min(bestSave, clock.nsecsElapsed() / 1e6);
        // Emptying the list makes Open rebuild it from the saved file rather than find it already
        // there.
        window.results().clear();
        clock.restart();
        window.Action_Open_ListExecute();
        bestOpen = std::min(bestOpen, clock.nsecsElapsed() / 1e6);
        // Only the node count is checked, not the nodes' text or ticks.
        if (window.results().list().nodes().size() != nodes.size())
            qFatal("the list did not open whole");
    }
    std::printf("nodes %zu\nsave_ms %.1f\nopen_ms %.1f\n", nodes.size(), bestSave, bestOpen);
    return 0;
}
