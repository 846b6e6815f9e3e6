// The workloads of the benchmark image's windows mode (bench_windows.cpp).
#ifndef BENCH_WINDOWS_H
#define BENCH_WINDOWS_H

namespace bench {

// The bench task of the windows mode: runs every workload, then ends the run.
void windowsTask();

} // namespace bench

#endif
