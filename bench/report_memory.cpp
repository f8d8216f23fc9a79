// How much memory a loaded report takes: resident set before and after loading it into the grid's model.
// usage: report_memory REPORT.csv
#include "BenchSupport.h"
#include "ReportTable.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: report_memory REPORT.csv\n");
        return 2;
    }
    const double before = statusMB();
    ReportTableModel model;
    model.setTable(std::make_shared<const ReportTable>(ReportTable::load(QString::fromLocal8Bit(argv[1]))));
    const double after = statusMB();
    std::printf("rows %d\nextra_resident_MB %.1f\npeak_extra_MB %.1f\n", model.rowCount(), after - before,
                statusMB("VmHWM:") - before);
    return 0;
}
