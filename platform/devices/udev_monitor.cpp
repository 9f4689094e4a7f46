#include "udev_monitor.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace kpl::devices_internal {

std::unique_ptr<UdevMonitor> UdevMonitor::Open(const char* subsystem, const char* threadName, Notice notice)
{
    udev* context = udev_new();
    if (context == nullptr) return nullptr;
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    const int wake = eventfd(0, EFD_CLOEXEC);
    if (monitor == nullptr || wake < 0 || udev_monitor_filter_add_match_subsystem_devtype(monitor, subsystem, nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        if (wake >= 0) close(wake);
        if (monitor != nullptr) udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    return std::unique_ptr<UdevMonitor>(
        new UdevMonitor(context, monitor, wake, threadName != nullptr ? threadName : "", std::move(notice)));
}

UdevMonitor::UdevMonitor(udev* context, udev_monitor* monitor, int wake, std::string threadName, Notice notice)
    : m_udev(context), m_monitor(monitor), m_wake(wake), m_threadName(std::move(threadName)),
      m_notice(std::move(notice)), m_thread([this] { Run(); })
{
}

UdevMonitor::~UdevMonitor()
{
    const uint64_t one = 1;
    if (write(m_wake, &one, sizeof one) < 0) { /* the thread still ends at its next notice */ }
    m_thread.join();
    close(m_wake);
    udev_monitor_unref(m_monitor);
    udev_unref(m_udev);
}

void UdevMonitor::Run()
{
    if (!m_threadName.empty()) pthread_setname_np(pthread_self(), m_threadName.substr(0, 15).c_str());
    pollfd fds[2] = {{udev_monitor_get_fd(m_monitor), POLLIN, 0}, {m_wake, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if ((fds[1].revents & POLLIN) != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        udev_device* device = udev_monitor_receive_device(m_monitor);
        if (device == nullptr) continue;
        const char* action = udev_device_get_action(device);
        if (action != nullptr) m_notice(device, action);
        udev_device_unref(device);
    }
}

} // namespace kpl::devices_internal
