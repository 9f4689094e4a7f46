// AudioSink: ALSA playback, or a silent sink paced by the clock when no PCM opens.
#include <alsa/asoundlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "kpl/media.h"

namespace kpl {
namespace {

// Takes samples at the rate they would play: Write returns when their time has passed, Abort
// ends a wait at once.
class SilentSink final : public AudioSink {
public:
    explicit SilentSink(int rate) : m_rate(rate) {}

    bool Write(const int16_t*, size_t frames) override
    {
        std::unique_lock lock(m_lock);
        if (m_aborted) return false;
        if (m_frames == 0) m_start = std::chrono::steady_clock::now();
        m_frames += frames;
        const auto due = m_start + std::chrono::microseconds(static_cast<int64_t>(m_frames) * 1000000 / m_rate);
        m_wake.wait_until(lock, due, [&] { return m_aborted; });
        return !m_aborted;
    }
    void Drain() override {}
    void Abort() override
    {
        std::lock_guard lock(m_lock);
        m_aborted = true;
        m_wake.notify_all();
    }
    bool IsSilent() const override { return true; }

private:
    const int m_rate;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::chrono::steady_clock::time_point m_start;
    uint64_t m_frames = 0;
    bool m_aborted = false;
};

class AlsaSink final : public AudioSink {
public:
    explicit AlsaSink(snd_pcm_t* pcm, int channels) : m_pcm(pcm), m_channels(channels) {}
    ~AlsaSink() override { snd_pcm_close(m_pcm); }

    bool Write(const int16_t* samples, size_t frames) override
    {
        while (frames > 0) {
            if (m_aborted.load()) return false;
            snd_pcm_sframes_t written = snd_pcm_writei(m_pcm, samples, frames);
            if (written == -EAGAIN) {
                snd_pcm_wait(m_pcm, 20);
                continue;
            }
            if (written < 0) written = snd_pcm_recover(m_pcm, static_cast<int>(written), 1);
            if (written < 0) return false;
            samples += static_cast<size_t>(written) * m_channels;
            frames -= static_cast<size_t>(written);
        }
        return !m_aborted.load();
    }
    void Drain() override
    {
        if (m_aborted.load()) return;
        // Non-blocking drain, polled, so that Abort can still cut it short.
        if (snd_pcm_drain(m_pcm) == -EAGAIN) {
            while (!m_aborted.load() && snd_pcm_state(m_pcm) == SND_PCM_STATE_DRAINING) snd_pcm_wait(m_pcm, 20);
        }
    }
    void Abort() override
    {
        m_aborted = true;
        snd_pcm_drop(m_pcm);
    }
    bool IsSilent() const override { return false; }

private:
    snd_pcm_t* m_pcm;
    const int m_channels;
    std::atomic<bool> m_aborted{false};
};

} // namespace

std::unique_ptr<AudioSink> AudioSink::Open(int rate, int channels, const std::string& device)
{
    std::string name = device;
    if (name.empty()) {
        const char* chosen = std::getenv("KAVRA_ALSA_DEVICE");
        name = chosen != nullptr && *chosen != 0 ? chosen : "default";
    }
    snd_pcm_t* pcm = nullptr;
    if (rate > 0 && channels > 0 && snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) == 0) {
        // 100 ms of latency: short sounds start at once and Stop is heard at once.
        if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, static_cast<unsigned>(channels),
                               static_cast<unsigned>(rate), 1, 100000) == 0)
            return std::make_unique<AlsaSink>(pcm, channels);
        snd_pcm_close(pcm);
    }
    return std::make_unique<SilentSink>(rate > 0 ? rate : 44100);
}

namespace {

class AlsaMixer final : public Mixer {
public:
    AlsaMixer(snd_mixer_t* mixer, snd_mixer_elem_t* element) : m_mixer(mixer), m_element(element) {}
    ~AlsaMixer() override { snd_mixer_close(m_mixer); }

    bool GetRange(long* minimum, long* maximum) override
    {
        return snd_mixer_selem_get_playback_volume_range(m_element, minimum, maximum) == 0;
    }
    bool GetVolume(long* value) override
    {
        return snd_mixer_selem_get_playback_volume(m_element, SND_MIXER_SCHN_FRONT_LEFT, value) == 0;
    }
    bool SetVolume(long value) override { return snd_mixer_selem_set_playback_volume_all(m_element, value) == 0; }
    bool GetMute(bool* muted) override
    {
        int on = 1;
        if (!snd_mixer_selem_has_playback_switch(m_element) ||
            snd_mixer_selem_get_playback_switch(m_element, SND_MIXER_SCHN_FRONT_LEFT, &on) != 0)
            return false;
        *muted = on == 0;
        return true;
    }
    bool SetMute(bool muted) override
    {
        return snd_mixer_selem_has_playback_switch(m_element) &&
               snd_mixer_selem_set_playback_switch_all(m_element, muted ? 0 : 1) == 0;
    }

private:
    snd_mixer_t* m_mixer;
    snd_mixer_elem_t* m_element;
};

} // namespace

std::unique_ptr<Mixer> Mixer::OpenMaster()
{
    const char* card = std::getenv("KAVRA_ALSA_MIXER_CARD");
    snd_mixer_t* mixer = nullptr;
    if (snd_mixer_open(&mixer, 0) != 0) return nullptr;
    if (snd_mixer_attach(mixer, card != nullptr && *card != 0 ? card : "default") != 0 ||
        snd_mixer_selem_register(mixer, nullptr, nullptr) != 0 || snd_mixer_load(mixer) != 0) {
        snd_mixer_close(mixer);
        return nullptr;
    }
    snd_mixer_selem_id_t* id = nullptr;
    snd_mixer_selem_id_alloca(&id);
    snd_mixer_selem_id_set_index(id, 0);
    snd_mixer_selem_id_set_name(id, "Master");
    snd_mixer_elem_t* element = snd_mixer_find_selem(mixer, id);
    if (element == nullptr || !snd_mixer_selem_has_playback_volume(element)) {
        snd_mixer_close(mixer);
        return nullptr;
    }
    return std::make_unique<AlsaMixer>(mixer, element);
}

} // namespace kpl
