// The processor time the whole process has taken so far, every thread's, for benchmarks that
// count the work of their subjects' own threads too.
#pragma once

#include <sys/resource.h>

// User and system seconds.
inline double ProcessCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
