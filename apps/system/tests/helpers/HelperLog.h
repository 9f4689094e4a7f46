// The log of the test helpers: one line a record, appended to the file named by
// KAVRA_SYSTEM_TEST_LOG, with the monotonic clock in ms (comparable between processes).
#pragma once

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

inline long long HelperClock()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Appends "<line>" as one write, so lines of several processes never interleave.
inline void HelperLog(const std::string& line)
{
    const char* path = std::getenv("KAVRA_SYSTEM_TEST_LOG");
    if (path == nullptr) return;
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string record = line + "\n";
    ssize_t written = write(fd, record.data(), record.size());
    (void)written;
    close(fd);
}
