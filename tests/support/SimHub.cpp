#include "SimHub.h"

#include <algorithm>
#include <chrono>

namespace {

void PutLe16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutLe32(std::vector<uint8_t>& out, uint32_t value)
{
    PutLe16(out, static_cast<uint16_t>(value));
    PutLe16(out, static_cast<uint16_t>(value >> 16));
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

} // namespace

SimHub::SimHub() : SimHub(Config{}) {}
SimHub::SimHub(Config config) : m_config(std::move(config)) {}

std::vector<uint8_t> SimHub::ReportDescriptor() const
{
    // Vendor page; 128 data bytes each way, without report ids.
    return {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75,
            0x08, 0x96, 0x80, 0x00, 0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0};
}

std::vector<uint8_t> SimHub::BuildFrame(uint8_t control, uint8_t sequence, uint16_t pan, uint16_t destination,
                                        uint16_t source, uint8_t group, uint8_t id, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> frame(128, 0);
    const size_t n = std::min<size_t>(payload.size(), 115);
    frame[0] = control;
    frame[1] = 0x88;
    frame[2] = sequence;
    frame[3] = static_cast<uint8_t>(pan);
    frame[4] = static_cast<uint8_t>(pan >> 8);
    frame[5] = static_cast<uint8_t>(destination);
    frame[6] = static_cast<uint8_t>(destination >> 8);
    frame[7] = static_cast<uint8_t>(source);
    frame[8] = static_cast<uint8_t>(source >> 8);
    frame[9] = group;
    frame[10] = id;
    frame[11] = static_cast<uint8_t>(n);
    std::copy_n(payload.begin(), n, frame.begin() + 12);
    uint8_t check = 0;
    for (size_t i = 9; i < 12 + n; ++i) check ^= frame[i];
    frame[12 + n] = check;
    return frame;
}

SimHub::Frame SimHub::ParseFrame(const uint8_t* f)
{
    Frame frame;
    frame.control = f[0];
    frame.sequence = f[2];
    frame.pan = Le16(f + 3);
    frame.destination = Le16(f + 5);
    frame.source = Le16(f + 7);
    frame.group = f[9];
    frame.id = f[10];
    const size_t n = std::min<size_t>(f[11], 115);
    frame.payload.assign(f + 12, f + 12 + n);
    uint8_t check = 0;
    for (size_t i = 9; i < 12 + n; ++i) check ^= f[i];
    frame.checksumOk = f[11] <= 115 && check == f[12 + n];
    frame.wire.assign(f, f + 128);
    return frame;
}

bool SimHub::Out(const uint8_t* data, uint32_t length)
{
    if (length < 2) return false;
    uint8_t bytes[128] = {};
    std::copy_n(data + 1, std::min<uint32_t>(length - 1, 128), bytes);
    const Frame frame = ParseFrame(bytes);
    {
        std::lock_guard lock(m_mutex);
        if (m_unplugged) return false;
        m_received.push_back(frame);
        if (frame.checksumOk) Handle(frame);
        m_changed.notify_all();
    }
    return true;
}

int32_t SimHub::In(uint8_t* data, uint32_t capacity, uint32_t timeoutMs)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_unplugged || !m_toHost.empty(); });
    if (m_unplugged || m_config.deadReads) return -1;
    if (m_toHost.empty()) return 0;
    const auto n = static_cast<uint32_t>(std::min<size_t>(capacity, m_toHost.front().size()));
    std::copy_n(m_toHost.front().begin(), n, data);
    m_toHost.pop_front();
    return static_cast<int32_t>(n);
}

void SimHub::QueueFrame(uint16_t source, uint8_t sequence, uint8_t group, uint8_t id,
                        const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> report{0};
    const std::vector<uint8_t> frame = BuildFrame(0x61, sequence, Pan(), 0, source, group, id, payload);
    report.insert(report.end(), frame.begin(), frame.end());
    m_toHost.push_back(std::move(report));
    m_changed.notify_all();
}

void SimHub::SendFrame(uint16_t source, uint8_t group, uint8_t id, const std::vector<uint8_t>& payload)
{
    std::lock_guard lock(m_mutex);
    QueueFrame(source, m_sequence++, group, id, payload);
}

void SimHub::SendReport(const std::vector<uint8_t>& report)
{
    std::lock_guard lock(m_mutex);
    m_toHost.push_back(report);
    m_changed.notify_all();
}

size_t SimHub::AddRadio(Radio radio)
{
    std::lock_guard lock(m_mutex);
    m_radios.push_back(radio);
    return m_radios.size() - 1;
}

SimHub::Radio SimHub::GetRadio(size_t index)
{
    std::lock_guard lock(m_mutex);
    return m_radios.at(index);
}

void SimHub::SendBindRequest(size_t index)
{
    std::lock_guard lock(m_mutex);
    Radio& radio = m_radios.at(index);
    std::vector<uint8_t> payload{0, 0, static_cast<uint8_t>(radio.productId), static_cast<uint8_t>(radio.productId >> 8),
                                 static_cast<uint8_t>(radio.productId >> 16)};
    PutLe32(payload, radio.deviceId);
    PutLe32(payload, radio.bindingId);
    QueueFrame(0xFFFF, ++radio.sequence, 1, 0x01, payload);
}

void SimHub::RadioSend(size_t index, uint8_t group, uint8_t id, const std::vector<uint8_t>& payload)
{
    std::lock_guard lock(m_mutex);
    Radio& radio = m_radios.at(index);
    QueueFrame(radio.address, ++radio.sequence, group, id, payload);
}

void SimHub::PollAll()
{
    std::lock_guard lock(m_mutex);
    for (const Radio& radio : m_radios) {
        if (radio.address == 0 || radio.mute) continue;
        std::vector<uint8_t> payload;
        PutLe16(payload, Pan());
        PutLe16(payload, radio.address);
        QueueFrame(ShortAddress(), m_sequence++, 0x80, 0x09, payload);
    }
}

void SimHub::Unplug()
{
    std::lock_guard lock(m_mutex);
    m_unplugged = true;
    m_changed.notify_all();
}

std::vector<SimHub::Frame> SimHub::Received()
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

size_t SimHub::CountFrames(const std::function<bool(const Frame&)>& match)
{
    std::lock_guard lock(m_mutex);
    return static_cast<size_t>(std::count_if(m_received.begin(), m_received.end(), match));
}

bool SimHub::WaitForFrame(const std::function<bool(const Frame&)>& match, size_t count)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] {
        return static_cast<size_t>(std::count_if(m_received.begin(), m_received.end(), match)) >= count;
    });
}

std::vector<uint8_t> SimHub::StatusReport(const Radio& radio) const
{
    // Product id bytes, device id, information byte (0x10: application running; one component),
    // the component's version (wire format) and four bytes the host does not read.
    std::vector<uint8_t> payload{static_cast<uint8_t>(radio.productId), static_cast<uint8_t>(radio.productId >> 8),
                                 static_cast<uint8_t>(radio.productId >> 16)};
    PutLe32(payload, radio.deviceId);
    payload.push_back(radio.information != 0 ? radio.information : radio.bootLoader ? 0x01 : 0x11);
    payload.insert(payload.end(), {1, 0, static_cast<uint8_t>(radio.build), static_cast<uint8_t>(radio.build >> 8), 0,
                                   0, 0, 0});
    return payload;
}

void SimHub::Handle(const Frame& frame)
{
    if (frame.group == 0x80 || frame.group == 0x81) {
        HandleHub(frame);
        return;
    }
    if (frame.destination == 0xFFFE && frame.group == 1 && frame.id == 0xC2 && frame.payload.size() >= 14) {
        // Bind accept: the radio with that device id takes its address and announces itself.
        const uint32_t deviceId = Le16(&frame.payload[6]) | (static_cast<uint32_t>(Le16(&frame.payload[8])) << 16);
        for (Radio& radio : m_radios) {
            if (radio.deviceId != deviceId || radio.mute) continue;
            radio.address = Le16(&frame.payload[2]);
            radio.bindingId = Le16(&frame.payload[10]) | (static_cast<uint32_t>(Le16(&frame.payload[12])) << 16);
            QueueFrame(radio.address, ++radio.sequence, 1, 0x02, {});
        }
        return;
    }
    for (Radio& radio : m_radios) {
        if (radio.address == 0 || radio.address != frame.destination) continue;
        QueueFrame(ShortAddress(), m_sequence++, 0x80, 0x07, {0});
        if (!radio.mute) HandleRadio(radio, frame);
        return;
    }
}

void SimHub::HandleHub(const Frame& frame)
{
    const uint16_t hub = ShortAddress();
    auto status = [&](uint8_t group, uint8_t id, uint8_t cause) { QueueFrame(hub, m_sequence++, group, 0x0F, {id, cause}); };
    if (frame.group == 0x81) {
        if (frame.id == 0xC1)
            QueueFrame(hub, m_sequence++, 0x81, 0x01,
                       {static_cast<uint8_t>(m_config.productId), static_cast<uint8_t>(m_config.productId >> 8),
                        static_cast<uint8_t>(m_config.productId >> 16)});
        else if (frame.id == 0xC3 && frame.payload.size() >= 2)
            QueueFrame(hub, m_sequence++, 0x81, 0x03, {frame.payload[0], frame.payload[1]});
        else if (frame.id == 0xC4 && frame.payload.size() >= 4)
            QueueFrame(hub, m_sequence++, 0x81, 0x04,
                       {static_cast<uint8_t>(m_config.refuseCheck ? 1 : 0), frame.payload[0], frame.payload[1],
                        frame.payload[2], frame.payload[3]});
        else
            status(0x81, frame.id, 0);
        return;
    }
    switch (frame.id) {
    case 0xC6:
        if (m_config.bootLoader) {
            status(0x80, 0xC6, 1);
        } else {
            std::vector<uint8_t> payload{static_cast<uint8_t>(m_config.productId),
                                         static_cast<uint8_t>(m_config.productId >> 8),
                                         static_cast<uint8_t>(m_config.productId >> 16)};
            PutLe32(payload, m_config.deviceId);
            payload.insert(payload.end(), {0, m_config.major, m_config.minor});
            PutLe16(payload, m_config.build);
            QueueFrame(hub, m_sequence++, 0x80, 0x06, payload);
        }
        break;
    case 0xC4: {
        std::vector<uint8_t> payload{0, 0, static_cast<uint8_t>(m_config.scan.size())};
        for (const uint16_t entry : m_config.scan) PutLe16(payload, entry);
        QueueFrame(hub, m_sequence++, 0x80, 0x04, payload);
        break;
    }
    case 0x29: {
        if (frame.payload.size() < 4) break;
        const uint16_t address = Le16(&frame.payload[2]);
        for (const Radio& radio : m_radios)
            if (radio.address == address && address != 0 && !radio.mute)
                QueueFrame(hub, m_sequence++, 0x80, 0x09, frame.payload);
        break;
    }
    default: status(0x80, frame.id, 0); break;
    }
}

void SimHub::HandleRadio(Radio& radio, const Frame& frame)
{
    if (frame.group == 1 && frame.id == 0x4E) { // unbind
        radio.address = 0;
        return;
    }
    if (frame.group == 1 && frame.id == 0x45) { // restarts in its boot loader
        radio.bootLoader = true;
        radio.address = 0;
        return;
    }
    if (frame.group == 5 && frame.id == 0xC3 && frame.payload.size() >= 2) { // a firmware block: echoed
        QueueFrame(radio.address, ++radio.sequence, 5, 0x03, {frame.payload[0], frame.payload[1]});
        return;
    }
    if (frame.group == 5 && frame.id == 0xC4) { // the image's check: accepted
        QueueFrame(radio.address, ++radio.sequence, 5, 0x04, {0});
        return;
    }
    if (frame.group == 1 && frame.id == 0xC3 && (!radio.vote || !radio.checked)) {
        radio.checked = true;
        QueueFrame(radio.address, ++radio.sequence, 1, 0x03, StatusReport(radio));
        return;
    }
    if (radio.vote) {
        std::vector<uint8_t> bytes{frame.group, frame.id, static_cast<uint8_t>(frame.payload.size())};
        bytes.insert(bytes.end(), frame.payload.begin(), frame.payload.end());
        radio.vote->Receive(bytes, [&](std::vector<uint8_t> answer) {
            answer.resize(std::max<size_t>(answer.size(), 3));
            QueueFrame(radio.address, ++radio.sequence, answer[0], answer[1],
                       std::vector<uint8_t>(answer.begin() + 3, answer.end()));
        });
        return;
    }
    if (frame.id >= 0xC0)
        QueueFrame(radio.address, ++radio.sequence, frame.group, static_cast<uint8_t>(frame.id & 0x1F), {1});
    else if (frame.id >= 0x80)
        QueueFrame(radio.address, ++radio.sequence, frame.group, 0x0F, {frame.id, 0});
}
