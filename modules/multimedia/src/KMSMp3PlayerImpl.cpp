#include "KMSMp3PlayerImpl.h"

#include <algorithm>
#include <vector>

#include "KMSAudioClipImpl.h"
#include "KMSIOMediaSource.h"
#include "kdk/KDKPtr.h"

bool KMSMp3PlayerImpl::Play(KMSAudioClip* clip)
{
    if (clip == nullptr || clip->GetTypeId() == nullptr || *clip->GetTypeId() != KMS_TYPE_IO_AUDIO_CLIP) return false;
    auto* sound = static_cast<KMSIOAudioClipImpl*>(clip);
    if (sound->GetExtension() != u"mp3") return false;
    KDKPtr<KOSIO> stream;
    stream.Attach(sound->OpenStream());
    return stream.IsValid() && PlayStream(stream.Get());
}

bool KMSMp3PlayerImpl::PlayStream(KOSIO* stream)
{
    KMSIOMediaSource source(stream);
    std::unique_ptr<kpl::AudioDecoder> decoder = kpl::AudioDecoder::Open(source, kRate, kChannels);
    if (!decoder) return false;
    kpl::AudioSink* sink = nullptr;
    {
        std::lock_guard lock(m_lock);
        if (m_stopRequested) return true;
        if (!m_sink) m_sink = kpl::AudioSink::Open(kRate, kChannels);
        sink = m_sink.get();
    }
    // Written in slices of about 25 ms, so a stop is heard at once.
    constexpr size_t kSlice = kRate / 40;
    std::vector<int16_t> samples;
    bool played = true;
    while (played && decoder->Decode(samples)) {
        size_t offset = 0;
        const size_t frames = samples.size() / kChannels;
        while (offset < frames) {
            const size_t count = std::min(kSlice, frames - offset);
            if (!sink->Write(samples.data() + offset * kChannels, count)) {
                played = false;
                break;
            }
            offset += count;
        }
        samples.clear();
    }
    std::lock_guard lock(m_lock);
    // A stopped play still played what it was asked to until the stop.
    return played || m_stopRequested;
}

bool KMSMp3PlayerImpl::Stop()
{
    std::lock_guard lock(m_lock);
    m_stopRequested = true;
    if (m_sink != nullptr) m_sink->Abort();
    return true;
}

void KMSMp3PlayerImpl::Arm()
{
    std::lock_guard lock(m_lock);
    m_stopRequested = false;
}

void KMSMp3PlayerImpl::Finish()
{
    std::unique_ptr<kpl::AudioSink> sink;
    {
        std::lock_guard lock(m_lock);
        sink = std::move(m_sink);
    }
    if (sink) sink->Drain();
}
