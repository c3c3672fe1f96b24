// Pieces every benchmark program shares: catalog folders in a temporary
// folder as the current catalog environment, a reporter that keeps each
// benchmark's time per iteration for the summary, and the main routine.
#pragma once

#include "CatalogEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <functional>

namespace BenchSupport {

// Private and shared catalog folders below a temporary folder, installed as
// the catalog environment while the object lives.
struct TBenchFolders
{
    TBenchFolders()
    {
        Env.Private = Dir.path() + QStringLiteral("/private/");
        Env.Shared = Dir.path() + QStringLiteral("/shared/");
        QDir().mkpath(Env.Private);
        QDir().mkpath(Env.Shared);
        SetCatalogEnvironment(&Env);
    }
    ~TBenchFolders() { SetCatalogEnvironment(nullptr); }
    TBenchFolders(const TBenchFolders &) = delete;
    TBenchFolders &operator=(const TBenchFolders &) = delete;

    QTemporaryDir Dir;
    TDefaultCatalogEnvironment Env;
};

// Seconds per iteration, by function name ("BM_Walk") and by full
// benchmark name ("BM_Import/26556/iterations:1").
class TSummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations <= 0)
                continue;
            const double seconds = run.real_accumulated_time / double(run.iterations);
            Seconds[QString::fromStdString(run.run_name.function_name)] = seconds;
            Seconds[QString::fromStdString(run.benchmark_name())] = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    QMap<QString, double> Seconds;
};

// Runs the benchmarks named on the command line, then the summary.
inline int RunBenchmarks(int argc, char **argv, const std::function<void(const QMap<QString, double> &)> &summary)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    summary(reporter.Seconds);
    benchmark::Shutdown();
    return 0;
}

} // namespace BenchSupport
