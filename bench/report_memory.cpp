// How much memory a loaded report takes: resident set before and after loading it into the grid's model.
// usage: report_memory REPORT.csv
#include "ReportTable.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

long peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: report_memory REPORT.csv\n");
        return 2;
    }
    const long before = residentKiB();
    ReportTableModel model;
    model.setTable(std::make_shared<const ReportTable>(ReportTable::load(QString::fromLocal8Bit(argv[1]))));
    const long after = residentKiB();
    std::printf("rows %d\nextra_resident_MB %.1f\npeak_extra_MB %.1f\n", model.rowCount(),
                (after - before) / 1024.0, (peakKiB() - before) / 1024.0);
    return 0;
}
