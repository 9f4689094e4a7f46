#include "KDCFrameSink.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kpl/video.h"

namespace {

// The conversion tables: luma, the four chroma terms and a clamp over -256 to 511.
struct Tables {
    std::array<int, 256> y{}, vr{}, ug{}, vg{}, ub{};
    std::array<uint8_t, 768> clamp{};

    Tables()
    {
        for (int i = 0; i < 256; ++i) {
            const double luma = std::clamp((i - 16) / 219.0, 0.0, 1.0);
            y[i] = static_cast<int>(std::trunc(255.0 * luma));
            const double c = std::clamp((i - 128) / 224.0, -0.5, 0.5);
            vr[i] = static_cast<int>(std::trunc(255.0 * 1.402 * c));
            ug[i] = static_cast<int>(std::trunc(255.0 * -0.344136 * c));
            vg[i] = static_cast<int>(std::trunc(255.0 * -0.714136 * c));
            ub[i] = static_cast<int>(std::trunc(255.0 * 1.772 * c));
        }
        for (int i = 0; i < 768; ++i) clamp[i] = static_cast<uint8_t>(std::clamp(i - 256, 0, 255));
    }
    uint8_t Clamp(int v) const { return clamp[static_cast<size_t>(v + 256)]; }
};

const Tables& ConversionTables()
{
    static const Tables tables;
    return tables;
}

// One pair at a time through the tables.
void ConvertPairs(const Tables& t, const uint8_t*& source, uint32_t*& target, size_t pairs)
{
    for (size_t pair = 0; pair < pairs; ++pair) {
        const int u = source[1];
        const int v = source[3];
        const int red = t.vr[v];
        const int green = t.ug[u] + t.vg[v];
        const int blue = t.ub[u];
        for (const int luma : {source[0], source[2]}) {
            const int y = t.y[luma];
            *target++ = 0xFF000000u | static_cast<uint32_t>(t.Clamp(y + red)) << 16 |
                        static_cast<uint32_t>(t.Clamp(y + green)) << 8 | t.Clamp(y + blue);
        }
        source += 4;
    }
}

#if defined(__SSE2__)
// The same tables as integer arithmetic on eight 16-bit lanes. Each term is
// sign(d) * (((|d| << shift) * factor) >> 16) for the input held to its range and moved by its
// offset; the factors give every one of the 256 table values exactly.
inline __m128i Term(__m128i value, short low, short high, short offset, int shift, unsigned short factor)
{
    const __m128i d =
        _mm_sub_epi16(_mm_min_epi16(_mm_max_epi16(value, _mm_set1_epi16(low)), _mm_set1_epi16(high)), _mm_set1_epi16(offset));
    const __m128i sign = _mm_srai_epi16(d, 15);
    const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(d, sign), sign);
    const __m128i scaled =
        _mm_mulhi_epu16(_mm_sll_epi16(magnitude, _mm_cvtsi32_si128(shift)), _mm_set1_epi16(static_cast<short>(factor)));
    return _mm_sub_epi16(_mm_xor_si128(scaled, sign), sign);
}

// Eight pixels (four pairs) of 16-bit red, green and blue before the clamp; `luma` holds the
// pixels' Y, `chroma` the pairs' U and V in turn.
inline void Channels(__m128i luma, __m128i chroma, __m128i* red, __m128i* green, __m128i* blue)
{
    const __m128i u = _mm_shufflehi_epi16(_mm_shufflelo_epi16(chroma, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
    const __m128i v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(chroma, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
    const __m128i y = Term(luma, 16, 235, 16, 1, 38155);
    *red = _mm_add_epi16(y, Term(v, 16, 240, 128, 1, 52297));
    *green = _mm_sub_epi16(y, _mm_add_epi16(Term(u, 16, 240, 128, 0, 25674), Term(v, 16, 240, 128, 0, 53248)));
    *blue = _mm_add_epi16(y, Term(u, 16, 240, 128, 2, 33046));
}

// Eight pairs (32 bytes) into sixteen pixels.
inline void ConvertEightPairs(const uint8_t* source, uint32_t* target)
{
    const __m128i low = _mm_set1_epi16(0x00FF);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16));
    __m128i ra, ga, ba, rb, gb, bb;
    Channels(_mm_and_si128(a, low), _mm_srli_epi16(a, 8), &ra, &ga, &ba);
    Channels(_mm_and_si128(b, low), _mm_srli_epi16(b, 8), &rb, &gb, &bb);
    // Packing saturates to 0..255: the clamp.
    const __m128i red = _mm_packus_epi16(ra, rb), green = _mm_packus_epi16(ga, gb), blue = _mm_packus_epi16(ba, bb);
    const __m128i opaque = _mm_set1_epi8(static_cast<char>(0xFF));
    const __m128i bgLow = _mm_unpacklo_epi8(blue, green), bgHigh = _mm_unpackhi_epi8(blue, green);
    const __m128i raLow = _mm_unpacklo_epi8(red, opaque), raHigh = _mm_unpackhi_epi8(red, opaque);
    auto* out = reinterpret_cast<__m128i*>(target);
    _mm_storeu_si128(out, _mm_unpacklo_epi16(bgLow, raLow));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(bgLow, raLow));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(bgHigh, raHigh));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(bgHigh, raHigh));
}
#endif

int WidthRank(int width, int height)
{
    switch (width) {
    case 160: return 3;
    case 176: return 2;
    case 320: return 1;
    case 384: return 4;
    case 640: return height == 480 ? 0 : 8;
    case 704: return 6;
    case 768: return 7;
    default: return 1000;
    }
}

} // namespace

int KDCFrameSink::Rank(const KDCVideoType& type)
{
    if (type.fourcc != KDC_FOURCC_YUY2 || type.width <= 0 || type.height <= 0 || type.width > kpl::kMaxVideoSide ||
        type.height > kpl::kMaxVideoSide)
        return -1;
    return WidthRank(type.width, type.height);
}

int KDCFrameSink::BestRank(const std::vector<KDCVideoType>& types)
{
    const int index = BestIndex(types);
    return index < 0 ? -1 : Rank(types[static_cast<size_t>(index)]);
}

int KDCFrameSink::BestIndex(const std::vector<KDCVideoType>& types)
{
    int best = -1;
    int bestRank = -1;
    for (size_t i = 0; i < types.size(); ++i) {
        const int rank = Rank(types[i]);
        if (rank >= 0 && (bestRank < 0 || rank < bestRank)) {
            best = static_cast<int>(i);
            bestRank = rank;
        }
    }
    return best;
}

KDCConnectResult KDCFrameSink::Connect(const KDCVideoType& type, int connectorBestRank)
{
    std::lock_guard lock(m_lock);
    if (m_connected) return KDCConnectResult::AlreadyConnected;
    if (m_state != Stopped) return KDCConnectResult::NotStopped;
    const int rank = Rank(type);
    if (rank < 0 || (connectorBestRank != -1 && connectorBestRank != rank)) return KDCConnectResult::TypeNotAccepted;
    m_connected = true;
    m_type = type;
    return KDCConnectResult::Ok;
}

bool KDCFrameSink::Disconnect()
{
    std::lock_guard lock(m_lock);
    if (m_state != Stopped || !m_connected) return false;
    m_connected = false;
    m_newest = Picture{};
    m_buffers.clear();
    return true;
}

bool KDCFrameSink::IsConnected() const
{
    std::lock_guard lock(m_lock);
    return m_connected;
}

KDCVideoType KDCFrameSink::ConnectionType() const
{
    std::lock_guard lock(m_lock);
    return m_type;
}

KDCFrameSink::State KDCFrameSink::GetState() const
{
    std::lock_guard lock(m_lock);
    return m_state;
}

void KDCFrameSink::SetState(State state)
{
    std::lock_guard lock(m_lock);
    m_state = state;
}

size_t KDCFrameSink::PictureBytes(int width, int height)
{
    if (width <= 0 || height <= 0) return 0;
    const size_t pairs = (static_cast<size_t>(width) - 1) / 2 + 1;
    return pairs * 4 * static_cast<size_t>(height);
}

void KDCFrameSink::Convert(const uint8_t* source, uint32_t* target, int width, int height)
{
    const Tables& t = ConversionTables();
    const size_t pairs = PictureBytes(width, 1) / 4;
    for (int row = 0; row < height; ++row) {
        size_t pair = 0;
#if defined(__SSE2__)
        for (; pair + 8 <= pairs; pair += 8, source += 32, target += 16) ConvertEightPairs(source, target);
#endif
        ConvertPairs(t, source, target, pairs - pair);
    }
}

void KDCFrameSink::Receive(const uint8_t* data, size_t size)
{
    std::lock_guard receiving(m_receiving);
    std::shared_ptr<Pixels> buffer;
    KDCVideoType type;
    {
        std::lock_guard lock(m_lock);
        if (data == nullptr || !m_connected) return;
        type = m_type;
        // A buffer that only the sink holds: neither the newest picture nor one a reader has.
        for (const std::shared_ptr<Pixels>& spare : m_buffers)
            if (spare.use_count() == 1 && (!m_newest.pixels || spare.get() != m_newest.pixels.get())) {
                buffer = spare;
                break;
            }
    }
    // The agreed size decides what is read: a shorter picture is not converted.
    const size_t needed = PictureBytes(type.width, type.height);
    if (needed == 0 || size < needed) return;
    bool made = false;
    if (!buffer) {
        buffer = std::make_shared<Pixels>();
        made = true;
    }
    if (buffer->size() != needed / 2) buffer->assign(needed / 2, 0);
    Convert(data, buffer->data(), type.width, type.height);
    {
        std::lock_guard lock(m_lock);
        // Disconnected or given another size meanwhile: the picture is not this connection's.
        if (!m_connected || m_type.width != type.width || m_type.height != type.height) return;
        if (made) m_buffers.push_back(buffer);
        static std::atomic<uint64_t> pictures{0};
        m_newest = Picture{buffer, type.width, type.height, static_cast<int>(PictureBytes(type.width, 1) / 2), ++pictures};
    }
    if (m_callback != nullptr) m_callback->OnFrame();
}

KDCFrameSink::Picture KDCFrameSink::Newest() const
{
    std::lock_guard lock(m_lock);
    return m_newest;
}

bool KDCFrameSink::CopyPicture(std::vector<uint32_t>* pixels, int* width, int* height, int* stride) const
{
    const Picture picture = Newest();
    if (!picture.pixels) return false;
    *pixels = *picture.pixels;
    *width = picture.width;
    *height = picture.height;
    *stride = picture.stride;
    return true;
}

bool KDCFrameSink::HasPicture() const
{
    std::lock_guard lock(m_lock);
    return m_newest.pixels != nullptr;
}
