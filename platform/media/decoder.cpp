// AudioDecoder over FFmpeg's libraries: libavformat reads the container through an AVIO context
// whose callbacks call the caller's MediaSource, libavcodec decodes, libswresample converts to
// interleaved signed 16-bit samples.
#include <cstring>

#include "av_library.h"

#include "avio_input.h"
#include "resampler.h"
#include "kpl/media.h"

namespace kpl {
namespace {

class FFmpegAudioDecoder final : public AudioDecoder {
public:
    ~FFmpegAudioDecoder() override
    {
        media_internal::Av().av_frame_free(&m_frame);
        media_internal::Av().av_packet_free(&m_packet);
        media_internal::Av().avcodec_free_context(&m_codec);
    }

    bool Start(MediaSource& source, int rate, int channels)
    {
        m_resampler.SetOutput(rate, channels);
        if (!m_input.Open(source)) return false;
        m_format = m_input.Format();
        const AVCodec* decoder = nullptr;
        m_stream = media_internal::Av().av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (m_stream < 0 || decoder == nullptr) return false;
        m_codec = media_internal::Av().avcodec_alloc_context3(decoder);
        if (m_codec == nullptr ||
            media_internal::Av().avcodec_parameters_to_context(m_codec, m_format->streams[m_stream]->codecpar) < 0 ||
            media_internal::Av().avcodec_open2(m_codec, decoder, nullptr) < 0)
            return false;
        if (!m_resampler.Configure(m_codec->sample_rate, m_codec->sample_fmt, m_codec->ch_layout)) return false;
        m_packet = media_internal::Av().av_packet_alloc();
        m_frame = media_internal::Av().av_frame_alloc();
        if (m_packet == nullptr || m_frame == nullptr) return false;
        const AVStream* stream = m_format->streams[m_stream];
        if (stream->duration > 0)
            m_duration = static_cast<uint32_t>(media_internal::Av().av_rescale_q(stream->duration, stream->time_base, {1, 1000}));
        else if (m_format->duration > 0)
            m_duration = static_cast<uint32_t>(m_format->duration / (AV_TIME_BASE / 1000));
        return true;
    }

    bool Decode(std::vector<int16_t>& out) override
    {
        while (!m_done) {
            const int received = media_internal::Av().avcodec_receive_frame(m_codec, m_frame);
            if (received == 0) {
                const bool ok = m_resampler.Convert(m_frame, out);
                media_internal::Av().av_frame_unref(m_frame);
                if (!ok) {
                    m_done = true;
                    return false;
                }
                return true;
            }
            if (received == AVERROR_EOF) {
                m_done = true;
                return Flush(out);
            }
            if (received != AVERROR(EAGAIN)) {
                m_done = true;
                return false;
            }
            if (m_draining) {
                m_done = true;
                return Flush(out);
            }
            const int read = media_internal::Av().av_read_frame(m_format, m_packet);
            if (read < 0) {
                m_draining = true;
                media_internal::Av().avcodec_send_packet(m_codec, nullptr);
                continue;
            }
            if (m_packet->stream_index == m_stream) {
                // A damaged packet is skipped, as players do; the next one may decode.
                media_internal::Av().avcodec_send_packet(m_codec, m_packet);
            }
            media_internal::Av().av_packet_unref(m_packet);
        }
        return false;
    }

    uint32_t GetDuration() const override { return m_duration; }

private:
    // The resampler's last samples; true when some came.
    bool Flush(std::vector<int16_t>& out)
    {
        const size_t before = out.size();
        return m_resampler.Convert(nullptr, out) && out.size() > before;
    }

    media_internal::AvioInput m_input;
    AVFormatContext* m_format = nullptr; // m_input's
    AVCodecContext* m_codec = nullptr;
    media_internal::Resampler m_resampler;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    int m_stream = -1;
    uint32_t m_duration = 0;
    bool m_draining = false;
    bool m_done = false;
};

} // namespace

std::unique_ptr<AudioDecoder> AudioDecoder::Open(MediaSource& source, int rate, int channels)
{
    if (rate <= 0 || rate > 384000 || channels <= 0 || channels > 8) return nullptr;
    media_internal::Av().av_log_set_level(AV_LOG_QUIET);
    auto decoder = std::make_unique<FFmpegAudioDecoder>();
    if (!decoder->Start(source, rate, channels)) return nullptr;
    return decoder;
}

} // namespace kpl
