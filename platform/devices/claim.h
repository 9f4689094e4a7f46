// The flock claim that keeps a device to one link of all the user's processes.
#pragma once

#include <string>

namespace kpl {

// Held while the object lives; the lock goes with it (or with the process).
class DeviceClaim {
public:
    DeviceClaim() = default;
    DeviceClaim(const DeviceClaim&) = delete;
    DeviceClaim& operator=(const DeviceClaim&) = delete;
    ~DeviceClaim();
    // Locks `file` (created 0600 on first use). False when another link holds it.
    bool Take(const std::string& file);

private:
    int m_fd = -1;
};

// "<runtime folder>/<prefix>-<path with every character but [A-Za-z0-9.-] as '_'>.lock";
// empty when there is no runtime folder.
std::string DeviceClaimFile(const char* prefix, const std::string& path);

} // namespace kpl
