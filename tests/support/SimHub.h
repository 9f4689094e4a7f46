// A radio hub on the simulated HID bus: it speaks 128-byte hub frames in 129-byte reports,
// answers the host's hub commands (identity, address, scan, channel, start), gives a transmit
// status for every frame it passes to a radio and a poll report for every poll request a radio
// answers, and carries the radios that tests add: second pens, devices in their boot loader, mute
// devices, and a boot-loader mode of the hub itself; both boot loaders take firmware images
// (blocks echoed, the check value confirmed). Every frame the host sent is recorded. Plug it in with kpl::HidSimPlug.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "SimVoteUnit.h"
#include "kpl/hid.h"

class SimHub final : public kpl::HidSimDevice {
public:
    struct Config {
        uint32_t productId = 0x01010002;
        uint32_t deviceId = 0x00123456;
        // Wire format: major, minor, build (16-bit).
        uint8_t major = 1, minor = 2;
        uint16_t build = 3;
        // The hub runs its boot loader: it refuses 0xC6 with a cause and answers 0x81/0xC1.
        bool bootLoader = false;
        // The 0xC4 scan answer: the entries (entry 0 is not read by the host).
        std::vector<uint16_t> scan{0, 50, 20, 20};
        // Reads fail (the link dies) while writes still go through.
        bool deadReads = false;
        // The boot loader answers a programmed image's check value with a failure.
        bool refuseCheck = false;
    };
    struct Radio {
        uint32_t productId = 0x01020001; // class 2: a second pen
        uint32_t deviceId = 0x00000777;
        uint32_t bindingId = 0xFFFFFFFF;
        // Answers nothing: no poll report, no reply.
        bool mute = false;
        // Runs its boot loader: its status report says the application is not running.
        bool bootLoader = false;
        // The build of the version its status report gives (bit 15: can be programmed over the
        // radio, bit 14: while its application runs).
        uint16_t build = 0x8000;
        // Not 0: the information byte of its status report as it stands (one entry follows
        // whatever its count says).
        uint8_t information = 0;
        uint16_t address = 0;
        uint8_t sequence = 0;
        // A vote base unit (product class 3): after the hub's status check every frame goes to
        // this model, whose answers come back from the radio.
        std::shared_ptr<SimVoteUnit> vote;
        bool checked = false;
    };
    struct Frame {
        uint8_t control = 0;
        uint8_t sequence = 0;
        uint16_t pan = 0, destination = 0, source = 0;
        uint8_t group = 0, id = 0;
        std::vector<uint8_t> payload;
        bool checksumOk = false;
        std::vector<uint8_t> wire; // the 128 bytes as they came
    };

    SimHub();
    explicit SimHub(Config config);

    uint16_t Vendor() const override { return 0x08d3; }
    uint16_t Product() const override { return 0x0003; }
    std::vector<uint8_t> ReportDescriptor() const override;
    bool Out(const uint8_t* data, uint32_t length) override;
    int32_t In(uint8_t* data, uint32_t capacity, uint32_t timeoutMs) override;

    // A 128-byte frame with header, payload and checksum.
    static std::vector<uint8_t> BuildFrame(uint8_t control, uint8_t sequence, uint16_t pan, uint16_t destination,
                                           uint16_t source, uint8_t group, uint8_t id,
                                           const std::vector<uint8_t>& payload);
    static Frame ParseFrame(const uint8_t* frame);

    // Queues a frame from `source` to the host (PAN id and destination the hub's).
    void SendFrame(uint16_t source, uint8_t group, uint8_t id, const std::vector<uint8_t>& payload);
    // Queues one report as it stands (its first byte is the report id).
    void SendReport(const std::vector<uint8_t>& report);
    // Adds a radio; its index.
    size_t AddRadio(Radio radio);
    Radio GetRadio(size_t index);
    // The radio asks to be bound (group 1, message 0x01).
    void SendBindRequest(size_t index);
    // A packet from a bound radio: group, message id and payload, with its next sequence number.
    void RadioSend(size_t index, uint8_t group, uint8_t id, const std::vector<uint8_t>& payload);
    // A poll report for every bound radio that is not mute.
    void PollAll();
    // Transfers fail from now on.
    void Unplug();

    std::vector<Frame> Received();
    // Waits up to 10 s until a frame the host sent satisfies `match`; true when one did.
    bool WaitForFrame(const std::function<bool(const Frame&)>& match, size_t count = 1);
    size_t CountFrames(const std::function<bool(const Frame&)>& match);
    uint16_t Pan() const { return static_cast<uint16_t>(m_config.deviceId & 0xFFFF); }
    uint16_t ShortAddress() const { return static_cast<uint16_t>(((m_config.deviceId >> 16) & 0xFF) << 8); }

private:
    void Handle(const Frame& frame);
    void HandleHub(const Frame& frame);
    void HandleRadio(Radio& radio, const Frame& frame);
    void QueueFrame(uint16_t source, uint8_t sequence, uint8_t group, uint8_t id, const std::vector<uint8_t>& payload);
    std::vector<uint8_t> StatusReport(const Radio& radio) const;

    Config m_config;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<uint8_t>> m_toHost;
    std::vector<Frame> m_received;
    std::vector<Radio> m_radios;
    uint8_t m_sequence = 0;
    bool m_unplugged = false;
};
