// A capture bar on the simulated USB bus: it answers the host's packets from its parameter
// memory and settings, sends the packets a test queues (pen states, points, buttons, status),
// keeps a store of ink it hands out on a download request, and records every packet the host
// sent. Plug it in with kpl::UsbSimPlug.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "kpl/usb.h"

class SimCaptureBar final : public kpl::UsbSimDevice {
public:
    struct Config {
        uint32_t productId = 0x010002;
        uint32_t deviceId = 7;
        // Receiver positions in hundredths: x1, y1, x2, y2.
        std::array<uint16_t, 4> receivers{0, 0, 0, 100};
        uint8_t status = 0;
        // 0x23 answer: firmware generation, revision, PM version byte.
        std::array<uint8_t, 3> versions{3, 1, 20};
        // 0xE2 answer: DSP major, minor.
        std::array<uint8_t, 2> dspVersions{1, 10};
        // 0x1E answer: one code byte per button.
        std::array<uint8_t, 14> buttons{2, 3, 4, 5, 6, 7, 8, 1, 1, 1, 1, 1, 1, 1};
        uint16_t scratchpadVersion = 1;
        uint32_t packetSize = 8;
        // Identification requests left unanswered before the bar answers.
        int silentIdentifies = 0;
    };

    SimCaptureBar();
    explicit SimCaptureBar(Config config);

    uint16_t Vendor() const override { return 0x08d3; }
    uint16_t Product() const override { return 0x0001; }
    uint32_t PacketSize() const override { return m_config.packetSize; }
    bool Out(const uint8_t* data, uint32_t length) override;
    int32_t In(uint8_t* data, uint32_t capacity, uint32_t timeoutMs) override;

    // Queues a packet; its check byte is appended.
    void Send(std::vector<uint8_t> packet);
    // Queues bytes as they stand.
    void SendRaw(const std::vector<uint8_t>& bytes);
    // The bytes a download hands out.
    void SetStoredInk(std::vector<uint8_t> bytes);
    // Stored ink of one stroke of pen 1: an absolute point (1000, 2000), one step of (+2, +2),
    // the end of the stroke, then byte alignment.
    static std::vector<uint8_t> OneStoredStroke();
    // Announces more stored bytes than it sends, so that the data stops arriving.
    void SetDownloadShortfall(uint32_t missing);
    // Transfers fail from now on.
    void Unplug();

    // Every packet the host sent, whole (raw firmware data not included).
    std::vector<std::vector<uint8_t>> Received();
    // Waits up to 10 s until the host has sent `count` packets of that type in all.
    bool WaitForPacket(uint8_t type, size_t count = 1);
    size_t CountReceived(uint8_t type);
    // IN transfers that returned data.
    uint32_t DataReads();
    std::vector<uint8_t> Memory(uint32_t address, uint32_t length);
    // Raw firmware blocks the host committed, by block number.
    std::map<uint16_t, std::vector<uint8_t>> CommittedBlocks();
    bool Reporting();
    // Called (outside the bar's lock) with every packet the host sent.
    void SetObserver(std::function<void(const std::vector<uint8_t>&)> observer);

private:
    void Handle(const std::vector<uint8_t>& packet);
    void Answer(std::vector<uint8_t> packet);
    void Queue(const std::vector<uint8_t>& bytes);

    Config m_config;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<uint8_t> m_toHost;
    std::vector<uint8_t> m_fromHost;
    std::vector<std::vector<uint8_t>> m_received;
    std::array<uint8_t, 256> m_memory{};
    std::map<uint8_t, uint32_t> m_keys;
    std::vector<uint8_t> m_store;
    uint32_t m_shortfall = 0;
    uint32_t m_rawExpected = 0;
    std::vector<uint8_t> m_raw;
    std::vector<uint8_t> m_lastBlock;
    std::map<uint16_t, std::vector<uint8_t>> m_committed;
    uint32_t m_dataReads = 0;
    int m_identifies = 0;
    bool m_reporting = false;
    bool m_unplugged = false;
    std::function<void(const std::vector<uint8_t>&)> m_observer;
};
