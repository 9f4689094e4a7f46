#include "KBSProtocolFactoryImpl.h"

#include <cstdio>
#include <fstream>
#include <new>
#include <sstream>

#include "KBSProtocolImpl.h"

std::optional<std::string> KBSReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || size > (64 << 20)) return std::nullopt;
    in.seekg(0);
    std::string text(static_cast<size_t>(size), '\0');
    if (!in.read(text.data(), size)) return std::nullopt;
    return text;
}

KBSProtocolFactoryImpl::KBSProtocolFactoryImpl(std::string folder, KBSBarClock* clock)
    : m_folder(std::move(folder)), m_clock(clock)
{
}

bool KBSProtocolFactoryImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KBSProtocolFactory, IID_KOSInterface);
}

bool KBSProtocolFactoryImpl::CreateProtocol(KBSProtocol** out)
{
    *out = new (std::nothrow) KBSProtocolImpl(this, m_clock);
    return *out != nullptr;
}

void KBSProtocolFactoryImpl::LoadFirmware()
{
    if (m_firmwareRead) return;
    m_firmwareRead = true;
    if (const auto text = KBSReadFile(m_folder + "/firmware.dat"))
        if (auto image = KBSParseFirmware(*text)) m_firmware = std::move(*image);
}

uint32_t KBSProtocolFactoryImpl::GetFirmwareBlockCount()
{
    std::lock_guard lock(m_mutex);
    LoadFirmware();
    return static_cast<uint32_t>(m_firmware.blocks.size());
}

bool KBSProtocolFactoryImpl::GetFirmwareBlock(uint32_t index, uint16_t* blockNumber, std::vector<uint8_t>* data)
{
    std::lock_guard lock(m_mutex);
    LoadFirmware();
    if (index >= m_firmware.blocks.size()) return false;
    *blockNumber = static_cast<uint16_t>(m_firmware.blocks[index].address >> 12);
    *data = m_firmware.blocks[index].data;
    return true;
}

std::vector<uint8_t> KBSProtocolFactoryImpl::GetFirmwareHeader()
{
    std::lock_guard lock(m_mutex);
    LoadFirmware();
    return m_firmware.header;
}

std::optional<std::vector<uint8_t>> KBSProtocolFactoryImpl::GetConfigurationBlock(int32_t productId)
{
    char name[32];
    std::snprintf(name, sizeof name, "0x%08X.dat", static_cast<uint32_t>(productId));
    std::lock_guard lock(m_mutex);
    auto it = m_configurations.find(name);
    if (it == m_configurations.end()) {
        std::optional<std::vector<uint8_t>> block;
        if (const auto text = KBSReadFile(m_folder + "/" + name)) block = KBSParseConfigurationBlock(*text);
        it = m_configurations.emplace(name, std::move(block)).first;
    }
    return it->second;
}
