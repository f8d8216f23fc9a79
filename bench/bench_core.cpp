// Report loading and page processing, the two costs that grow with the size of the input.
#include "EncodeUri.h"
#include "PageCapture.h"
#include "ReportTable.h"
#include "practice_data.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// The stand-in's report of 100,000 rows, written once.
const QString &reportFile()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = qEnvironmentVariable("TARVEL_BENCH_REPORT");
        if (!file.isEmpty())
            return file;
        practice::Options options;
        options.patients = 60000;
        options.rows = 100000;
        const std::string csv = practice::PracticeData(options).reportCsv();
        QFile out(dir.filePath("report.csv"));
        if (!out.open(QIODevice::WriteOnly))
            qFatal("cannot write the benchmark report");
        out.write(csv.data(), static_cast<qint64>(csv.size()));
        return out.fileName();
    }();
    return path;
}

QString capturedAnswer(int bytes)
{
    const QString entry =
        QString::fromUtf8("<div class=\"entry\"><span class=\"date\">2026-11-03</span> <b>Dr. Ada "
                          "Park</b>: Owner reports \"eats well\"; DHPPi + L4 given. Zoë, Пушок."
                          "</div>\n");
    QString markup;
    while (markup.size() < bytes)
        markup += entry;
    const QString encoded = encodeUri(markup);
    return u'"' + QString(encoded).replace(u'"', QStringLiteral("\\\"")) + u'"';
}

void LoadReport(benchmark::State &state)
{
    const QString &path = reportFile();
    int rows = 0;
    for (auto _ : state) {
        ReportTableModel model;
        model.setTable(std::make_shared<const ReportTable>(ReportTable::load(path)));
        rows = model.rowCount();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = rows;
    state.counters["MB"] = static_cast<double>(QFile(path).size()) / 1e6;
}
BENCHMARK(LoadReport)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void ProcessPage(benchmark::State &state)
{
    const QString answer = capturedAnswer(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        PageBuffer buffer;
        buffer.setCapturedPage(PageCapture::decodeAnswer(answer));
        benchmark::DoNotOptimize(buffer.search(QStringLiteral("COHAT"))); // absent: the whole page is read
    }
    state.counters["answer_chars"] = static_cast<double>(answer.size());
}
BENCHMARK(ProcessPage)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
