#include "KGSImageSerializers.h"

#include <new>
#include <optional>
#include <vector>

#include "KGSBitmapImageImpl.h"
#include "KGSImageManagerImpl.h"
#include "kpl/codecs.h"

namespace {

// The most a serializer reads from one stream: larger files are refused.
constexpr uint32_t kMaxFileBytes = 256u * 1024 * 1024;

std::optional<std::vector<uint8_t>> ReadAll(KOSIO* stream)
{
    std::vector<uint8_t> bytes;
    uint8_t chunk[64 * 1024];
    for (;;) {
        uint32_t done = 0;
        if (!stream->Read(chunk, 1, sizeof chunk, &done) || done == 0) break;
        if (bytes.size() + done > kMaxFileBytes) return std::nullopt;
        bytes.insert(bytes.end(), chunk, chunk + done);
    }
    return bytes;
}

bool WriteAll(KOSIO* stream, const std::vector<uint8_t>& bytes)
{
    if (bytes.size() > 0xFFFFFFFFu) return false;
    uint32_t done = 0;
    const auto count = static_cast<uint32_t>(bytes.size());
    return stream->Write(bytes.data(), 1, count, &done) && done == count;
}

bool Decode(kpl::codecs::ImageFormat format, KOSIO* stream, KGSImage** out)
{
    *out = nullptr;
    if (stream == nullptr) return false;
    const auto bytes = ReadAll(stream);
    kpl::codecs::DecodedImage decoded;
    if (!bytes || !kpl::codecs::DecodeImage(format, bytes->data(), bytes->size(), decoded)) return false;
    KGSBitmapImage* image = nullptr;
    if (!KGSCreateBitmapImage(decoded.width, decoded.height, decoded.pixels.data(), &image)) return false;
    *out = image;
    return true;
}

bool Encode(kpl::codecs::ImageFormat format, KGSImage* image, KOSIO* stream)
{
    KDKPtr<KGSBitmapImage> bitmap;
    if (image == nullptr || stream == nullptr ||
        !image->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bitmap)))
        return false;
    auto* impl = static_cast<KGSBitmapImageImpl*>(bitmap.Get());
    std::vector<uint8_t> bytes;
    {
        KGSImageLock hold(impl->GetLock());
        const uint32_t w = impl->GetWidth(), h = impl->GetHeight();
        std::vector<uint32_t> pixels(size_t{w} * h);
        if (!impl->GetPixels(pixels.data()) || !kpl::codecs::EncodeImage(format, pixels.data(), w, h, bytes))
            return false;
    }
    return WriteAll(stream, bytes);
}

} // namespace

bool KGSLoadImage(KOSIO* stream, const char16_t* mimeType, KGSImage** out)
{
    *out = nullptr;
    KGSImageManagerImpl* manager = KGSGetImageManager();
    if (stream == nullptr || manager == nullptr) return false;
    if (!manager->IsImageType(mimeType, KGS_IMAGE_READ_BITMAP) && !manager->IsImageType(mimeType, KGS_IMAGE_READ_VECTOR))
        return false;
    KGSImageSerializerCallback* serializer = manager->GetSerializer(mimeType);
    return serializer != nullptr && serializer->Read(stream, out);
}

// ---- PNG ----

bool KGSBitmapImagePng::Read(KOSIO* stream, KGSImage** out)
{
    return Decode(kpl::codecs::ImageFormat::Png, stream, out);
}

bool KGSBitmapImagePng::Write(KGSImage* image, KOSIO* stream)
{
    return Encode(kpl::codecs::ImageFormat::Png, image, stream);
}

KGSBitmapImagePng& KGSPngSerializer()
{
    static KGSBitmapImagePng serializer;
    return serializer;
}

// ---- platform codec types ----

KGSImageSerializerImpl::KGSImageSerializerImpl(const char16_t* mimeType, const char16_t* description,
                                               const char16_t* extensions, uint32_t imageFlags)
    : m_mimeType(mimeType), m_imageFlags(imageFlags)
{
    KDKPtr<KOSList> list;
    KGSSplitList(KDKRoot.Get(), extensions, &list);
    if (KGSImageManagerImpl* manager = KGSGetImageManager())
        manager->RegisterImageType(m_mimeType.c_str(), description, list.Get(), m_flags, this, 0);
}

KGSImageSerializerImpl::~KGSImageSerializerImpl()
{
    if (KGSImageManagerImpl* manager = KGSGetImageManager()) manager->UnregisterImageType(m_mimeType.c_str());
}

bool KGSImageSerializerImpl::QueryInterface(const GUID* id, void** out)
{
    return KGSAnswerQuery(this, id, out, IID_KOSInterface);
}

bool KGSImageSerializerImpl::Read(KOSIO* stream, KGSImage** out)
{
    // Reading goes by the file's own format, as the platform's decoders do: each format is
    // recognised from its first bytes.
    *out = nullptr;
    if (stream == nullptr) return false;
    const auto bytes = ReadAll(stream);
    if (!bytes) return false;
    kpl::codecs::DecodedImage decoded;
    bool ok = false;
    for (auto format : {kpl::codecs::ImageFormat::Jpeg, kpl::codecs::ImageFormat::Gif, kpl::codecs::ImageFormat::Tiff,
                        kpl::codecs::ImageFormat::Bmp, kpl::codecs::ImageFormat::Png}) {
        if (kpl::codecs::DecodeImage(format, bytes->data(), bytes->size(), decoded)) {
            ok = true;
            break;
        }
    }
    KGSBitmapImage* image = nullptr;
    if (!ok || !KGSCreateBitmapImage(decoded.width, decoded.height, decoded.pixels.data(), &image)) return false;
    image->ModifyFlags(0, m_imageFlags);
    *out = image;
    return true;
}

bool KGSImageSerializerImpl::Write(KGSImage* image, KOSIO* stream)
{
    const auto format = kpl::codecs::FindEncoder(m_mimeType);
    return format.has_value() && Encode(*format, image, stream);
}
