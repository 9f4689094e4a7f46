// KOSSystemImpl: the process's KOSSystem service (see kos/KOSSystem.h). Besides the interface it
// offers the entries through which the core sets it up, hands it the run's callback and cleans
// up after it, and its service callback, which samples the user's presence while the core's
// services run.
#pragma once

#include <atomic>
#include <string>

#include "KOSRef.h"
#include "KOSRefCounted.h"
#include "kos/KOSCore.h"
#include "kos/KOSSystem.h"
#include "kos/KOSThread.h"
#include "kpl/critsec.h"
#include "kpl/window.h"

class KOSSystemImpl final : public KOSRefCounted<KOSSystem, KOSAtomicCount>,
                            public KOSServiceCallback,
                            public KOSEventListenerCallback {
public:
    // Makes the caster and the lock (through the process's event factory: without one the object
    // casts nothing) and samples the tick base and the cursor position. Null when memory runs out.
    static KOSSystemImpl* Create();
    ~KOSSystemImpl() override;

    // The core's start-up step, with the folder of the core library: keeps it as the install
    // folder, makes sure the user's and the common application-data folders exist, makes sure the
    // machine hive has the product key, moves the former maker's settings of both hives and sets
    // up the locale.
    void SetUp(const char16_t* installFolder);
    // The callback of the core's run and its context (null, null: none). The callback is called
    // on the thread that asks: kind 0 for a shut-down request, kind 1 for an application message.
    void SetApplicationCallback(KOS_APPLICATION_PROC callback, void* context);
    // Hands a command line to the program as one brought by a second start of it (event 2 with
    // one bracket argument holding the text unchanged; null hands null through). False without
    // a callback.
    bool HandCommandLineToApplication(const char16_t* text);
    // Marks the application as shutting down without a request: its window was closed while an
    // activity ran.
    void SetForcedShuttingDown();
    // The core's final clean-up: removes the process's private temporary folder and everything
    // in it.
    void ShutDown();

    // Reads the mouse cursor position; false when it cannot be read.
    using CursorPositionProc = bool (*)(float* x, float* y);
    // Installs the process's cursor-position source (null: none) and answers the previous one.
    // The default source is the window layer's pointer position (kpl::GetCursorPos); without a
    // source the cursor never moves, so the user is never seen as present.
    static CursorPositionProc SetCursorPositionSource(CursorPositionProc source);
    // One presence sample, as each tick of the presence timer takes it.
    void SamplePresence();
    // The presence timer's interval for the next service start (10,000 ms unless changed).
    void SetPresenceInterval(uint32_t milliseconds) { m_presenceInterval = milliseconds; }

    // KOSInterface
    bool QueryInterface(const GUID* id, void** out) override;
    // KOSEventCaster
    bool AddListener(KOSEventListener* listener) override;
    bool RemoveListener(KOSEventListener* listener) override;
    bool HasListener(KOSEventListener* listener) override;
    // KOSSystem
    bool GetRegistry(uint32_t kind, KOSRegistry** out) override;
    bool GetFileSystem(KOSFileSystem** out) override;
    uint32_t GetTickCount() override;
    void GetLocalTime(KOS_DATETIME* out) override;
    void TimeToDateTime(int64_t seconds, KOS_DATETIME* out) override;
    int64_t DateTimeToTime(const KOS_DATETIME* dateTime) override;
    int32_t GetByteOrder() override;
    char16_t GetPathSeparator() override { return u'/'; }
    void GetOSVersion(KOS_VERSION* out) override;
    uint32_t GetOSFamily() override { return KOS_OS_FAMILY_NT; }
    bool IsAdministrator() override;
    void HostToBigEndian(void* dst, const void* src, uint32_t elementSize, uint32_t count) override;
    int16_t HostToBigEndianI16(int16_t value) override;
    uint16_t HostToBigEndianU16(uint16_t value) override;
    int32_t HostToBigEndianI32(int32_t value) override;
    uint32_t HostToBigEndianU32(uint32_t value) override;
    void HostToLittleEndian(void* dst, const void* src, uint32_t elementSize, uint32_t count) override;
    int16_t HostToLittleEndianI16(int16_t value) override;
    uint16_t HostToLittleEndianU16(uint16_t value) override;
    int32_t HostToLittleEndianI32(int32_t value) override;
    uint32_t HostToLittleEndianU32(uint32_t value) override;
    void BigEndianToHost(void* dst, const void* src, uint32_t elementSize, uint32_t count) override;
    int16_t BigEndianToHostI16(int16_t value) override;
    uint16_t BigEndianToHostU16(uint16_t value) override;
    int32_t BigEndianToHostI32(int32_t value) override;
    uint32_t BigEndianToHostU32(uint32_t value) override;
    void LittleEndianToHost(void* dst, const void* src, uint32_t elementSize, uint32_t count) override;
    int16_t LittleEndianToHostI16(int16_t value) override;
    uint16_t LittleEndianToHostU16(uint16_t value) override;
    int32_t LittleEndianToHostI32(int32_t value) override;
    uint32_t LittleEndianToHostU32(uint32_t value) override;
    uint32_t ToUTF32(uint32_t* dst, const char16_t* src, int32_t order) override;
    uint32_t ToUTF16(char16_t* dst, const char16_t* src, int32_t order) override;
    uint32_t ToUTF8(char* dst, const char16_t* src) override;
    uint32_t FromUTF32(char16_t* dst, const uint32_t* src, int32_t order) override;
    uint32_t FromUTF16(char16_t* dst, const char16_t* src, int32_t order) override;
    uint32_t FromUTF8(char16_t* dst, const char* src) override;
    bool SendApplicationMessage(KOSApplicationFunction function, void* argument) override;
    bool RequestShutdown(uint8_t flags) override;
    bool IsIdle() override { return m_activities.load() == 0; }
    bool BeginActivity() override;
    void EndActivity() override;
    bool IsUserActive() override { return m_userActive.load(); }
    uint32_t GetProcessId() override;
    bool IsWow64() override;
    bool IsShuttingDown() override;
    bool SetLocale(const char16_t* localeId) override;
    bool GetLocale(KOSString** out) override;
    bool IsDefaultLocale() override { return m_defaultLocale; }

    // KOSServiceCallback: makes and starts the presence timer, or stops and releases it.
    bool Start() override;
    bool Stop() override;
    // KOSEventListenerCallback: the presence timer's ticks.
    void OnEvent(KOSEvent* event) override;

private:
    KOSSystemImpl() = default;

    void Cast(uint8_t code);
    void SetUpLocale();
    // The registry's locale when the install's OEM package has a document for it.
    bool HasLocaleDocument(const std::u16string& locale);
    // Reads the cursor through the installed source; false when there is none or it fails.
    static bool ReadCursor(float& x, float& y);
    void ReleasePresenceTimer();

    std::u16string m_installFolder;
    KOSRef<KOSEventCasterControl> m_caster;
    std::atomic<uint32_t> m_activities{0};
    std::atomic<bool> m_shutdownRequested{false};
    kpl::CriticalSection m_callbackLock; // guards the callback and its context as one pair
    KOS_APPLICATION_PROC m_callback = nullptr;
    void* m_callbackContext = nullptr;
    // Presence: written on the event host's thread (and by SamplePresence callers), read anywhere.
    std::atomic<bool> m_userActive{false};
    uint32_t m_quietSamples = 0;
    float m_cursorX = 0, m_cursorY = 0;
    kpl::CriticalSection m_presenceLock; // serialises samples with each other
    // The presence timer's objects, made by Start and released by Stop.
    KOSRef<KOSEvent> m_tickEvent;
    KOSRef<KOSTimerEventSource> m_timer;
    KOSRef<KOSEventListener> m_listener;
    KOSRef<KOSEventHost> m_host;
    uint32_t m_presenceInterval = 10000;
    KOSRef<KOSThreadSync> m_windowLock; // serialises the window route of SendApplicationMessage
    kpl::HWND m_mainWindow = nullptr;    // subclassed main window of that route, under the lock
    std::u16string m_locale = u"en_us";
    bool m_defaultLocale = true;
    std::atomic<bool> m_forcedShuttingDown{false};
    uint32_t m_tickBase = 0;
};
