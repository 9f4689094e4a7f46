#include "KBSFirmware.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "KBSHubFrame.h"

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// `digits` hex digits at `text`; nullopt when one is not a hex digit.
std::optional<uint32_t> HexField(std::string_view text, size_t digits)
{
    if (text.size() < digits) return std::nullopt;
    uint32_t value = 0;
    for (size_t i = 0; i < digits; ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0) return std::nullopt;
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return value;
}

} // namespace

std::optional<KBSFirmwareName> KBSParseFirmwareName(std::string_view name)
{
    // Field widths in order; an underscore between fields, ".dat" after the last.
    constexpr size_t widths[] = {2, 4, 2, 8, 8, 1};
    uint32_t values[6] = {};
    size_t at = 0;
    for (size_t i = 0; i < 6; ++i) {
        if (i > 0) {
            if (at >= name.size() || name[at] != '_') return std::nullopt;
            ++at;
        }
        const auto value = HexField(name.substr(at), widths[i]);
        if (!value) return std::nullopt;
        values[i] = *value;
        at += widths[i];
    }
    const std::string_view rest = name.substr(at);
    if (rest.size() != 4 || rest[0] != '.' || (rest[1] | 0x20) != 'd' || (rest[2] | 0x20) != 'a' ||
        (rest[3] | 0x20) != 't')
        return std::nullopt;
    KBSFirmwareName parsed;
    parsed.productClass = static_cast<uint8_t>(values[0]);
    parsed.product = static_cast<uint16_t>(values[1]);
    parsed.component = static_cast<uint8_t>(values[2]);
    parsed.version = values[3];
    parsed.checkValue = values[4];
    parsed.forced = values[5] == 0xF;
    return parsed;
}

std::optional<std::vector<KBSFirmwareBlock>> KBSParseHexImage(std::string_view text)
{
    std::vector<KBSFirmwareBlock> blocks;
    KBSFirmwareBlock block;
    size_t filled = 0;
    size_t at = 0;
    while ((at = text.find(':', at)) != std::string_view::npos) {
        const std::string_view record = text.substr(at + 1);
        const auto count = HexField(record, 2);
        if (!count) return std::nullopt;
        if (*count == 0) break; // the end-of-file record, or an empty record ending the data
        // Count, address, type, the data and the checksum: each byte two digits.
        const size_t digits = 2 * (*count + 5);
        if (record.size() < digits) return std::nullopt;
        uint8_t sum = 0;
        std::array<uint8_t, 260> bytes{};
        for (size_t i = 0; i < *count + 5; ++i) {
            const auto value = HexField(record.substr(2 * i), 2);
            if (!value) return std::nullopt;
            bytes[i] = static_cast<uint8_t>(*value);
            sum = static_cast<uint8_t>(sum + bytes[i]);
        }
        if (sum != 0) return std::nullopt;
        if (bytes[3] == 0) {
            for (size_t i = 0; i < *count; ++i) {
                block[filled++] = bytes[4 + i];
                if (filled == KBS_FIRMWARE_BLOCK) {
                    blocks.push_back(block);
                    filled = 0;
                }
            }
        }
        at += 1 + digits;
    }
    if (filled != 0) {
        std::fill(block.begin() + static_cast<long>(filled), block.end(), 0xFF);
        blocks.push_back(block);
    }
    return blocks;
}

void KBSPutWireVersion(uint8_t* out, uint32_t version)
{
    out[0] = static_cast<uint8_t>(version >> 24);
    out[1] = static_cast<uint8_t>(version >> 16);
    out[2] = static_cast<uint8_t>(version);
    out[3] = static_cast<uint8_t>(version >> 8);
}

uint32_t KBSWireVersion(const uint8_t* in)
{
    return (static_cast<uint32_t>(in[0]) << 24) | (static_cast<uint32_t>(in[1]) << 16) |
           static_cast<uint32_t>(in[2] | (in[3] << 8));
}

bool KBSFirmware::ReadHexFile(const std::string& path, std::vector<KBSFirmwareBlock>* out)
{
    out->clear();
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return false;
    auto parsed = KBSParseHexImage(text);
    if (!parsed) return false;
    *out = std::move(*parsed);
    return true;
}

bool KBSFirmware::FindImage(const std::string& folder, uint32_t productId, uint32_t currentVersion)
{
    version = 0;
    checkValue = 0;
    available = false;
    blocks.clear();
    if (folder.empty()) return false;
    std::error_code error;
    std::vector<std::string> names;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error)) names.push_back(it->path().filename().string());
    if (error) return false;
    // A fixed order, so that which forced image is met first does not depend on the disk.
    std::sort(names.begin(), names.end());
    const uint8_t productClass = static_cast<uint8_t>(productId >> 16);
    const uint16_t product = static_cast<uint16_t>(productId);
    bool forced = false;
    bool found = false;
    std::string chosen;
    for (const std::string& name : names) {
        const auto parsed = KBSParseFirmwareName(name);
        if (!parsed || parsed->productClass != productClass || parsed->product != product ||
            parsed->component != index)
            continue;
        if (parsed->forced) {
            version = parsed->version;
            checkValue = parsed->checkValue;
            chosen = name;
            forced = true;
            found = true;
            break;
        }
        if (!found || parsed->version > version) {
            version = parsed->version;
            checkValue = parsed->checkValue;
            chosen = name;
            found = true;
        }
    }
    if (!found || (forced ? version == currentVersion : version <= currentVersion)) return false;
    available = ReadHexFile(folder + "/" + chosen, &blocks);
    return available;
}

bool KBSFirmware::FindProductImage(const std::string& folder, uint32_t productId, uint32_t currentVersion)
{
    return FindImage(folder, productId, currentVersion) || FindImage(folder, productId & 0xFFFF0000u, currentVersion);
}

KBSFirmware::BlockPayload KBSFirmware::BlockFrame(uint32_t i) const
{
    BlockPayload payload;
    KBSPutFrameWord(payload.data(), 0, static_cast<uint16_t>(i));
    std::copy(blocks[i].begin(), blocks[i].end(), payload.begin() + 2);
    return payload;
}

KBSFirmware::FinishPayload KBSFirmware::FinishFrame() const
{
    FinishPayload payload;
    for (int i = 0; i < 4; ++i) payload[i] = static_cast<uint8_t>(checkValue >> (8 * i));
    KBSPutWireVersion(payload.data() + 4, version);
    return payload;
}
