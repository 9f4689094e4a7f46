// KOSMessageBusClient: the message bus of every process but the system process. Finds the host
// through the rendezvous, connects over TCP on 127.0.0.1, registers its connection, hands
// outgoing packets to its bus thread and casts incoming ones as message-object events on the
// bus's event source. While it has no host it retries every 500 ms and asks the application
// manager to launch the system program, at growing intervals while no host appears; for the
// first seconds after a launch it looks for the new host's port every few milliseconds, so that
// a program that started the system program joins as soon as the host listens.
#pragma once

#include <chrono>
#include <mutex>

#include "KOSMessageConnection.h"
#include "KOSRef.h"
#include "KOSRefCounted.h"
#include "kos/KOSMessageBus.h"
#include "kos/KOSService.h"

class KOSSocketFactory;
class KOSApplicationManager;

class KOSMessageBusClient final : public KOSRefCounted<KOSMessageBus, KOSAtomicCount>,
                                  public KOSThreadCallback,
                                  public KOSServiceCallback {
public:
    // `sockets` is not counted and must outlive the bus. Null when the event source, the locks or
    // the connected signal cannot be made.
    static KOSMessageBusClient* Create(KOSSocketFactory* sockets);

    // The manager asked to launch the system program; not counted, cleared before it goes.
    void SetApplicationManager(KOSApplicationManager* manager);

    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(static_cast<KOSMessageBus*>(this), id, out, IID_KOSMessageBus, IID_KOSInterface);
    }
    int32_t LookupId(const char16_t* name, bool owned) override;
    int32_t GetClientId() override;
    bool Send(const void* payload, uint32_t length, int32_t source, int32_t target, uint32_t code) override;
    bool GetEventSource(KOSEventSource** out) override;

    bool Start() override;
    bool Stop() override;
    uint32_t Run() override;

    bool IsConnected();

    // Before the services start: launches the system program at once when no host has published
    // its port, so that its start overlaps this program's module pass. Does nothing once the bus
    // runs or a host is there; the bus's own start then finds the launch made.
    void LaunchSystemProgramEarly();

    // Launches of the system program while no host answers: the first at once, each later one
    // after twice the previous wait, from kFirstLaunchDelay up to kLongestLaunchDelay.
    static constexpr std::chrono::milliseconds kFirstLaunchDelay{2000};
    static constexpr std::chrono::milliseconds kLongestLaunchDelay{60000};
    // After a launch the host's port is looked for every kLaunchPollMilliseconds for
    // kLaunchWatch, then every 500 ms again.
    static constexpr uint32_t kLaunchPollMilliseconds = 10;
    static constexpr std::chrono::milliseconds kLaunchWatch{5000};

private:
    explicit KOSMessageBusClient(KOSSocketFactory* sockets);
    ~KOSMessageBusClient() override = default;

    enum class Write { Direct, ThroughBusThread };

    void ConnectAttempt();
    // Connects to the host and registers; false when no host was reached.
    bool Connect();
    void LaunchSystemProgram();
    void OnClosed(KOSMessageBusConnection* connection);
    void OnPacket(KOSMessageBusPacket* packet);
    // On the reader thread: a received packet goes to the bus thread, or straight to the bus's
    // event source once the bus thread has nothing of the connection's left to hand on.
    void Receive(KOSMessageBusConnection* connection, KOSMessageBusPacket* packet);
    // On the bus thread: lets the reader hand packets on itself when the bus queue is empty.
    void TryDirectDelivery();
    int32_t Register(const char16_t* name, bool owned, Write write);
    // The retry timer and its users, under lock C.
    void AttachTimer(KOSEventQueue* queue);
    void DetachTimer(KOSEventQueue* queue);
    // The retry timer's period, if it runs.
    void SetRetryInterval(uint32_t milliseconds);

    KOSSocketFactory* m_sockets;
    KOSApplicationManager* m_applications = nullptr; // under lock A
    KOSRef<KOSEventSource> m_busSource;
    KOSRef<KOSThreadEvent> m_connectedSignal;

    std::recursive_mutex m_lockA; // connection state; held through a whole connect attempt
    bool m_connected = false;
    bool m_stopping = false;
    KOSRef<KOSMessageBusConnection> m_connection;
    KOSRef<KOSEventSource> m_connectionSource;
    std::chrono::steady_clock::time_point m_nextLaunch{};
    std::chrono::milliseconds m_launchDelay{0};
    std::chrono::steady_clock::time_point m_launchedAt{}; // the last launch; under lock A

    std::mutex m_lockB; // the tag counter
    uint32_t m_tag = 0;

    std::mutex m_lockC; // the retry timer and its users
    uint32_t m_timerUsers = 0;
    bool m_timerAttached = false;
    KOSRef<KOSTimerEventSource> m_timer;
    KOSRef<KOSEvent> m_tick;

    // Delivery of received packets: through the bus thread until the connection is registered and
    // the bus queue holds none of its packets any more, then by the reader itself, so that the
    // packets of one connection keep their order either way.
    std::mutex m_handoff;
    bool m_registered = false; // under m_handoff: the connect attempt has finished
    bool m_direct = false;     // under m_handoff

    int32_t m_ownId = KOS_MESSAGE_BUS_ID_NONE; // interlocked
    KOSRef<KOSThread> m_thread;
    KOSRef<KOSEventQueue> m_queue;
};
