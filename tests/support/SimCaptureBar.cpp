#include "SimCaptureBar.h"

#include <algorithm>
#include <chrono>

namespace {

uint8_t CheckByte(const std::vector<uint8_t>& bytes, size_t count)
{
    uint8_t x = 0;
    for (size_t i = 0; i < count; ++i) x ^= bytes[i];
    return x;
}

size_t PacketLength(uint8_t type) { return static_cast<size_t>(type & 0x0F) + 2; }

} // namespace

SimCaptureBar::SimCaptureBar() : SimCaptureBar(Config{}) {}

SimCaptureBar::SimCaptureBar(Config config) : m_config(config)
{
    auto put = [&](uint32_t address, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) m_memory[address + i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
    };
    put(0, m_config.deviceId, 4);
    put(4, m_config.productId, 3);
    for (int i = 0; i < 4; ++i) put(13 + 2 * i, m_config.receivers[i], 2);
    m_memory[77] = 0;
    put(94, m_config.scratchpadVersion, 2);
}

void SimCaptureBar::Queue(const std::vector<uint8_t>& bytes)
{
    m_toHost.insert(m_toHost.end(), bytes.begin(), bytes.end());
    m_changed.notify_all();
}

void SimCaptureBar::Answer(std::vector<uint8_t> packet)
{
    packet.push_back(CheckByte(packet, packet.size()));
    Queue(packet);
}

void SimCaptureBar::Send(std::vector<uint8_t> packet)
{
    std::lock_guard lock(m_mutex);
    Answer(std::move(packet));
}

void SimCaptureBar::SendRaw(const std::vector<uint8_t>& bytes)
{
    std::lock_guard lock(m_mutex);
    Queue(bytes);
}

void SimCaptureBar::SetStoredInk(std::vector<uint8_t> bytes)
{
    std::lock_guard lock(m_mutex);
    m_store = std::move(bytes);
}

void SimCaptureBar::SetDownloadShortfall(uint32_t missing)
{
    std::lock_guard lock(m_mutex);
    m_shortfall = missing;
}

void SimCaptureBar::Unplug()
{
    std::lock_guard lock(m_mutex);
    m_unplugged = true;
    m_changed.notify_all();
}

void SimCaptureBar::SetObserver(std::function<void(const std::vector<uint8_t>&)> observer)
{
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

bool SimCaptureBar::Out(const uint8_t* data, uint32_t length)
{
    std::vector<std::vector<uint8_t>> done;
    std::function<void(const std::vector<uint8_t>&)> observer;
    {
        std::lock_guard lock(m_mutex);
        if (m_unplugged) return false;
        for (uint32_t i = 0; i < length; ++i) {
            if (m_rawExpected > 0) {
                m_raw.push_back(data[i]);
                if (--m_rawExpected == 0) {
                    m_lastBlock = std::move(m_raw);
                    m_raw.clear();
                    Answer({0xA1, 0x00});
                }
                continue;
            }
            m_fromHost.push_back(data[i]);
            if (m_fromHost.size() == PacketLength(m_fromHost[0])) {
                std::vector<uint8_t> packet = std::move(m_fromHost);
                m_fromHost.clear();
                m_received.push_back(packet);
                Handle(packet);
                done.push_back(std::move(packet));
            }
        }
        observer = m_observer;
        m_changed.notify_all();
    }
    if (observer)
        for (const auto& packet : done) observer(packet);
    return true;
}

int32_t SimCaptureBar::In(uint8_t* data, uint32_t capacity, uint32_t timeoutMs)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_unplugged || !m_toHost.empty(); });
    if (m_unplugged) return -1;
    const uint32_t n = std::min<uint32_t>({capacity, m_config.packetSize, static_cast<uint32_t>(m_toHost.size())});
    for (uint32_t i = 0; i < n; ++i) {
        data[i] = m_toHost.front();
        m_toHost.pop_front();
    }
    if (n > 0) ++m_dataReads;
    return static_cast<int32_t>(n);
}

void SimCaptureBar::Handle(const std::vector<uint8_t>& p)
{
    if (p.back() != CheckByte(p, p.size() - 1)) return;
    auto word = [&](size_t at) { return static_cast<uint32_t>(p[at] << 8 | p[at + 1]); };
    switch (p[0]) {
    case 0x11:
        if (m_identifies++ >= m_config.silentIdentifies) Answer({0x21, 0x00});
        break;
    case 0x53: Answer({0x92, m_config.status, 0x00}); break;
    case 0x43: Answer({0x23, m_config.versions[0], m_config.versions[1], m_config.versions[2]}); break;
    case 0x33: Answer({0xE2, m_config.dspVersions[0], m_config.dspVersions[1]}); break;
    case 0x13: {
        const uint32_t address = word(1);
        const uint8_t n = std::min<uint8_t>(p[3], 8);
        std::vector<uint8_t> answer{0x1B, p[1], p[2], p[3]};
        for (uint32_t i = 0; i < 8; ++i)
            answer.push_back(i < n && address + i < m_memory.size() ? m_memory[address + i] : 0);
        Answer(answer);
        break;
    }
    case 0x1B: {
        const uint32_t address = word(1);
        for (uint32_t i = 0; i < std::min<uint32_t>(p[3], 8) && address + i < m_memory.size(); ++i)
            m_memory[address + i] = p[4 + i];
        Answer({0xA1, 0x00});
        break;
    }
    case 0xF1: {
        std::vector<uint8_t> answer{0x1E};
        answer.insert(answer.end(), m_config.buttons.begin(), m_config.buttons.end());
        Answer(answer);
        break;
    }
    case 0x52: {
        const auto size = static_cast<uint32_t>(m_store.size());
        Answer({0x45, static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8),
                static_cast<uint8_t>(size), 0x00});
        break;
    }
    case 0x31: m_reporting = true; break;
    case 0x41: m_reporting = false; break;
    case 0x25: m_keys[p[1]] = static_cast<uint32_t>(p[2] << 24 | p[3] << 16 | p[4] << 8 | p[5]); break;
    case 0x81: {
        const uint32_t v = m_keys[p[1]];
        Answer({0x25, p[1], static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                static_cast<uint8_t>(v)});
        break;
    }
    case 0x91:
    case 0xA1: Answer({0xA1, 0x00}); break;
    case 0x16:
        m_rawExpected = word(1);
        Answer({0xA1, 0x00});
        break;
    case 0x12:
        m_committed[static_cast<uint16_t>(word(1))] = m_lastBlock;
        Answer({0xA1, 0x00});
        break;
    case 0x62: {
        const auto total = static_cast<uint32_t>(m_store.size() + m_shortfall);
        Answer({0x64, static_cast<uint8_t>(total >> 24), static_cast<uint8_t>(total >> 16), static_cast<uint8_t>(total >> 8),
                static_cast<uint8_t>(total)});
        Queue(m_store);
        if (m_shortfall == 0) Answer({0x84, 0, 0, 0, 0});
        break;
    }
    case 0x72: m_store.clear(); break;
    default: break;
    }
}

std::vector<std::vector<uint8_t>> SimCaptureBar::Received()
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

size_t SimCaptureBar::CountReceived(uint8_t type)
{
    std::lock_guard lock(m_mutex);
    return static_cast<size_t>(
        std::count_if(m_received.begin(), m_received.end(), [&](const auto& p) { return p[0] == type; }));
}

bool SimCaptureBar::WaitForPacket(uint8_t type, size_t count)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] {
        return static_cast<size_t>(std::count_if(m_received.begin(), m_received.end(),
                                                 [&](const auto& p) { return p[0] == type; })) >= count;
    });
}

uint32_t SimCaptureBar::DataReads()
{
    std::lock_guard lock(m_mutex);
    return m_dataReads;
}

std::vector<uint8_t> SimCaptureBar::Memory(uint32_t address, uint32_t length)
{
    std::lock_guard lock(m_mutex);
    return {m_memory.begin() + address, m_memory.begin() + address + length};
}

std::map<uint16_t, std::vector<uint8_t>> SimCaptureBar::CommittedBlocks()
{
    std::lock_guard lock(m_mutex);
    return m_committed;
}

bool SimCaptureBar::Reporting()
{
    std::lock_guard lock(m_mutex);
    return m_reporting;
}

std::vector<uint8_t> SimCaptureBar::OneStoredStroke()
{
    std::vector<bool> bits;
    auto put = [&](uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) bits.push_back((v >> i & 1) != 0);
    };
    put(31, 5), put(2, 5), put(1, 16);
    put(28, 5), put(1, 1), put(1000, 17), put(2000, 17);
    put(24, 5), put(29, 5), put(31, 5), put(31, 5);
    while (bits.size() % 8 != 0) bits.push_back(false);
    std::vector<uint8_t> bytes(bits.size() / 8);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i]) bytes[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    return bytes;
}
