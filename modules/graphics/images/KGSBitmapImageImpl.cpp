#include "KGSBitmapImageImpl.h"

#include <algorithm>
#include <limits>
#include <new>

#include "KGSImageManagerImpl.h"
#include "kdk/MD5.h"

int32_t KGSCompareBytes(const void* a, const void* b, size_t size)
{
    const int r = std::memcmp(a, b, size);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

namespace {

int ClampSize(uint32_t v) { return static_cast<int>(std::min<uint32_t>(v, std::numeric_limits<int>::max())); }

} // namespace

KGSBitmapImageImpl::KGSBitmapImageImpl(uint32_t width, uint32_t height)
    : m_bitmap(std::make_unique<kpl::gdiplus::Bitmap>(ClampSize(width), ClampSize(height)))
{
}

bool KGSBitmapImageImpl::QueryInterface(const GUID* id, void** out)
{
    return KGSAnswerQuery(this, id, out, IID_KGSBitmapImage, IID_KGSImage, IID_KOSObject, IID_KOSInterface);
}

bool KGSBitmapImageImpl::Clone(KOSObject** out)
{
    KGSImageLock hold(GetLock());
    auto* copy = new (std::nothrow) KGSBitmapImageImpl(0, 0);
    if (copy == nullptr) {
        *out = nullptr;
        return false;
    }
    copy->m_bitmap = m_bitmap->Clone();
    if (m_digestValid) {
        std::memcpy(copy->m_digest, m_digest, sizeof m_digest);
        copy->m_digestValid = true;
    }
    copy->ModifyFlags(0, m_flags);
    *out = copy;
    return true;
}

int32_t KGSBitmapImageImpl::Compare(KOSObject* other)
{
    if (other == static_cast<KOSObject*>(this)) return 0;
    if (other == nullptr || *other->GetTypeId() != IID_KGSBitmapImage)
        return reinterpret_cast<uintptr_t>(other) < reinterpret_cast<uintptr_t>(static_cast<KOSObject*>(this)) ? 1 : -1;
    auto* that = static_cast<KGSBitmapImageImpl*>(static_cast<KGSBitmapImage*>(static_cast<KGSImage*>(other)));
    KGSBitmapImageImpl* first = this < that ? this : that;
    KGSBitmapImageImpl* second = this < that ? that : this;
    KGSImageLock holdFirst(first->GetLock());
    KGSImageLock holdSecond(second->GetLock());
    const uint32_t w1 = GetWidth(), w2 = that->GetWidth();
    if (int32_t r = KGSCompareBytes(&w1, &w2, sizeof w1)) return r;
    const uint32_t h1 = GetHeight(), h2 = that->GetHeight();
    if (int32_t r = KGSCompareBytes(&h1, &h2, sizeof h1)) return r;
    UpdateDigest();
    that->UpdateDigest();
    return KGSCompareBytes(m_digest, that->m_digest, sizeof m_digest);
}

bool KGSBitmapImageImpl::Save(KOSIO* stream, const char16_t* mimeType)
{
    KGSImageManagerImpl* manager = KGSGetImageManager();
    if (manager == nullptr || !manager->IsImageType(mimeType, KGS_IMAGE_WRITE_BITMAP)) return false;
    KGSImageSerializerCallback* serializer = manager->GetSerializer(mimeType);
    return serializer != nullptr && serializer->Write(this, stream);
}

uint32_t KGSBitmapImageImpl::GetWidth()
{
    KGSImageLock hold(GetLock());
    return m_bitmap ? static_cast<uint32_t>(m_bitmap->GetWidth()) : 0;
}

uint32_t KGSBitmapImageImpl::GetHeight()
{
    KGSImageLock hold(GetLock());
    return m_bitmap ? static_cast<uint32_t>(m_bitmap->GetHeight()) : 0;
}

bool KGSBitmapImageImpl::GetPixels(uint32_t* out)
{
    KGSImageLock hold(GetLock());
    if (out == nullptr || !m_bitmap || !m_bitmap->IsValid()) return false;
    const size_t count = static_cast<size_t>(m_bitmap->GetWidth()) * static_cast<size_t>(m_bitmap->GetHeight());
    std::memcpy(out, m_bitmap->Pixels(), count * 4);
    return true;
}

bool KGSBitmapImageImpl::SetPixels(const uint32_t* pixels)
{
    KGSImageLock hold(GetLock());
    m_digestValid = false;
    m_flags = 0;
    if (pixels == nullptr || !m_bitmap || !m_bitmap->IsValid()) return false;
    const size_t count = static_cast<size_t>(m_bitmap->GetWidth()) * static_cast<size_t>(m_bitmap->GetHeight());
    std::memcpy(m_bitmap->Pixels(), pixels, count * 4);
    return true;
}

bool KGSBitmapImageImpl::IsValid()
{
    // The platform bitmap object exists (it may hold no pixels when its size was refused).
    KGSImageLock hold(GetLock());
    return m_bitmap != nullptr;
}

void KGSBitmapImageImpl::UpdateDigest()
{
    KGSImageLock hold(GetLock());
    if (m_digestValid) return;
    MD5Context md5;
    MD5Init(&md5);
    if (m_bitmap && m_bitmap->IsValid()) {
        const int w = m_bitmap->GetWidth();
        // Row by row: width * 4 bytes each, in memory order (B, G, R, A on this host).
        for (int y = 0; y < m_bitmap->GetHeight(); ++y)
            MD5Update(&md5, reinterpret_cast<const uint8_t*>(m_bitmap->Pixels() + static_cast<size_t>(y) * w), w * 4);
    }
    MD5Final(&md5, m_digest);
    m_digestValid = true;
}

void KGSBitmapImageImpl::SetBitmap(std::unique_ptr<kpl::gdiplus::Bitmap> bitmap)
{
    KGSImageLock hold(GetLock());
    m_bitmap = std::move(bitmap);
    m_digestValid = false;
    m_flags = 0;
}

bool KGSCreateBitmapImage(uint32_t width, uint32_t height, const uint32_t* pixels, KGSBitmapImage** out)
{
    *out = nullptr;
    auto* image = new (std::nothrow) KGSBitmapImageImpl(width, height);
    if (image == nullptr) return false;
    if (!image->IsValid()) {
        image->Release();
        return false;
    }
    if (pixels != nullptr) image->SetPixels(pixels);
    *out = image;
    return true;
}
