// Report loading and page processing, the two costs that grow with the size of the input.
#include "EncodeUri.h"
#include "Mentions.h"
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
        // Absent: the whole page is read, its mark-up and its text as a person reads it, as the scan decides.
        benchmark::DoNotOptimize(Mentions::holds(buffer.lines(), QStringLiteral("COHAT")));
    }
    state.counters["answer_chars"] = static_cast<double>(answer.size());
}
BENCHMARK(ProcessPage)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// A stored page of a history, with the term in one entry of fifty.
QString storedPage(int bytes)
{
    QString markup;
    for (int i = 0; markup.size() < bytes; ++i)
        markup +=
            QStringLiteral("<div class=\"entry\"><span class=\"date\">2026-11-03</span> <b>Dr. Ada Park</b>: "
                           "%1 weight stable &amp; teeth fine; owner reports \"eats well\".</div>\n")
                .arg(i % 50 == 0 ? QStringLiteral("Plan: COHAT next month,") : QStringLiteral("Checked,"));
    return QStringLiteral("<html><body>\r\n") + markup + QStringLiteral("\r\n</body></html>");
}

// Where the term stands in one page: what the list works out when a patient is shown or selected.
void MentionsOfOnePage(benchmark::State &state)
{
    const QString page = storedPage(static_cast<int>(state.range(0)));
    int count = 0;
    for (auto _ : state) {
        count = Mentions::find(page, QStringLiteral("cohat")).count;
        benchmark::DoNotOptimize(count);
    }
    state.counters["mentions"] = count;
}
BENCHMARK(MentionsOfOnePage)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// The same for every patient of a list of 1,000 from their page files (pages of 20 KB): what it would cost to
// work them all out at once, which the list never does.
void MentionsOfAThousandPages(benchmark::State &state)
{
    static QTemporaryDir dir;
    const QByteArray bytes = storedPage(20000).toUtf8();
    for (int i = 0; i < 1000; ++i) {
        QFile file(dir.filePath(QString::number(6500 + i) + QStringLiteral(".html")));
        if (!file.exists() && (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()))
            qFatal("cannot write the benchmark pages");
    }
    for (auto _ : state) {
        MentionIndex index;
        int total = 0;
        for (int i = 0; i < 1000; ++i)
            total += index.of(dir.filePath(QString::number(6500 + i) + QStringLiteral(".html")), "cohat").count;
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(MentionsOfAThousandPages)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
