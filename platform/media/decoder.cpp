// AudioDecoder over FFmpeg's libraries: libavformat reads the container through an AVIO context
// whose callbacks call the caller's MediaSource, libavcodec decodes, libswresample converts to
// interleaved signed 16-bit samples.
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "kpl/media.h"

namespace kpl {
namespace {

constexpr int kAvioBufferSize = 32768;
// The highest input a sound is decoded from: studio masters go to 768 kHz, and FFmpeg's
// resampler mixes at most 64 channels.
constexpr int kMaxInputRate = 768000;
constexpr int kMaxInputChannels = 64;

int ReadPacket(void* opaque, uint8_t* buffer, int size)
{
    const int got = static_cast<MediaSource*>(opaque)->Read(buffer, size);
    if (got < 0) return AVERROR(EIO);
    return got == 0 ? AVERROR_EOF : got;
}

int64_t SeekSource(void* opaque, int64_t offset, int whence)
{
    auto* source = static_cast<MediaSource*>(opaque);
    if ((whence & AVSEEK_SIZE) != 0) return source->Size();
    return source->Seek(offset, whence & ~AVSEEK_FORCE);
}

class FFmpegAudioDecoder final : public AudioDecoder {
public:
    ~FFmpegAudioDecoder() override
    {
        swr_free(&m_resampler);
        av_channel_layout_uninit(&m_inLayout);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_codec);
        avformat_close_input(&m_format);
        if (m_io != nullptr) av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }

    bool Start(MediaSource& source, int rate, int channels)
    {
        m_rate = rate;
        m_channels = channels;
        auto* buffer = static_cast<uint8_t*>(av_malloc(kAvioBufferSize));
        if (buffer == nullptr) return false;
        m_io = avio_alloc_context(buffer, kAvioBufferSize, 0, &source, ReadPacket, nullptr, SeekSource);
        if (m_io == nullptr) {
            av_free(buffer);
            return false;
        }
        m_format = avformat_alloc_context();
        if (m_format == nullptr) return false;
        m_format->pb = m_io;
        m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (avformat_open_input(&m_format, nullptr, nullptr, nullptr) < 0) return false; // frees m_format
        if (avformat_find_stream_info(m_format, nullptr) < 0) return false;
        const AVCodec* decoder = nullptr;
        m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (m_stream < 0 || decoder == nullptr) return false;
        m_codec = avcodec_alloc_context3(decoder);
        if (m_codec == nullptr ||
            avcodec_parameters_to_context(m_codec, m_format->streams[m_stream]->codecpar) < 0 ||
            avcodec_open2(m_codec, decoder, nullptr) < 0)
            return false;
        if (!Configure(m_codec->sample_rate, m_codec->sample_fmt, m_codec->ch_layout)) return false;
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
        if (m_packet == nullptr || m_frame == nullptr) return false;
        const AVStream* stream = m_format->streams[m_stream];
        if (stream->duration > 0)
            m_duration = static_cast<uint32_t>(av_rescale_q(stream->duration, stream->time_base, {1, 1000}));
        else if (m_format->duration > 0)
            m_duration = static_cast<uint32_t>(m_format->duration / (AV_TIME_BASE / 1000));
        return true;
    }

    bool Decode(std::vector<int16_t>& out) override
    {
        while (!m_done) {
            const int received = avcodec_receive_frame(m_codec, m_frame);
            if (received == 0) {
                const bool ok = Convert(m_frame, out);
                av_frame_unref(m_frame);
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
            const int read = av_read_frame(m_format, m_packet);
            if (read < 0) {
                m_draining = true;
                avcodec_send_packet(m_codec, nullptr);
                continue;
            }
            if (m_packet->stream_index == m_stream) {
                // A damaged packet is skipped, as players do; the next one may decode.
                avcodec_send_packet(m_codec, m_packet);
            }
            av_packet_unref(m_packet);
        }
        return false;
    }

    uint32_t GetDuration() const override { return m_duration; }

private:
    // A resampler from that input to the output asked for. The resampler's filters grow with the
    // ratio of the two rates, so a stated rate far beyond any real sound (a damaged or hostile
    // header) is refused rather than allocated for.
    bool Configure(int rate, int format, const AVChannelLayout& layout)
    {
        if (rate <= 0 || rate > kMaxInputRate || layout.nb_channels <= 0 || layout.nb_channels > kMaxInputChannels ||
            format < 0)
            return false;
        swr_free(&m_resampler);
        if (av_channel_layout_copy(&m_inLayout, &layout) < 0) return false;
        m_inRate = rate;
        m_inFormat = format;
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, m_channels);
        const int made = swr_alloc_set_opts2(&m_resampler, &outLayout, AV_SAMPLE_FMT_S16, m_rate, &m_inLayout,
                                             static_cast<AVSampleFormat>(format), rate, 0, nullptr);
        av_channel_layout_uninit(&outLayout);
        return made >= 0 && swr_init(m_resampler) >= 0;
    }

    bool Convert(const AVFrame* frame, std::vector<int16_t>& out)
    {
        // A stream may change its rate, sample format or channels between frames (MP3 frames each
        // state their own); the resampler reads the frame's planes by its configured input, so it
        // is rebuilt for the new one after handing out what it still holds.
        if (frame != nullptr && (frame->sample_rate != m_inRate || frame->format != m_inFormat ||
                                 av_channel_layout_compare(&frame->ch_layout, &m_inLayout) != 0)) {
            if (!Convert(nullptr, out) || !Configure(frame->sample_rate, frame->format, frame->ch_layout)) return false;
        }
        const int capacity = swr_get_out_samples(m_resampler, frame != nullptr ? frame->nb_samples : 0);
        if (capacity < 0) return false;
        if (capacity == 0) return true;
        const size_t start = out.size();
        out.resize(start + static_cast<size_t>(capacity) * m_channels);
        auto* target = reinterpret_cast<uint8_t*>(out.data() + start);
        const int converted =
            swr_convert(m_resampler, &target, capacity, frame != nullptr ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                        frame != nullptr ? frame->nb_samples : 0);
        if (converted < 0) {
            out.resize(start);
            return false;
        }
        out.resize(start + static_cast<size_t>(converted) * m_channels);
        return true;
    }

    // The resampler's last samples; true when some came.
    bool Flush(std::vector<int16_t>& out)
    {
        const size_t before = out.size();
        return Convert(nullptr, out) && out.size() > before;
    }

    AVIOContext* m_io = nullptr;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    SwrContext* m_resampler = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    int m_stream = -1;
    int m_rate = 0;
    int m_channels = 0;
    int m_inRate = 0;
    int m_inFormat = -1;
    AVChannelLayout m_inLayout{};
    uint32_t m_duration = 0;
    bool m_draining = false;
    bool m_done = false;
};

} // namespace

std::unique_ptr<AudioDecoder> AudioDecoder::Open(MediaSource& source, int rate, int channels)
{
    if (rate <= 0 || rate > 384000 || channels <= 0 || channels > 8) return nullptr;
    av_log_set_level(AV_LOG_QUIET);
    auto decoder = std::make_unique<FFmpegAudioDecoder>();
    if (!decoder->Start(source, rate, channels)) return nullptr;
    return decoder;
}

} // namespace kpl
