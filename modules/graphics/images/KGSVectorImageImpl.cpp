#include "KGSVectorImageImpl.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "KGSImageManagerImpl.h"
#include "KGSImageSerializers.h"
#include "kdk/MD5.h"

namespace {

uint32_t FrameToPixels(kpl::LONG from, kpl::LONG to)
{
    const int64_t himetric = std::llabs(static_cast<int64_t>(to) - from);
    return static_cast<uint32_t>((himetric * 96 + 1270) / 2540);
}

} // namespace

KGSVectorImageImpl::KGSVectorImageImpl(kpl::HENHMETAFILE metafile) : m_metafile(metafile) {}

KGSVectorImageImpl::~KGSVectorImageImpl()
{
    if (m_metafile != nullptr) kpl::DeleteEnhMetaFile(m_metafile);
}

bool KGSVectorImageImpl::QueryInterface(const GUID* id, void** out)
{
    return KGSAnswerQuery(this, id, out, IID_KGSVectorImage, IID_KGSImage, IID_KOSObject, IID_KOSInterface);
}

bool KGSVectorImageImpl::Clone(KOSObject** out)
{
    KGSImageLock hold(GetLock());
    auto* copy = new (std::nothrow) KGSVectorImageImpl(m_metafile != nullptr ? kpl::CopyEnhMetaFile(m_metafile, nullptr) : nullptr);
    if (copy == nullptr) {
        *out = nullptr;
        return false;
    }
    if (m_digestValid) {
        std::memcpy(copy->m_digest, m_digest, sizeof m_digest);
        copy->m_digestValid = true;
    }
    copy->ModifyFlags(0, m_flags);
    *out = copy;
    return true;
}

int32_t KGSVectorImageImpl::Compare(KOSObject* other)
{
    if (other == static_cast<KOSObject*>(this)) return 0;
    if (other == nullptr || *other->GetTypeId() != IID_KGSVectorImage)
        return reinterpret_cast<uintptr_t>(other) < reinterpret_cast<uintptr_t>(static_cast<KOSObject*>(this)) ? 1 : -1;
    auto* that = static_cast<KGSVectorImageImpl*>(static_cast<KGSVectorImage*>(static_cast<KGSImage*>(other)));
    KGSImageLock holdFirst((this < that ? this : that)->GetLock());
    KGSImageLock holdSecond((this < that ? that : this)->GetLock());
    const uint32_t w1 = GetWidth(), w2 = that->GetWidth();
    if (int32_t r = KGSCompareBytes(&w1, &w2, sizeof w1)) return r;
    const uint32_t h1 = GetHeight(), h2 = that->GetHeight();
    if (int32_t r = KGSCompareBytes(&h1, &h2, sizeof h1)) return r;
    UpdateDigest();
    that->UpdateDigest();
    return KGSCompareBytes(m_digest, that->m_digest, sizeof m_digest);
}

bool KGSVectorImageImpl::Save(KOSIO* stream, const char16_t* mimeType)
{
    KGSImageManagerImpl* manager = KGSGetImageManager();
    if (manager == nullptr || !manager->IsImageType(mimeType, KGS_IMAGE_WRITE_VECTOR)) return false;
    KGSImageSerializerCallback* serializer = manager->GetSerializer(mimeType);
    return serializer != nullptr && serializer->Write(this, stream);
}

uint32_t KGSVectorImageImpl::GetWidth()
{
    KGSImageLock hold(GetLock());
    kpl::ENHMETAHEADER h{};
    if (kpl::GetEnhMetaFileHeader(m_metafile, sizeof h, &h) == 0) return 0;
    return FrameToPixels(h.rclFrame.left, h.rclFrame.right);
}

uint32_t KGSVectorImageImpl::GetHeight()
{
    KGSImageLock hold(GetLock());
    kpl::ENHMETAHEADER h{};
    if (kpl::GetEnhMetaFileHeader(m_metafile, sizeof h, &h) == 0) return 0;
    return FrameToPixels(h.rclFrame.top, h.rclFrame.bottom);
}

void KGSVectorImageImpl::GetMetafile(kpl::HENHMETAFILE* out)
{
    KGSImageLock hold(GetLock());
    *out = m_metafile != nullptr ? kpl::CopyEnhMetaFile(m_metafile, nullptr) : nullptr;
}

void KGSVectorImageImpl::UpdateDigest()
{
    KGSImageLock hold(GetLock());
    if (m_digestValid) return;
    MD5Context md5;
    MD5Init(&md5);
    kpl::EnumEnhMetaFileRecords(
        m_metafile,
        [](void* context, kpl::DWORD, const kpl::BYTE* data, kpl::UINT size) {
            MD5Update(static_cast<MD5Context*>(context), data, static_cast<int32_t>(size));
            return true;
        },
        &md5);
    MD5Final(&md5, m_digest);
    m_digestValid = true;
}

void KGSVectorImageImpl::SetMetafile(kpl::HENHMETAFILE metafile)
{
    KGSImageLock hold(GetLock());
    if (m_metafile != nullptr) kpl::DeleteEnhMetaFile(m_metafile);
    m_metafile = metafile;
    m_digestValid = false;
}

bool KGSCreateVectorImage(kpl::HENHMETAFILE metafile, KGSVectorImage** out)
{
    *out = nullptr;
    if (metafile == nullptr) return false;
    kpl::HENHMETAFILE copy = kpl::CopyEnhMetaFile(metafile, nullptr);
    if (copy == nullptr) return false;
    auto* image = new (std::nothrow) KGSVectorImageImpl(copy);
    if (image == nullptr) {
        kpl::DeleteEnhMetaFile(copy);
        return false;
    }
    *out = image;
    return true;
}

bool KGSRecordVectorImage(kpl::HENHMETAFILE metafile, KGSVectorImage** out)
{
    *out = nullptr;
    kpl::ENHMETAHEADER header{};
    if (metafile == nullptr || kpl::GetEnhMetaFileHeader(metafile, sizeof header, &header) == 0) return false;
    const int dpiX = kpl::GetDeviceCaps(nullptr, kpl::LOGPIXELSX), dpiY = kpl::GetDeviceCaps(nullptr, kpl::LOGPIXELSY);
    if (dpiX == 0 || dpiY == 0) return false;
    // The frame's extent taken as unsigned, times 100, over DPI x 25.4.
    const double W = static_cast<double>(static_cast<uint32_t>(header.rclFrame.right - header.rclFrame.left) * 100u);
    const double H = static_cast<double>(static_cast<uint32_t>(header.rclFrame.bottom - header.rclFrame.top) * 100u);
    const auto w = static_cast<int64_t>(W / (dpiX * 25.4)), h = static_cast<int64_t>(H / (dpiY * 25.4));
    std::vector<uint8_t> bytes(kpl::GetEnhMetaFileBits(metafile, 0, nullptr));
    if (bytes.size() < 88 || kpl::GetEnhMetaFileBits(metafile, static_cast<kpl::UINT>(bytes.size()), bytes.data()) == 0)
        return false;
    auto put = [&bytes](size_t at, int64_t v) {
        const auto u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(u >> (8 * i));
    };
    // Frame at 8 + 16, device size in pixels at 72 and in millimetres at 80 (the screen's).
    put(24, 0);
    put(28, 0);
    put(32, std::llround(static_cast<double>(w) * 2540.0 / dpiX));
    put(36, std::llround(static_cast<double>(h) * 2540.0 / dpiY));
    const int hres = kpl::GetDeviceCaps(nullptr, kpl::HORZRES), vres = kpl::GetDeviceCaps(nullptr, kpl::VERTRES);
    if (hres > 0 && vres > 0) {
        put(72, hres);
        put(76, vres);
        put(80, std::llround(hres * 25.4 / dpiX));
        put(84, std::llround(vres * 25.4 / dpiY));
    }
    kpl::HENHMETAFILE recorded = kpl::SetEnhMetaFileBits(static_cast<kpl::UINT>(bytes.size()), bytes.data());
    if (recorded == nullptr) return false;
    auto* image = new (std::nothrow) KGSVectorImageImpl(recorded);
    if (image == nullptr) {
        kpl::DeleteEnhMetaFile(recorded);
        return false;
    }
    *out = image;
    return true;
}

// ---- serializers ----

namespace {

std::vector<uint8_t> ReadRest(KOSIO* stream, uint32_t limit)
{
    std::vector<uint8_t> bytes;
    uint8_t chunk[64 * 1024];
    for (;;) {
        uint32_t done = 0;
        if (!stream->Read(chunk, 1, sizeof chunk, &done) || done == 0) break;
        if (bytes.size() + done > limit) return {};
        bytes.insert(bytes.end(), chunk, chunk + done);
    }
    return bytes;
}

constexpr uint32_t kMaxMetafileBytes = 64u * 1024 * 1024;

bool WriteBytes(KOSIO* stream, const std::vector<uint8_t>& bytes)
{
    uint32_t done = 0;
    const auto count = static_cast<uint32_t>(bytes.size());
    return stream->Write(bytes.data(), 1, count, &done) && done == count;
}

kpl::HENHMETAFILE MetafileOf(KGSImage* image)
{
    KDKPtr<KGSVectorImage> vector;
    if (image == nullptr || !image->QueryInterface(&IID_KGSVectorImage, reinterpret_cast<void**>(&vector))) return nullptr;
    kpl::HENHMETAFILE metafile = nullptr;
    vector->GetMetafile(&metafile);
    return metafile;
}

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

} // namespace

bool KGSVectorImageEmf::Read(KOSIO* stream, KGSImage** out)
{
    *out = nullptr;
    if (stream == nullptr) return false;
    const auto bytes = ReadRest(stream, kMaxMetafileBytes);
    kpl::HENHMETAFILE metafile = kpl::SetEnhMetaFileBits(static_cast<kpl::UINT>(bytes.size()), bytes.data());
    if (metafile == nullptr) return false;
    auto* image = new (std::nothrow) KGSVectorImageImpl(metafile);
    if (image == nullptr) {
        kpl::DeleteEnhMetaFile(metafile);
        return false;
    }
    *out = image;
    return true;
}

bool KGSVectorImageEmf::Write(KGSImage* image, KOSIO* stream)
{
    kpl::HENHMETAFILE metafile = MetafileOf(image);
    if (metafile == nullptr || stream == nullptr) {
        kpl::DeleteEnhMetaFile(metafile);
        return false;
    }
    std::vector<uint8_t> bytes(kpl::GetEnhMetaFileBits(metafile, 0, nullptr));
    kpl::GetEnhMetaFileBits(metafile, static_cast<kpl::UINT>(bytes.size()), bytes.data());
    kpl::DeleteEnhMetaFile(metafile);
    return WriteBytes(stream, bytes);
}

KGSVectorImageEmf& KGSEmfSerializer()
{
    static KGSVectorImageEmf serializer;
    return serializer;
}

bool KGSVectorImageWmf::Read(KOSIO* stream, KGSImage** out)
{
    *out = nullptr;
    if (stream == nullptr) return false;
    uint8_t header[22];
    uint32_t done = 0;
    if (!stream->Read(header, 1, sizeof header, &done) || done != sizeof header) return false;
    const uint32_t key = uint32_t{header[0]} | uint32_t{header[1]} << 8 | uint32_t{header[2]} << 16 |
                         uint32_t{header[3]} << 24;
    if (key != 0x9AC6CDD7) return false;
    const auto bits = ReadRest(stream, kMaxMetafileBytes);
    if (bits.empty()) return false;
    const int32_t width = static_cast<int16_t>(Read16(header + 10)) - static_cast<int16_t>(Read16(header + 6));
    const int32_t height = static_cast<int16_t>(Read16(header + 12)) - static_cast<int16_t>(Read16(header + 8));
    const uint32_t inch = Read16(header + 14);
    // Device units of `inch` per inch to 0.01 mm; a file without units per inch gets 1 x 1.
    auto extent = [inch](int32_t units) -> kpl::LONG {
        if (inch == 0) return 0;
        return static_cast<kpl::LONG>(std::llabs(static_cast<int64_t>(units)) * 2540 / inch);
    };
    kpl::METAFILEPICT picture{kpl::MM_ANISOTROPIC, extent(width), extent(height), nullptr};
    if (picture.xExt == 0 || picture.yExt == 0) picture.xExt = picture.yExt = 1;
    // The mapping mode the metafile sets last replaces the anisotropic one.
    size_t at = 18;
    while (at + 6 <= bits.size()) {
        const uint64_t words = uint32_t{bits[at]} | uint32_t{bits[at + 1]} << 8 | uint32_t{bits[at + 2]} << 16 |
                               uint32_t{bits[at + 3]} << 24;
        const uint16_t function = Read16(&bits[at + 4]);
        if (words < 3 || words * 2 > bits.size() - at) break;
        if (function == kpl::META_SETMAPMODE && words >= 4) picture.mm = Read16(&bits[at + 6]);
        if (function == 0) break;
        at += static_cast<size_t>(words) * 2;
    }
    kpl::HENHMETAFILE metafile =
        kpl::SetWinMetaFileBits(static_cast<kpl::UINT>(bits.size()), bits.data(), nullptr, &picture);
    if (metafile == nullptr) return false;
    KGSVectorImage* image = nullptr;
    const bool ok = KGSRecordVectorImage(metafile, &image);
    kpl::DeleteEnhMetaFile(metafile);
    *out = image;
    return ok;
}

bool KGSVectorImageWmf::Write(KGSImage* image, KOSIO* stream)
{
    if (image == nullptr || stream == nullptr) return false;
    kpl::HENHMETAFILE metafile = MetafileOf(image);
    if (metafile == nullptr) return false;
    std::vector<uint8_t> bits(kpl::GetWinMetaFileBits(metafile, 0, nullptr, kpl::MM_ANISOTROPIC, nullptr));
    const bool converted =
        !bits.empty() && kpl::GetWinMetaFileBits(metafile, static_cast<kpl::UINT>(bits.size()), bits.data(),
                                                 kpl::MM_ANISOTROPIC, nullptr) == bits.size();
    kpl::DeleteEnhMetaFile(metafile);
    if (!converted) return false;
    const uint16_t words[10] = {0xCDD7, 0x9AC6, 0, 0, 0, static_cast<uint16_t>(image->GetWidth()),
                                static_cast<uint16_t>(image->GetHeight()),
                                static_cast<uint16_t>(kpl::GetDeviceCaps(nullptr, kpl::LOGPIXELSX)), 0, 0};
    uint16_t checksum = 0;
    for (uint16_t w : words) checksum ^= w;
    std::vector<uint8_t> header;
    for (uint16_t w : words) {
        header.push_back(static_cast<uint8_t>(w));
        header.push_back(static_cast<uint8_t>(w >> 8));
    }
    header.push_back(static_cast<uint8_t>(checksum));
    header.push_back(static_cast<uint8_t>(checksum >> 8));
    uint32_t done = 0;
    if (!stream->Write(header.data(), 22, 1, &done) || done != 1) return false;
    return WriteBytes(stream, bits);
}

KGSVectorImageWmf& KGSWmfSerializer()
{
    static KGSVectorImageWmf serializer;
    return serializer;
}
