#include "KDCFrameSink.h"

#include <algorithm>
#include <array>
#include <cmath>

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
    m_hasPicture = false;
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
}

void KDCFrameSink::Receive(const uint8_t* data, size_t size)
{
    {
        std::lock_guard lock(m_lock);
        if (data == nullptr || !m_connected) return;
        // The agreed size decides what is read: a shorter picture is not converted.
        const size_t needed = PictureBytes(m_type.width, m_type.height);
        if (needed == 0 || size < needed) return;
        if (m_pixels.size() != needed / 2) m_pixels.assign(needed / 2, 0);
        Convert(data, m_pixels.data(), m_type.width, m_type.height);
        m_hasPicture = true;
    }
    if (m_callback != nullptr) m_callback->OnFrame();
}

bool KDCFrameSink::CopyPicture(std::vector<uint32_t>* pixels, int* width, int* height, int* stride) const
{
    std::lock_guard lock(m_lock);
    if (!m_hasPicture) return false;
    *pixels = m_pixels;
    *width = m_type.width;
    *height = m_type.height;
    *stride = static_cast<int>(PictureBytes(m_type.width, 1) / 2);
    return true;
}

bool KDCFrameSink::HasPicture() const
{
    std::lock_guard lock(m_lock);
    return m_hasPicture;
}
