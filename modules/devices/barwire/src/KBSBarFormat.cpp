#include "KBSBarFormat.h"

#include <cmath>

namespace {

constexpr size_t kMaxImage = 16u << 20;

struct PenEntry {
    int8_t pen;
    int8_t flags;
};

// Reduced pen byte 0..19 to pen and flags.
constexpr PenEntry kPens[20] = {{-1, -1}, {1, 0}, {4, 0}, {3, 0}, {2, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {10, 0},
                                {9, 0},   {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {0, 1}, {0, 2}, {0, 4}, {0, 8}};

std::array<uint32_t, 256> MakeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) != 0 ? (c << 1) ^ 0x04C11DB7u : c << 1;
        table[i] = c;
    }
    return table;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A hexadecimal number at the start of `text` ("%x": leading blanks, an optional 0x, digits).
std::optional<uint32_t> ParseHex(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && i + 2 < text.size() &&
        HexDigit(text[i + 2]) >= 0)
        i += 2;
    uint64_t value = 0;
    size_t digits = 0;
    for (; i < text.size() && HexDigit(text[i]) >= 0; ++i, ++digits) {
        value = value * 16 + static_cast<uint64_t>(HexDigit(text[i]));
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    if (digits == 0) return std::nullopt;
    return static_cast<uint32_t>(value);
}

// Splits on line feeds; a carriage return before the feed is dropped.
class Lines {
public:
    explicit Lines(std::string_view text) : m_text(text) {}
    bool Next(std::string_view* line)
    {
        if (m_at >= m_text.size()) return false;
        size_t end = m_text.find('\n', m_at);
        if (end == std::string_view::npos) end = m_text.size();
        *line = m_text.substr(m_at, end - m_at);
        if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
        m_at = end + 1;
        return true;
    }

private:
    std::string_view m_text;
    size_t m_at = 0;
};

} // namespace

uint8_t KBSCheckByte(const uint8_t* bytes, uint32_t count)
{
    uint8_t x = 0;
    for (uint32_t i = 0; i < count; ++i) x ^= bytes[i];
    return x;
}

KBSPen KBSPenFromByte(uint32_t byte)
{
    uint32_t reduced = byte;
    while (reduced > 20) {
        if (reduced <= 32) return {};
        reduced -= 32;
    }
    // The table has entries for 0..19 only: a reduced 20 is no pen.
    if (reduced >= 20) return {};
    const PenEntry entry = kPens[reduced];
    if (entry.pen < 0) return {};
    return {entry.pen, byte > 20 ? 0 : entry.flags};
}

void KBSPointFromBytes(const uint8_t bytes[4], float* x, float* y)
{
    const int32_t rawX = bytes[0] << 8 | bytes[1];
    int32_t rawY = bytes[2] << 8 | bytes[3];
    // Above 327.00 the value is negative: 0xFF9C is -1.00, 0xFFFF is -0.01.
    if (rawY > 32700) rawY -= 65536;
    *x = static_cast<float>(rawX / 100.0);
    *y = static_cast<float>(rawY / 100.0);
}

int32_t KBSButtonCode(uint8_t value)
{
    switch (value) {
    case 2: return 1;
    case 3: return 2;
    case 4: return 0x20000;
    case 5: return KBS_BUTTON_HOLD;
    case 6: return 4;
    case 7: return 3;
    case 8: return 7;
    default: return 0;
    }
}

std::array<int32_t, 2> KBSPMVersion(uint8_t value)
{
    if (value < 100) return {1, value};
    if (value < 199) return {2, value - 99};
    return {3, value - 198};
}

double KBSBoardAngle(double x1, double y1, double x2, double y2)
{
    double angle = std::atan2(y2 - y1, x2 - x1) * 360.0 / 6.283185307179586 - 90.0;
    if (angle < 0) angle += 360.0;
    return angle;
}

uint32_t KBSCrc32(const uint8_t* data, size_t length)
{
    if (length == 0) return 0;
    static const std::array<uint32_t, 256> table = MakeCrcTable();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

std::optional<std::vector<uint8_t>> KBSParseConfigurationBlock(std::string_view text)
{
    std::vector<uint8_t> block;
    Lines lines(text);
    std::string_view line;
    while (lines.Next(&line) && line.size() >= 4) {
        const auto value = ParseHex(line.substr(0, 4));
        if (!value) return std::nullopt;
        block.push_back(static_cast<uint8_t>(*value));
        if (block.size() > 0x10000) return std::nullopt;
    }
    if (block.size() < 8) return std::nullopt;
    return block;
}

std::optional<KBSFirmwareImage> KBSParseFirmware(std::string_view text)
{
    KBSFirmwareImage image;
    if (!text.empty() && text[0] == '{') {
        const size_t close = text.find('}');
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view digits = text.substr(1, close - 1);
        if (digits.size() % 2 != 0) return std::nullopt;
        for (size_t i = 0; i < digits.size(); i += 2) {
            const int hi = HexDigit(digits[i]), lo = HexDigit(digits[i + 1]);
            if (hi < 0 || lo < 0) return std::nullopt;
            image.header.push_back(static_cast<uint8_t>(hi << 4 | lo));
        }
        if (image.header.size() < 2) return std::nullopt;
        // The data begins after the brace and the line end.
        text.remove_prefix(std::min(text.size(), close + 3));
    }
    std::vector<uint8_t> bytes;
    std::optional<uint32_t> start;
    Lines lines(text);
    std::string_view line;
    while (lines.Next(&line)) {
        if (line.empty()) continue;
        const auto count = ParseHex(line);
        std::string_view addressLine;
        if (!count || !lines.Next(&addressLine)) return std::nullopt;
        const auto address = ParseHex(addressLine);
        if (!address) return std::nullopt;
        if (!start) start = *address;
        if (*count > kMaxImage || bytes.size() + *count > kMaxImage) return std::nullopt;
        for (uint32_t i = 0; i < *count; ++i) {
            std::string_view byteLine;
            if (!lines.Next(&byteLine)) return std::nullopt; // the count runs past the file
            const auto value = ParseHex(byteLine);
            if (!value || *value > 0xFF) return std::nullopt;
            bytes.push_back(static_cast<uint8_t>(*value));
        }
    }
    if (!start) return image.header.empty() ? std::nullopt : std::optional<KBSFirmwareImage>(image);
    for (size_t at = 0; at < bytes.size(); at += KBS_FIRMWARE_BLOCK_SIZE) {
        KBSFirmwareBlock block;
        block.address = *start + static_cast<uint32_t>(at);
        block.data.assign(KBS_FIRMWARE_BLOCK_SIZE, 0xFF);
        std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                  bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + KBS_FIRMWARE_BLOCK_SIZE)),
                  block.data.begin());
        image.blocks.push_back(std::move(block));
    }
    return image;
}
