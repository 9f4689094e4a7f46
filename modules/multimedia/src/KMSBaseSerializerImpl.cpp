#include "KMSBaseSerializerImpl.h"

#include <new>

#include "KMSAudioClipImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKObjectModel.h"

bool KMSBaseSerializerImpl::GetExtension(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"mp3", out);
}

bool KMSBaseSerializerImpl::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"MP3 Audio", out);
}

bool KMSBaseSerializerImpl::CreateClip(KOSIO* stream, KMSAudioClip** out)
{
    *out = new (std::nothrow) KMSIOAudioClipImpl(stream, u"mp3");
    return *out != nullptr;
}

bool KMSBaseSerializerImpl::CreateClipFromFile(const char16_t* path, const char16_t* entry, KMSAudioClip** out)
{
    *out = new (std::nothrow) KMSIOAudioClipImpl(path, entry, u"mp3");
    return *out != nullptr;
}

bool KMSBaseSerializerImpl::SaveClip(KMSAudioClip* clip, KOSIO* destination)
{
    if (clip == nullptr || destination == nullptr || clip->GetTypeId() == nullptr ||
        *clip->GetTypeId() != KMS_TYPE_IO_AUDIO_CLIP)
        return false;
    KDKPtr<KOSIO> stream;
    stream.Attach(static_cast<KMSIOAudioClipImpl*>(clip)->OpenStream());
    if (!stream.IsValid()) return false;
    const bool copied = KDKCopyIO(stream.Get(), destination);
    stream->Close();
    return copied;
}
