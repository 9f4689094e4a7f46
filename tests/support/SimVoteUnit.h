// A vote base unit as the host sees it over its byte link: it answers the identification with its
// base info, acknowledges question packets, start, stop and handset states (unless told to hold
// an acknowledgement back) and every other command it takes, reports and changes its radio channel, measures the noise of a
// channel from a table, and sends voter data when a test asks. Frames are type, command, N and N
// payload bytes. Every frame the host wrote is recorded.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

class SimVoteUnit {
public:
    struct Config {
        uint32_t unitNumber = 0x000102;
        uint32_t deviceId = 0x00004321;
        // Firmware records: a, b, c (c in 14 bits).
        std::vector<std::array<uint32_t, 3>> firmware{{1, 2, 300}};
        uint8_t channel = 5;
        // Noise reading per channel 1 to 15 (index 0 unused).
        std::array<uint8_t, 16> noise{0, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40};
        // Answers identification.
        bool identifies = true;
    };

    SimVoteUnit() = default;
    explicit SimVoteUnit(Config config) : m_config(std::move(config)) {}

    // The host wrote `frame`; the answers go to `send`.
    void Receive(const std::vector<uint8_t>& frame, const std::function<void(std::vector<uint8_t>)>& send)
    {
        if (frame.size() < 3) return;
        std::vector<std::vector<uint8_t>> answers;
        {
            std::lock_guard lock(m_mutex);
            m_written.push_back(frame);
            const uint8_t type = frame[0], command = frame[1];
            auto status = [&](uint8_t what) {
                if (m_held.count(what) == 0)
                    answers.push_back({0x03, 0x0F, 2, what, 0});
                else
                    m_pending.push_back({0x03, 0x0F, 2, what, 0});
            };
            if (type == 0x01 && command == 0xC3 && m_config.identifies) answers.push_back(BaseInfo());
            if (type == 0xF0 && command == 0xC0) answers.push_back({0xF0, 0x00, 1, m_config.channel});
            if (type == 0x03) {
                if (command == 0x82 && frame.size() >= 4) {
                    m_option = frame[3];
                    status(0x82);
                }
                if (command == 0x83) status(0x83);
                if (command == 0x85) status(0x85);
                if (command == 0x86) status(0x86);
                if (command == 0x87) {
                    m_states.assign(frame.begin() + 3, frame.end());
                    status(0x87);
                }
                if (command == 0x8A && frame.size() >= 4) {
                    m_config.channel = frame[3];
                    status(0x8A);
                }
                if (command == 0xCB) {
                    m_measured.push_back(m_config.channel);
                    if (m_held.count(0xCB) == 0)
                        answers.push_back({0x03, 0x0B, 1, m_config.noise[m_config.channel & 15]});
                }
            }
        }
        for (auto& answer : answers) send(std::move(answer));
    }

    // Holds the acknowledgements of `command` back until Release; 0xCB holds back (and drops) the
    // noise readings.
    void Hold(uint8_t command)
    {
        std::lock_guard lock(m_mutex);
        m_held.insert(command);
    }
    // The acknowledgements held back, in order; `command` is no longer held.
    std::vector<std::vector<uint8_t>> Release(uint8_t command)
    {
        std::lock_guard lock(m_mutex);
        m_held.erase(command);
        std::vector<std::vector<uint8_t>> out, keep;
        for (auto& frame : m_pending) (frame[3] == command ? out : keep).push_back(frame);
        m_pending = keep;
        return out;
    }
    // Voter data: handset, question number, answer code, time (24 bits) per record.
    static std::vector<uint8_t> VoterData(const std::vector<std::array<uint32_t, 4>>& records)
    {
        std::vector<uint8_t> frame{0x03, 0x01, static_cast<uint8_t>(1 + 6 * records.size()),
                                   static_cast<uint8_t>(records.size())};
        for (const auto& r : records)
            frame.insert(frame.end(), {static_cast<uint8_t>(r[0]), static_cast<uint8_t>(r[1]), static_cast<uint8_t>(r[2]),
                                       static_cast<uint8_t>(r[3]), static_cast<uint8_t>(r[3] >> 8),
                                       static_cast<uint8_t>(r[3] >> 16)});
        return frame;
    }

    std::vector<std::vector<uint8_t>> Written()
    {
        std::lock_guard lock(m_mutex);
        return m_written;
    }
    // The frames written with this type and command.
    std::vector<std::vector<uint8_t>> Written(uint8_t type, uint8_t command)
    {
        std::vector<std::vector<uint8_t>> out;
        for (auto& frame : Written())
            if (frame[0] == type && frame[1] == command) out.push_back(frame);
        return out;
    }
    void ClearWritten()
    {
        std::lock_guard lock(m_mutex);
        m_written.clear();
    }
    std::vector<uint8_t> Measured()
    {
        std::lock_guard lock(m_mutex);
        return m_measured;
    }
    uint8_t Channel()
    {
        std::lock_guard lock(m_mutex);
        return m_config.channel;
    }
    int Option()
    {
        std::lock_guard lock(m_mutex);
        return m_option;
    }
    std::vector<uint8_t> States()
    {
        std::lock_guard lock(m_mutex);
        return m_states;
    }
    const Config& Settings() const { return m_config; }

private:
    std::vector<uint8_t> BaseInfo() const
    {
        std::vector<uint8_t> frame{0x01, 0x03, 0};
        const uint32_t n = m_config.unitNumber, id = m_config.deviceId;
        frame.insert(frame.end(), {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                                   static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
                                   static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 24),
                                   static_cast<uint8_t>(m_config.firmware.size())});
        for (const auto& f : m_config.firmware)
            frame.insert(frame.end(), {static_cast<uint8_t>(f[0]), static_cast<uint8_t>(f[1]),
                                       static_cast<uint8_t>(f[2]), static_cast<uint8_t>(f[2] >> 8), 0, 0, 0, 0});
        frame[2] = static_cast<uint8_t>(frame.size() - 3);
        return frame;
    }

    Config m_config;
    std::mutex m_mutex;
    std::vector<std::vector<uint8_t>> m_written;
    std::set<uint8_t> m_held;
    std::vector<std::vector<uint8_t>> m_pending;
    std::vector<uint8_t> m_measured;
    std::vector<uint8_t> m_states;
    int m_option = -1;
};
