// Sound samples of any rate, format and channels converted to interleaved signed 16-bit samples
// at a fixed rate and channel count (libswresample). Shared by the sound decoder and the video
// playback.
#pragma once

#include <cstdint>
#include <vector>

#include "av_library.h"

namespace kpl::media_internal {

// The highest input a sound is decoded from: studio masters go to 768 kHz, and FFmpeg's
// resampler mixes at most 64 channels.
inline constexpr int kMaxInputRate = 768000;
inline constexpr int kMaxInputChannels = 64;

class Resampler {
public:
    Resampler() = default;
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;
    ~Resampler()
    {
        media_internal::Av().swr_free(&m_resampler);
        media_internal::Av().av_channel_layout_uninit(&m_inLayout);
    }

    void SetOutput(int rate, int channels)
    {
        m_outRate = rate;
        m_outChannels = channels;
    }

    // Drops what the resampler holds (after a seek): the next frame makes a new one.
    void Reset()
    {
        media_internal::Av().swr_free(&m_resampler);
        m_inRate = 0;
        m_inFormat = -1;
    }

    // A resampler from that input to the output asked for. The resampler's filters grow with the
    // ratio of the two rates, so a stated rate far beyond any real sound (a damaged or hostile
    // header) is refused rather than allocated for.
    bool Configure(int rate, int format, const AVChannelLayout& layout)
    {
        if (rate <= 0 || rate > kMaxInputRate || layout.nb_channels <= 0 || layout.nb_channels > kMaxInputChannels ||
            format < 0)
            return false;
        media_internal::Av().swr_free(&m_resampler);
        if (media_internal::Av().av_channel_layout_copy(&m_inLayout, &layout) < 0) return false;
        m_inRate = rate;
        m_inFormat = format;
        AVChannelLayout outLayout;
        media_internal::Av().av_channel_layout_default(&outLayout, m_outChannels);
        const int made = media_internal::Av().swr_alloc_set_opts2(&m_resampler, &outLayout, AV_SAMPLE_FMT_S16, m_outRate, &m_inLayout,
                                             static_cast<AVSampleFormat>(format), rate, 0, nullptr);
        media_internal::Av().av_channel_layout_uninit(&outLayout);
        return made >= 0 && media_internal::Av().swr_init(m_resampler) >= 0;
    }

    // Appends the frame's samples (null: what the resampler still holds) to `out`.
    bool Convert(const AVFrame* frame, std::vector<int16_t>& out)
    {
        // A stream may change its rate, sample format or channels between frames (MP3 frames each
        // state their own); the resampler reads the frame's planes by its configured input, so it
        // is rebuilt for the new one after handing out what it still holds.
        if (frame != nullptr && (frame->sample_rate != m_inRate || frame->format != m_inFormat ||
                                 media_internal::Av().av_channel_layout_compare(&frame->ch_layout, &m_inLayout) != 0)) {
            if (!Convert(nullptr, out) || !Configure(frame->sample_rate, frame->format, frame->ch_layout)) return false;
        }
        if (m_resampler == nullptr) return frame == nullptr; // nothing held; no input known
        const int capacity = media_internal::Av().swr_get_out_samples(m_resampler, frame != nullptr ? frame->nb_samples : 0);
        if (capacity < 0) return false;
        if (capacity == 0) return true;
        const size_t start = out.size();
        out.resize(start + static_cast<size_t>(capacity) * m_outChannels);
        auto* target = reinterpret_cast<uint8_t*>(out.data() + start);
        const int converted =
            media_internal::Av().swr_convert(m_resampler, &target, capacity, frame != nullptr ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                        frame != nullptr ? frame->nb_samples : 0);
        if (converted < 0) {
            out.resize(start);
            return false;
        }
        out.resize(start + static_cast<size_t>(converted) * m_outChannels);
        return true;
    }

private:
    SwrContext* m_resampler = nullptr;
    int m_outRate = 0;
    int m_outChannels = 0;
    int m_inRate = 0;
    int m_inFormat = -1;
    AVChannelLayout m_inLayout{};
};

} // namespace kpl::media_internal
