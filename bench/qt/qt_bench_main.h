// main() of the Qt benchmarks: an offscreen QApplication, no trace on standard output.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>

#include "ltrace_unit.h"

// Expands to a whole main(), so a benchmark source invokes it once, at file scope. The platform
// variable is set before QApplication is constructed, since Qt picks its platform plugin there; a
// non-empty value from the environment is kept, which allows a run on a real display. QApplication
// takes its own arguments out of argv before the benchmark library parses the rest.
#define ORVADO_QT_BENCHMARK_MAIN()                                                            \
  int main(int argc, char** argv) {                                                           \
    qputenv("QT_QPA_PLATFORM",                                                                \
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM")); \
    QApplication app(argc, argv);                                                             \
    SetStdoutMirror(false);                                                                   \
    benchmark::Initialize(&argc, argv);                                                       \
    benchmark::RunSpecifiedBenchmarks();                                                      \
    benchmark::Shutdown();                                                                    \
    return 0;                                                                                 \
  }
