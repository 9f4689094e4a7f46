#include "KGSEmfWriter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>


namespace {
void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void Set32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}
constexpr uint32_t kHeaderSize = 88;
} // namespace

KGSEmfWriter::KGSEmfWriter(int32_t width, int32_t height) : m_width(width), m_height(height)
{
    m_bytes.resize(kHeaderSize, 0);
    m_records = 1;
}

uint32_t KGSEmfWriter::Float(float f) { return std::bit_cast<uint32_t>(f); }

void KGSEmfWriter::Raw(uint32_t type, const std::vector<uint8_t>& payload)
{
    Put32(m_bytes, type);
    Put32(m_bytes, static_cast<uint32_t>(8 + payload.size()));
    m_bytes.insert(m_bytes.end(), payload.begin(), payload.end());
    ++m_records;
}

void KGSEmfWriter::Record(uint32_t type, std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> payload;
    for (uint32_t w : words) Put32(payload, w);
    Raw(type, payload);
}

uint32_t KGSEmfWriter::CreateFont(const std::u16string& face, int32_t height, bool bold, bool italic, bool underline,
                                  bool strike)
{
    const uint32_t handle = m_nextHandle++;
    CreateFontAt(handle, face, height, bold, italic, underline, strike);
    return handle;
}

void KGSEmfWriter::CreateFontAt(uint32_t handle, const std::u16string& face, int32_t height, bool bold, bool italic,
                                bool underline, bool strike)
{
    std::vector<uint8_t> p;
    Put32(p, handle);
    Put32(p, static_cast<uint32_t>(height));
    Put32(p, 0); // width
    Put32(p, 0); // escapement
    Put32(p, 0); // orientation
    Put32(p, bold ? 700 : 400);
    p.push_back(italic ? 1 : 0);
    p.push_back(underline ? 1 : 0);
    p.push_back(strike ? 1 : 0);
    p.push_back(1); // DEFAULT_CHARSET
    for (int i = 0; i < 4; ++i) p.push_back(0);
    for (size_t i = 0; i < 32; ++i) {
        const char16_t c = i < face.size() && i < 31 ? face[i] : 0;
        p.push_back(static_cast<uint8_t>(c));
        p.push_back(static_cast<uint8_t>(c >> 8));
    }
    Raw(82, p);
}

uint32_t KGSEmfWriter::CreateBrush(uint32_t colorref)
{
    const uint32_t handle = m_nextHandle++;
    Record(39, {handle, 0 /* BS_SOLID */, colorref, 0});
    return handle;
}

void KGSEmfWriter::TextOut(int32_t x, int32_t y, const std::u16string& text, const std::vector<int32_t>& advances)
{
    if (text.empty()) return;
    const uint32_t n = static_cast<uint32_t>(text.size());
    const uint32_t textBytes = (n * 2 + 3) & ~3u;
    const uint32_t offString = 76, offDx = offString + textBytes;
    std::vector<uint8_t> p;
    int32_t width = 0;
    for (uint32_t i = 0; i < n; ++i) width += i < advances.size() ? advances[i] : 0;
    // Bounds (inclusive), graphics mode GM_COMPATIBLE, scales.
    for (int32_t v : {x, y, x + width - 1, y}) Put32(p, static_cast<uint32_t>(v));
    Put32(p, 1);
    Put32(p, 0);
    Put32(p, 0);
    Put32(p, static_cast<uint32_t>(x));
    Put32(p, static_cast<uint32_t>(y));
    Put32(p, n);
    Put32(p, offString);
    Put32(p, 0); // options
    for (int32_t v : {0, 0, -1, -1}) Put32(p, static_cast<uint32_t>(v));
    Put32(p, offDx);
    for (char16_t c : text) {
        p.push_back(static_cast<uint8_t>(c));
        p.push_back(static_cast<uint8_t>(c >> 8));
    }
    p.resize(offDx - 8, 0);
    for (uint32_t i = 0; i < n; ++i) Put32(p, static_cast<uint32_t>(i < advances.size() ? advances[i] : 0));
    Raw(84, p);
}

kpl::HENHMETAFILE KGSEmfWriter::Finish()
{
    Record(14, {0, 16, 20}); // EMR_EOF: no palette, offset, size
    // The screen reports no physical size here: the metafile describes the reference device of
    // 1024 x 768 pixels and 320 x 240 mm, its frame rounded up to whole 0.01 mm.
    const int32_t hres = 1024, vres = 768, hsize = 320, vsize = 240;
    const int32_t frameRight = static_cast<int32_t>(std::ceil(100.0f * static_cast<float>(m_width) * hsize / hres));
    const int32_t frameBottom = static_cast<int32_t>(std::ceil(100.0f * static_cast<float>(m_height) * vsize / vres));
    const int32_t values[] = {0, 0, std::max(m_width, 1) - 1, std::max(m_height, 1) - 1, 0, 0, frameRight, frameBottom};
    Set32(m_bytes, 0, kpl::EMR_HEADER);
    Set32(m_bytes, 4, kHeaderSize);
    for (int i = 0; i < 8; ++i) Set32(m_bytes, 8 + 4 * i, static_cast<uint32_t>(values[i]));
    Set32(m_bytes, 40, kpl::ENHMETA_SIGNATURE);
    Set32(m_bytes, 44, 0x10000);
    Set32(m_bytes, 48, static_cast<uint32_t>(m_bytes.size()));
    Set32(m_bytes, 52, m_records);
    Set32(m_bytes, 56, m_nextHandle & 0xFFFF);
    Set32(m_bytes, 72, static_cast<uint32_t>(hres));
    Set32(m_bytes, 76, static_cast<uint32_t>(vres));
    Set32(m_bytes, 80, static_cast<uint32_t>(hsize));
    Set32(m_bytes, 84, static_cast<uint32_t>(vsize));
    return kpl::SetEnhMetaFileBits(static_cast<kpl::UINT>(m_bytes.size()), m_bytes.data());
}
