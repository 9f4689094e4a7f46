// KBSProtocolImpl: the capture-bar protocol on one USB link. Setup identifies the bar and reads
// its parameters; ReadEvent, on the capture-device thread, frames the bytes and decodes them into
// pen and button results; the update procedures write configuration and firmware; the local
// storage interface downloads and decodes the ink the bar stored. The bar's own controls (modes,
// reporting options, key values), its environmental test and its settings dialog are answered
// through KCSDevice::QueryDeviceInterface.
#pragma once

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "KBSBarClock.h"
#include "KBSBarFormat.h"
#include "KBSStoredInk.h"
#include "kbs/KBSDeviceSource.h"
#include "kcs/KCSDeviceSettings.h"
#include "kcs/KCSLocalStorage.h"
#include "kcs/KCSPen.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSGeometry.h"
#include "kos/KOSThread.h"

class KBSProtocolFactoryImpl;

// The link-lost event type.
KOS_DEFINE_ID(KBS_EVENT_TYPE_LINK_LOST, "{FC478522-7602-4635-97AB-8CB686F8DAB8}");

// 256-byte ring of received bytes; fill = (write - read) mod 256. A fill stops at the wanted count
// (at most 128) and one read adds at most 8 bytes, so it never overflows.
struct KBSPacketRing {
    std::array<uint8_t, 256> bytes{};
    std::array<uint8_t, 256> frame{};
    uint32_t read = 0;
    uint32_t write = 0;
    uint32_t Fill() const { return (write - read) & 0xFF; }
};

// How long an environmental test waits for the bar's 0x4E answer before both parts fail.
inline constexpr uint32_t KBS_TEST_ANSWER_MS = 25000;

class KBSProtocolImpl final : public KBSProtocol,
                              public KCSLocalStorage,
                              public KCSEnvironmentalTest,
                              public KCSTrevik,
                              public KCSDeviceSettings {
public:
    // `factory` (may be null) supplies the update files; `clock` may be null (the system clock).
    KBSProtocolImpl(KBSProtocolFactoryImpl* factory, KBSBarClock* clock);

    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    // KBSProtocol
    bool Setup(KBSConnection* link, int32_t* productId, int32_t* deviceId, KOSInterface** info) override;
    bool Close() override;
    int32_t ReadEvent(int32_t* penOrCode, int32_t* flags, float point[2]) override;
    bool Command(uint32_t) override { return false; }

    // KCSLocalStorage
    int32_t GetCapacity() override;
    uint32_t GetStoredSize() override;
    bool StartDownload() override;
    bool CancelDownload() override;
    // No download dialog exists in this build: false.
    bool ShowDownloadWindow(KWSWindow* parent) override;
    uint32_t GetDownloadedSize() override;
    int32_t GetDownloadRate() override;
    bool ClearStorage() override;
    // The protocol's event source (storage, test and link-lost events).
    bool GetEventSource(KOSEventSource** out) override;

    // KCSEnvironmentalTest
    bool StartTest() override;
    bool IsTestSupported() override { return true; }
    int32_t GetUltrasoundResult() override;
    int32_t GetInfraredResult() override;

    // KCSTrevik
    int32_t GetProductId() override;
    int32_t GetScratchpadVersion() override;
    int32_t GetPmVersion() override;
    int32_t GetDspVersion() override;
    bool IsConfigurationUpdateAvailable() override;
    bool IsFirmwareUpdateAvailable() override;
    // productId -1: the bar's own; deviceId 0: the bar's own.
    bool WriteConfiguration(int32_t productId, int32_t deviceId) override;
    bool UpdateFirmware() override;
    bool UpdateFirmwareIfNeeded() override;
    void SetReportOptions(int32_t a, int32_t b, int32_t c, bool d) override;
    bool SetMode(int32_t mode) override;
    void StartReporting() override;
    void StopReporting() override;
    // Asks ReadEvent to report the link lost.
    void RequestDisconnect() override { m_disconnectRequest = true; }
    int32_t GetKeyValue(int32_t key) override;
    bool SetKeyValue(int32_t key, uint32_t value) override;

    // KCSDeviceSettings: false without the window system.
    bool ShowSettings(KWSWindow* parent) override;

    // Identification results.
    struct Identity {
        int32_t productId = -1;
        int32_t deviceId = -1;
        int32_t scratchpadMinor = -1;
        int32_t pmMajor = -1;
        int32_t pmMinor = -1;
        int32_t firmwareGeneration = -1;
        int32_t firmwareRevision = -1;
        int32_t dspMajor = -1;
        int32_t dspMinor = -1;
        bool memoryPresent = true;
        bool keyValues = true;
        double boardAngle = 0;
    };
    Identity GetIdentity();
    std::array<int32_t, 14> GetButtons();
    // Stores a key value without sending it (restored on every Setup when the bar supports key
    // values).
    void StoreKeyValue(uint8_t key, uint32_t value);
    // The bar's answer to the last parameter read (null when none).
    std::optional<std::vector<uint8_t>> LastParameterAnswer();

private:
    ~KBSProtocolImpl();

    KDKPtr<KOSIO> TakeIO();
    bool WritePacket(KOSIO* io, const uint8_t* p, uint32_t n, int tries);
    bool Send(std::initializer_list<uint8_t> content);
    bool SendBytes(KOSIO* io, std::vector<uint8_t> content);
    bool FillRing(KOSIO* io, KBSPacketRing& ring, int tries, uint32_t wanted);
    bool EnsureFrame(KBSPacketRing& ring, KOSIO* io, bool patient);
    const uint8_t* ReadFrame(KBSPacketRing& ring);
    const uint8_t* TakeBytes(KBSPacketRing& ring, uint32_t max, uint32_t* count);
    // The next frame of the set-up; null when none came.
    const uint8_t* Await(KOSIO* io);
    bool Request(KOSIO* io, std::initializer_list<uint8_t> content, uint8_t answerType, const uint8_t** answer);
    bool ReadParameter(KOSIO* io, uint16_t address, uint8_t length, std::vector<uint8_t>* out);
    bool SetupSteps(KOSIO* io, int32_t* productId, int32_t* deviceId);
    void SetBoardTransform(const std::vector<uint8_t>& receivers);
    void DrainFrames(KOSIO* io);
    bool ReopenLink();
    bool Restart(bool waitFirst);
    void CastRecord(const KOS_EVENT_DATA& record);
    void CastDisconnect();
    void Cast(uint32_t groupAndCode);
    void CastProgress(uint32_t groupAndCode, uint32_t total, uint32_t done);
    int32_t Buttons(const uint8_t* packet, int32_t* penOrCode);
    int32_t Download(KOSIO* io, const uint8_t* frame, int32_t* penOrCode);
    void DecodeStored(const std::vector<uint8_t>& bytes, bool* ok);
    void CastStroke(int32_t pen, std::vector<KBSInkPoint>& points);
    bool WaitAnswer();
    bool WriteBlock(KOSIO* io, const uint8_t* data, uint32_t length);
    KDKPtr<KOSTransform> StrokeTransform(class KCSDevice* device);
    // While a test waits: takes its 0x4E answer `frame`, or fails it once the answer is overdue.
    void CheckTest(const uint8_t* frame);
    void CastTestProgress(int32_t percent);

    std::atomic<int32_t> m_refs{1};
    KBSProtocolFactoryImpl* m_factory;
    KBSBarClock* m_clock;
    std::recursive_mutex m_lock;
    KDKPtr<KBSConnection> m_link;
    KDKPtr<KOSIO> m_io;
    std::unique_ptr<KBSPacketRing> m_ring;
    std::array<int32_t, 14> m_buttons{};
    int32_t m_pen = -1;
    int32_t m_toolFlags = -1;
    bool m_firstPoint = false;
    uint16_t m_buttonState = 0;
    uint32_t m_holdStart = 0;
    bool m_holdReported = false;
    KDKPtr<KOSEventSource> m_events;
    KDKPtr<KOSThreadEvent> m_answer;
    std::optional<std::vector<uint8_t>> m_lastParameter;
    std::map<uint8_t, uint32_t> m_keys;
    KDKPtr<KOSTransform> m_transform;
    std::atomic<bool> m_disconnectRequest{false};
    Identity m_identity;
    // Download state, under the lock.
    int32_t m_capacity = -1;
    uint32_t m_storedSize = 0;
    uint32_t m_downloaded = 0;
    uint32_t m_downloadStart = 0;
    bool m_cancel = false;
    bool m_downloading = false;
    uint32_t m_storageType = 0;
    uint32_t m_lostType = 0;
    uint32_t m_testType = 0;
    // Environmental test, under the lock. m_testPending is also read without it, so that ReadEvent
    // takes the lock for a test only while one waits.
    int32_t m_ultrasound = KCS_TEST_RUNNING;
    int32_t m_infrared = KCS_TEST_RUNNING;
    std::atomic<bool> m_testPending{false};
    uint32_t m_testStart = 0;
    // The pens of the last decode's strokes, kept while listeners may read the records.
    std::vector<KDKPtr<KCSPen>> m_strokePens;
};
