// The notices of one udev subsystem ("add", "remove", ...), read on a thread of the monitor's own
// until the monitor goes: an eventfd wakes the thread, which the destructor then joins. Shared by
// the HID watch and the document camera watch.
#pragma once

#include <libudev.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace kpl::devices_internal {

class UdevMonitor {
public:
    // Called on the monitor's thread with each notice's device (borrowed for the call) and action.
    using Notice = std::function<void(udev_device* device, const std::string& action)>;
    // Null when udev cannot be watched. `threadName` (at most 15 characters) names the thread.
    static std::unique_ptr<UdevMonitor> Open(const char* subsystem, const char* threadName, Notice notice);
    ~UdevMonitor();
    UdevMonitor(const UdevMonitor&) = delete;
    UdevMonitor& operator=(const UdevMonitor&) = delete;

private:
    UdevMonitor(udev* context, udev_monitor* monitor, int wake, std::string threadName, Notice notice);
    void Run();

    udev* m_udev;
    udev_monitor* m_monitor;
    int m_wake;
    std::string m_threadName;
    Notice m_notice;
    std::thread m_thread;
};

} // namespace kpl::devices_internal
