#include "KOSBusRendezvous.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "kpl/error.h"
#include "kpl/handle.h"
#include "kpl/named.h"
#include "kpl/process.h"

namespace {

constexpr char kDefaultName[] = "{92932048-96EB-4589-B459-FC99660774ED}";
constexpr uint32_t kDefaultPort = 46146;

struct Entry {
    int32_t port;
    int32_t processId;
};

// The mutex handle the publishing host keeps, guarded for the threads of this process.
std::mutex g_publishLock;
kpl::HANDLE g_publishMutex = nullptr;

std::unique_ptr<kpl::SharedSection> OpenSection()
{
    auto result = kpl::SharedSection::CreateOrOpen(KOSBusRendezvousName(), sizeof(Entry), [](void* view, size_t) {
        const Entry none{-1, -1};
        std::memcpy(view, &none, sizeof none);
    });
    return std::move(result.section);
}

void Write(int32_t port, int32_t processId)
{
    auto section = OpenSection();
    if (!section) return;
    const Entry entry{port, processId};
    std::memcpy(section->View(), &entry, sizeof entry);
}

} // namespace

uint32_t KOSBusBasePort()
{
    if (const char* text = std::getenv("KAVRA_BUS_PORT")) {
        char* end = nullptr;
        unsigned long port = std::strtoul(text, &end, 10);
        if (end != text && *end == '\0' && port > 0 && port <= 0xFFFF) return static_cast<uint32_t>(port);
    }
    return kDefaultPort;
}

std::string KOSBusRendezvousName()
{
    const char* text = std::getenv("KAVRA_BUS_RENDEZVOUS");
    return text != nullptr && *text != '\0' ? std::string(text) : std::string(kDefaultName);
}

void KOSPublishBusPort(int32_t port)
{
    std::lock_guard lock(g_publishLock);
    if (port != -1 && g_publishMutex == nullptr) {
        g_publishMutex = kpl::CreateMutex(KOSBusRendezvousName());
        if (g_publishMutex == nullptr) return;
        kpl::WaitForSingleObject(g_publishMutex, kpl::INFINITE);
        Write(port, static_cast<int32_t>(kpl::GetCurrentProcessId()));
        kpl::ReleaseMutex(g_publishMutex);
    } else if (port == -1 && g_publishMutex != nullptr) {
        kpl::WaitForSingleObject(g_publishMutex, kpl::INFINITE);
        Write(-1, -1);
        kpl::ReleaseMutex(g_publishMutex);
        kpl::CloseHandle(g_publishMutex);
        g_publishMutex = nullptr;
    }
}

int32_t KOSReadBusPort()
{
    kpl::HANDLE mutex = kpl::CreateMutex(KOSBusRendezvousName());
    if (mutex == nullptr) return -1;
    int32_t port = -1;
    // A mutex that did not exist yet means no host ever published under this name. The named
    // objects outlive their processes here, so an existing one still needs the liveness test.
    if (kpl::GetLastError() == kpl::ERROR_ALREADY_EXISTS) {
        const uint32_t wait = kpl::WaitForSingleObject(mutex, kpl::INFINITE);
        if (wait == kpl::WAIT_OBJECT_0 || wait == kpl::WAIT_ABANDONED) {
            Entry entry{-1, -1};
            if (auto section = OpenSection()) std::memcpy(&entry, section->View(), sizeof entry);
            if (entry.processId > 0 && entry.port > 0) {
                kpl::HANDLE process = kpl::OpenProcess(kpl::SYNCHRONIZE, true, static_cast<uint32_t>(entry.processId));
                if (process != nullptr) {
                    if (kpl::WaitForSingleObject(process, 1) == kpl::WAIT_TIMEOUT) port = entry.port;
                    kpl::CloseHandle(process);
                }
            }
            kpl::ReleaseMutex(mutex);
        }
    }
    kpl::CloseHandle(mutex);
    return port;
}
