// VideoDecoder and MediaPlayback over FFmpeg's libraries: libavformat reads through our AVIO
// reader, libavcodec decodes, libswscale scales frames to 32-bit pixels, libswresample converts
// the sound for the AudioSink.
//
// The playback runs two threads of its own. The demux thread reads packets, decodes the video,
// waits for each frame's time on the clock and puts the frame into the newest-frame buffer; it
// decodes the sound into a queue. The sound thread writes that queue to the sink and re-anchors
// the clock at the end of every write, so the sink's pace drives the video; between writes (and
// without sound) the clock runs on the monotonic clock at the playback rate.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "av_library.h"

#include "avio_input.h"
#include "kpl/video.h"
#include "resampler.h"

namespace kpl {
// Named rather than anonymous: the library compiles in unity batches.
namespace playback_internal {

using Clock = std::chrono::steady_clock;

// The sink's format: the stream's own rate when it is a usual one, at most two channels.
constexpr int kFallbackRate = 44100;
// Sound decoded ahead of the sink, in milliseconds.
constexpr double kSoundAheadMs = 1000.0;
// A negative rate shows a key frame this often.
constexpr std::chrono::milliseconds kRewindStep{100};

bool SizeAllowed(int width, int height)
{
    return width > 0 && height > 0 && width <= kMaxVideoSide && height <= kMaxVideoSide &&
           static_cast<int64_t>(width) * height <= kMaxVideoPixels;
}

// The container with its first video and first sound stream, their decoders and the scaler.
// Used by one thread at a time.
class Demuxer {
public:
    Demuxer() = default;
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;
    ~Demuxer()
    {
        media_internal::Av().sws_freeContext(m_scaler);
        media_internal::Av().av_free(m_scaled);
        media_internal::Av().avcodec_free_context(&video);
        media_internal::Av().avcodec_free_context(&sound);
    }

    bool Open(MediaSource& source, bool withSound)
    {
        media_internal::Av().av_log_set_level(AV_LOG_QUIET);
        if (!m_input.Open(source)) return false;
        format = m_input.Format();
        const AVCodec* decoder = nullptr;
        const int v = media_internal::Av().av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (v >= 0 && decoder != nullptr) {
            const AVCodecParameters* parameters = format->streams[v]->codecpar;
            // The picture size is checked before any decoder or buffer is made for it.
            if (SizeAllowed(parameters->width, parameters->height) && OpenCodec(v, decoder, &video)) {
                videoStream = v;
                width = parameters->width;
                height = parameters->height;
                const AVRational rate = media_internal::Av().av_guess_frame_rate(format, format->streams[v], nullptr);
                if (rate.num > 0 && rate.den > 0) frameMs = std::clamp(1000.0 * rate.den / rate.num, 1.0, 1000.0);
            }
        }
        if (withSound) {
            decoder = nullptr;
            const int a = media_internal::Av().av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
            const AVCodecParameters* parameters = a >= 0 ? format->streams[a]->codecpar : nullptr;
            if (parameters != nullptr && decoder != nullptr && parameters->sample_rate > 0 &&
                parameters->sample_rate <= media_internal::kMaxInputRate && parameters->ch_layout.nb_channels > 0 &&
                parameters->ch_layout.nb_channels <= media_internal::kMaxInputChannels && OpenCodec(a, decoder, &sound)) {
                soundStream = a;
                soundRate = parameters->sample_rate >= 8000 && parameters->sample_rate <= 192000 ? parameters->sample_rate
                                                                                                  : kFallbackRate;
                soundChannels = std::min(parameters->ch_layout.nb_channels, 2);
            }
        }
        if (format->start_time != AV_NOPTS_VALUE && format->start_time > 0) m_startUs = format->start_time;
        if (format->duration > 0) duration = static_cast<uint32_t>(std::min<int64_t>(format->duration / 1000, UINT32_MAX));
        else if (videoStream >= 0 && format->streams[videoStream]->duration > 0)
            duration = static_cast<uint32_t>(media_internal::Av().av_rescale_q(format->streams[videoStream]->duration,
                                                          format->streams[videoStream]->time_base, {1, 1000}));
        return videoStream >= 0 || soundStream >= 0;
    }

    // The frame's time in milliseconds from the clip's start.
    double Milliseconds(const AVFrame* frame, int stream)
    {
        const int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        if (ts == AV_NOPTS_VALUE) return -1;
        const AVRational base = format->streams[stream]->time_base;
        return static_cast<double>(ts) * 1000.0 * base.num / base.den - static_cast<double>(m_startUs) / 1000.0;
    }

    // Scales the frame to width x height 32-bit pixels. A frame may state another size or format
    // than the stream did: the scaler is rebuilt for it, within the same bounds.
    bool Scale(const AVFrame* frame, uint32_t* out)
    {
        if (!SizeAllowed(frame->width, frame->height) || frame->format < 0) return false;
        m_scaler = media_internal::Av().sws_getCachedContext(m_scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                        width, height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (m_scaler == nullptr) return false;
        // The scaler writes whole vectors and may pass a row's end: it fills a padded buffer of
        // its own, copied out row by row with the alpha set.
        if (m_scaled == nullptr) {
            m_scaledStride = FFALIGN(width * 4, 64);
            m_scaled = static_cast<uint8_t*>(media_internal::Av().av_mallocz(static_cast<size_t>(m_scaledStride) * (height + 1) + 64));
            if (m_scaled == nullptr) return false;
        }
        uint8_t* planes[4] = {m_scaled, nullptr, nullptr, nullptr};
        const int strides[4] = {m_scaledStride, 0, 0, 0};
        if (media_internal::Av().sws_scale(m_scaler, frame->data, frame->linesize, 0, frame->height, planes, strides) <= 0) return false;
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(m_scaled + static_cast<size_t>(y) * m_scaledStride);
            uint32_t* target = out + static_cast<size_t>(y) * width;
            for (int x = 0; x < width; ++x) target[x] = row[x] | 0xFF000000u;
        }
        return true;
    }

    // Moves to `milliseconds` (the key frame at or before it) and empties the decoders.
    void SeekTo(double milliseconds)
    {
        const auto target = static_cast<int64_t>(std::max(0.0, milliseconds) * 1000.0) + m_startUs;
        if (media_internal::Av().av_seek_frame(format, -1, target, AVSEEK_FLAG_BACKWARD) < 0) media_internal::Av().av_seek_frame(format, -1, target, 0);
        if (video != nullptr) media_internal::Av().avcodec_flush_buffers(video);
        if (sound != nullptr) media_internal::Av().avcodec_flush_buffers(sound);
    }

    AVFormatContext* format = nullptr; // m_input's
    AVCodecContext* video = nullptr;
    AVCodecContext* sound = nullptr;
    int videoStream = -1;
    int soundStream = -1;
    int width = 0;
    int height = 0;
    double frameMs = 40.0;
    int soundRate = 0;
    int soundChannels = 0;
    uint32_t duration = 0;

private:
    bool OpenCodec(int stream, const AVCodec* decoder, AVCodecContext** out)
    {
        AVCodecContext* codec = media_internal::Av().avcodec_alloc_context3(decoder);
        if (codec == nullptr) return false;
        codec->thread_count = 1;
        if (media_internal::Av().avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) < 0 ||
            media_internal::Av().avcodec_open2(codec, decoder, nullptr) < 0) {
            media_internal::Av().avcodec_free_context(&codec);
            return false;
        }
        *out = codec;
        return true;
    }

    media_internal::AvioInput m_input;
    SwsContext* m_scaler = nullptr;
    uint8_t* m_scaled = nullptr;
    int m_scaledStride = 0;
    int64_t m_startUs = 0;
};

struct PacketFrame {
    AVPacket* packet = media_internal::Av().av_packet_alloc();
    AVFrame* frame = media_internal::Av().av_frame_alloc();
    PacketFrame() = default;
    PacketFrame(const PacketFrame&) = delete;
    PacketFrame& operator=(const PacketFrame&) = delete;
    ~PacketFrame()
    {
        media_internal::Av().av_frame_free(&frame);
        media_internal::Av().av_packet_free(&packet);
    }
    bool Valid() const { return packet != nullptr && frame != nullptr; }
};

class FFmpegVideoDecoder final : public VideoDecoder {
public:
    bool Start(MediaSource& source)
    {
        return m_buffers.Valid() && m_demuxer.Open(source, false) && m_demuxer.videoStream >= 0;
    }
    int Width() const override { return m_demuxer.width; }
    int Height() const override { return m_demuxer.height; }
    uint32_t GetDuration() const override { return m_demuxer.duration; }

    bool Next(std::vector<uint32_t>& pixels, int64_t* milliseconds) override
    {
        while (!m_done) {
            const int received = media_internal::Av().avcodec_receive_frame(m_demuxer.video, m_buffers.frame);
            if (received == 0) {
                pixels.resize(static_cast<size_t>(m_demuxer.width) * m_demuxer.height);
                const bool scaled = m_demuxer.Scale(m_buffers.frame, pixels.data());
                if (milliseconds != nullptr)
                    *milliseconds = static_cast<int64_t>(m_demuxer.Milliseconds(m_buffers.frame, m_demuxer.videoStream));
                media_internal::Av().av_frame_unref(m_buffers.frame);
                if (scaled) return true;
                continue; // a frame that cannot be scaled is skipped
            }
            if (received != AVERROR(EAGAIN) || m_draining) {
                m_done = true;
                break;
            }
            if (media_internal::Av().av_read_frame(m_demuxer.format, m_buffers.packet) < 0) {
                m_draining = true;
                media_internal::Av().avcodec_send_packet(m_demuxer.video, nullptr);
                continue;
            }
            if (m_buffers.packet->stream_index == m_demuxer.videoStream)
                media_internal::Av().avcodec_send_packet(m_demuxer.video, m_buffers.packet);
            media_internal::Av().av_packet_unref(m_buffers.packet);
        }
        return false;
    }

private:
    Demuxer m_demuxer;
    PacketFrame m_buffers;
    bool m_draining = false;
    bool m_done = false;
};

class Playback final : public MediaPlayback {
public:
    explicit Playback(Events events) : m_events(std::move(events)) {}

    ~Playback() override
    {
        {
            std::lock_guard lock(m_lock);
            m_quit = true;
            m_wake.notify_all();
        }
        if (m_sink) m_sink->Abort();
        if (m_demuxThread.joinable()) m_demuxThread.join();
        if (m_soundThread.joinable()) m_soundThread.join();
        media_internal::Av().av_frame_free(&m_held);
    }

    bool Start(MediaSource& source, Needs needs, const std::string& device)
    {
        if (!m_buffers.Valid() || !m_demuxer.Open(source, true)) return false;
        if (needs == Needs::Video && m_demuxer.videoStream < 0) return false;
        if (m_demuxer.videoStream >= 0) {
            m_pixels.assign(static_cast<size_t>(m_demuxer.width) * m_demuxer.height, 0);
            m_scratch.assign(m_pixels.size(), 0);
            m_cue = true;
        }
        if (m_demuxer.soundStream >= 0) {
            m_resampler.SetOutput(m_demuxer.soundRate, m_demuxer.soundChannels);
            m_sink = AudioSink::Open(m_demuxer.soundRate, m_demuxer.soundChannels, device);
            m_soundThread = std::thread([this] { SoundLoop(); });
        }
        m_anchorTime = Clock::now();
        m_demuxThread = std::thread([this] { DemuxLoop(); });
        return true;
    }

    bool HasVideo() const override { return m_demuxer.videoStream >= 0; }
    int Width() const override { return m_demuxer.width; }
    int Height() const override { return m_demuxer.height; }
    uint32_t GetDuration() const override { return m_demuxer.duration; }

    bool WaitFirstFrame(std::chrono::milliseconds limit) override
    {
        if (!HasVideo()) return true;
        std::unique_lock lock(m_lock);
        m_wake.wait_for(lock, limit, [&] { return m_serial > 0 || m_noFrame; });
        return m_serial > 0;
    }

    void Run() override
    {
        std::lock_guard lock(m_lock);
        if (m_state != Running) m_anchorTime = Clock::now();
        m_state = Running;
        m_ended = false; // at the end, the end is reached again at once
        m_wake.notify_all();
    }

    void Pause() override { ChangeState(Paused); }
    void Stop() override { ChangeState(Stopped); }

    State GetState() const override
    {
        std::lock_guard lock(m_lock);
        return m_state;
    }

    void Seek(uint32_t milliseconds) override
    {
        std::lock_guard lock(m_lock);
        const double target = m_demuxer.duration > 0 ? std::min<double>(milliseconds, m_demuxer.duration) : milliseconds;
        m_seekPending = true;
        m_seekTarget = target;
        m_anchorPts = target;
        m_anchorTime = Clock::now();
        m_ended = false;
        m_chunks.clear();
        m_queuedMs = 0;
        ++m_generation;
        m_wake.notify_all();
    }

    uint32_t GetPosition() const override
    {
        std::lock_guard lock(m_lock);
        const double at = std::max(0.0, ClockLocked(Clock::now()));
        return static_cast<uint32_t>(m_demuxer.duration > 0 ? std::min<double>(at, m_demuxer.duration) : at);
    }

    void SetRate(double rate) override
    {
        std::lock_guard lock(m_lock);
        if (rate == m_rate) return;
        Reanchor();
        // Leaving a negative rate: the demuxer sits on some key frame; go on from the clock.
        if (m_rate < 0 && rate > 0) {
            m_seekPending = true;
            m_seekTarget = std::max(0.0, m_anchorPts);
        }
        if (rate != 1.0) {
            m_chunks.clear(); // muted
            m_queuedMs = 0;
            ++m_generation;
        }
        m_rate = rate;
        m_wake.notify_all();
    }

    double GetRate() const override
    {
        std::lock_guard lock(m_lock);
        return m_rate;
    }

    bool CopyFrame(uint32_t* pixels, uint64_t* serial) override
    {
        std::lock_guard lock(m_lock);
        if (m_serial == 0 || m_serial == *serial) return false;
        std::memcpy(pixels, m_pixels.data(), m_pixels.size() * sizeof(uint32_t));
        *serial = m_serial;
        return true;
    }

private:
    struct Chunk {
        std::vector<int16_t> samples;
        double end = 0; // milliseconds
    };

    // Under m_lock.
    double ClockLocked(Clock::time_point now) const
    {
        if (m_state != Running || m_ended) return m_anchorPts;
        return m_anchorPts + std::chrono::duration<double, std::milli>(now - m_anchorTime).count() * m_rate;
    }
    void Reanchor()
    {
        const auto now = Clock::now();
        m_anchorPts = ClockLocked(now);
        m_anchorTime = now;
    }
    void ChangeState(State state)
    {
        std::lock_guard lock(m_lock);
        Reanchor();
        m_state = state;
        m_wake.notify_all();
    }
    bool Interrupted() const { return m_quit || m_seekPending; }

    void DemuxLoop()
    {
        std::unique_lock lock(m_lock);
        while (!m_quit) {
            if (m_seekPending) {
                const double target = m_seekTarget;
                m_seekPending = false;
                lock.unlock();
                m_demuxer.SeekTo(target);
                m_resampler.Reset();
                m_nextSound = target;
                lock.lock();
                if (m_seekPending) continue;
                m_skipUntil = target;
                m_cue = HasVideo();
                media_internal::Av().av_frame_unref(m_held);
                continue;
            }
            if (m_ended || (!m_cue && (m_state != Running || m_rate == 0))) {
                m_wake.wait(lock);
                continue;
            }
            if (!m_cue && m_rate < 0) {
                RewindStep(lock);
                continue;
            }
            const bool withSound = m_rate == 1.0 && m_demuxer.soundStream >= 0;
            lock.unlock();
            const int read = media_internal::Av().av_read_frame(m_demuxer.format, m_buffers.packet);
            if (read < 0) {
                if (m_demuxer.video != nullptr) {
                    media_internal::Av().avcodec_send_packet(m_demuxer.video, nullptr);
                    DecodeVideo();
                }
                lock.lock();
                EndOfStream(lock);
                continue;
            }
            if (m_buffers.packet->stream_index == m_demuxer.videoStream) {
                // A damaged packet is skipped, as players do; the next one may decode.
                media_internal::Av().avcodec_send_packet(m_demuxer.video, m_buffers.packet);
                media_internal::Av().av_packet_unref(m_buffers.packet);
                DecodeVideo();
            } else if (withSound && m_buffers.packet->stream_index == m_demuxer.soundStream) {
                media_internal::Av().avcodec_send_packet(m_demuxer.sound, m_buffers.packet);
                media_internal::Av().av_packet_unref(m_buffers.packet);
                DecodeSound();
            } else {
                media_internal::Av().av_packet_unref(m_buffers.packet);
            }
            lock.lock();
        }
    }

    // Outside m_lock: presents every frame the decoder has.
    void DecodeVideo()
    {
        while (media_internal::Av().avcodec_receive_frame(m_demuxer.video, m_buffers.frame) == 0) {
            const bool goOn = Present(m_buffers.frame);
            media_internal::Av().av_frame_unref(m_buffers.frame);
            if (!goOn) return;
        }
    }

    // Outside m_lock: the frame at its time; false when a command cut the wait short.
    bool Present(AVFrame* frame)
    {
        const double at = m_demuxer.Milliseconds(frame, m_demuxer.videoStream);
        std::unique_lock lock(m_lock);
        if (Interrupted()) return false;
        if (at >= 0 && at + m_demuxer.frameMs / 2 < m_skipUntil) {
            // Before the position sought: decoded only to reach it. The last such frame is kept
            // for a seek beyond the last frame.
            if (m_cue) {
                media_internal::Av().av_frame_unref(m_held);
                media_internal::Av().av_frame_ref(m_held, frame);
            }
            return true;
        }
        if (m_cue) {
            m_cue = false;
            m_skipUntil = -1;
            lock.unlock();
            Publish(frame);
            return true;
        }
        while (true) {
            if (Interrupted()) return false;
            if (m_state != Running || m_rate <= 0) {
                if (m_rate < 0) return false; // the rewind steps take over
                m_wake.wait(lock);
                continue;
            }
            const double now = ClockLocked(Clock::now());
            if (m_rate > 1 && at >= 0 && at + m_demuxer.frameMs < now) return true; // late: dropped
            if (at < 0 || now >= at) break;
            m_wake.wait_for(lock, std::chrono::duration<double, std::milli>((at - now) / m_rate));
        }
        lock.unlock();
        Publish(frame);
        return true;
    }

    void Publish(const AVFrame* frame)
    {
        if (!m_demuxer.Scale(frame, m_scratch.data())) return;
        {
            std::lock_guard lock(m_lock);
            m_pixels.swap(m_scratch);
            ++m_serial;
            m_wake.notify_all();
        }
        if (m_events.frame) m_events.frame();
    }

    // Outside m_lock: queues the decoder's sound for the sink, waiting while a second is queued.
    void DecodeSound()
    {
        while (media_internal::Av().avcodec_receive_frame(m_demuxer.sound, m_buffers.frame) == 0) {
            Chunk chunk;
            const double at = m_demuxer.Milliseconds(m_buffers.frame, m_demuxer.soundStream);
            const bool converted = m_resampler.Convert(m_buffers.frame, chunk.samples);
            media_internal::Av().av_frame_unref(m_buffers.frame);
            if (!converted || chunk.samples.empty()) continue;
            const double length = 1000.0 * static_cast<double>(chunk.samples.size()) / m_demuxer.soundChannels /
                                  m_demuxer.soundRate;
            chunk.end = (at >= 0 ? at : m_nextSound) + length;
            m_nextSound = chunk.end;
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [&] { return Interrupted() || m_rate != 1.0 || m_queuedMs < kSoundAheadMs; });
            if (Interrupted() || m_rate != 1.0) return;
            m_queuedMs += length;
            m_chunks.push_back(std::move(chunk));
            m_wake.notify_all();
        }
    }

    void SoundLoop()
    {
        std::unique_lock lock(m_lock);
        while (!m_quit) {
            if (m_chunks.empty() || m_state != Running || m_rate != 1.0) {
                m_wake.wait(lock);
                continue;
            }
            Chunk chunk = std::move(m_chunks.front());
            m_chunks.pop_front();
            const uint64_t generation = m_generation;
            m_writing = true;
            lock.unlock();
            const bool written =
                m_sink->Write(chunk.samples.data(), chunk.samples.size() / static_cast<size_t>(m_demuxer.soundChannels));
            lock.lock();
            m_writing = false;
            if (generation == m_generation) {
                m_queuedMs = std::max(0.0, m_queuedMs - 1000.0 * static_cast<double>(chunk.samples.size()) /
                                                            m_demuxer.soundChannels / m_demuxer.soundRate);
                if (written && m_state == Running && m_rate == 1.0) {
                    m_anchorPts = chunk.end;
                    m_anchorTime = Clock::now();
                }
            }
            m_wake.notify_all();
        }
    }

    // Under m_lock: waits until the clock reaches the end and the sound is played, then reports
    // the end once. Stopped or paused, it waits; a seek or the end of the playback cut it short.
    void EndOfStream(std::unique_lock<std::mutex>& lock)
    {
        if (m_cue) {
            // A seek beyond the last frame shows the last frame before it.
            m_cue = false;
            m_skipUntil = -1;
            if (m_held->width > 0) {
                lock.unlock();
                Publish(m_held);
                lock.lock();
                media_internal::Av().av_frame_unref(m_held);
            } else {
                m_noFrame = true;
                m_wake.notify_all();
            }
            if (m_state != Running) return; // idle until a command: av_read_frame answers the end again
        }
        const double end = m_demuxer.duration;
        while (!Interrupted()) {
            if (m_state == Running && m_rate > 0 && m_chunks.empty() && !m_writing) {
                const double now = ClockLocked(Clock::now());
                if (now >= end) break;
                m_wake.wait_for(lock, std::chrono::duration<double, std::milli>((end - now) / m_rate));
            } else {
                m_wake.wait(lock);
            }
        }
        if (Interrupted()) return;
        Finish(lock, end);
    }

    // Under m_lock: the clip ended at `at`; the end is reported outside the lock.
    void Finish(std::unique_lock<std::mutex>& lock, double at)
    {
        m_ended = true;
        m_anchorPts = at;
        m_anchorTime = Clock::now();
        lock.unlock();
        if (m_events.complete) m_events.complete();
        lock.lock();
    }

    // Under m_lock: one step back at a negative rate: the key frame at or before the clock.
    void RewindStep(std::unique_lock<std::mutex>& lock)
    {
        const double target = std::max(0.0, ClockLocked(Clock::now()));
        lock.unlock();
        if (HasVideo()) {
            m_demuxer.SeekTo(target);
            bool shown = false;
            while (!shown && media_internal::Av().av_read_frame(m_demuxer.format, m_buffers.packet) >= 0) {
                if (m_buffers.packet->stream_index == m_demuxer.videoStream) {
                    media_internal::Av().avcodec_send_packet(m_demuxer.video, m_buffers.packet);
                    if (media_internal::Av().avcodec_receive_frame(m_demuxer.video, m_buffers.frame) == 0) {
                        Publish(m_buffers.frame);
                        media_internal::Av().av_frame_unref(m_buffers.frame);
                        shown = true;
                    }
                }
                media_internal::Av().av_packet_unref(m_buffers.packet);
            }
        }
        lock.lock();
        if (Interrupted() || m_rate >= 0 || m_state != Running) return;
        if (target <= 0) {
            Finish(lock, 0);
            return;
        }
        m_wake.wait_for(lock, kRewindStep);
    }

    Events m_events;
    Demuxer m_demuxer;
    PacketFrame m_buffers; // the demux thread's
    media_internal::Resampler m_resampler; // the demux thread's
    AVFrame* m_held = media_internal::Av().av_frame_alloc();    // the demux thread's
    double m_nextSound = 0;                // the demux thread's
    std::vector<uint32_t> m_scratch;       // the demux thread's
    std::unique_ptr<AudioSink> m_sink;

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    State m_state = Stopped;
    double m_rate = 1.0;
    bool m_quit = false;
    bool m_seekPending = false;
    double m_seekTarget = 0;
    double m_skipUntil = -1;
    bool m_cue = false;
    bool m_ended = false;
    bool m_noFrame = false;
    bool m_writing = false;
    double m_anchorPts = 0;
    Clock::time_point m_anchorTime;
    std::vector<uint32_t> m_pixels;
    uint64_t m_serial = 0;
    std::deque<Chunk> m_chunks;
    double m_queuedMs = 0;
    uint64_t m_generation = 0;

    std::thread m_demuxThread;
    std::thread m_soundThread;
};

} // namespace playback_internal

using playback_internal::FFmpegVideoDecoder;
using playback_internal::Playback;

std::unique_ptr<VideoDecoder> VideoDecoder::Open(MediaSource& source)
{
    auto decoder = std::make_unique<FFmpegVideoDecoder>();
    if (!decoder->Start(source)) return nullptr;
    return decoder;
}

std::unique_ptr<MediaPlayback> MediaPlayback::Open(MediaSource& source, Needs needs, Events events,
                                                   const std::string& device)
{
    auto playback = std::make_unique<Playback>(std::move(events));
    if (!playback->Start(source, needs, device)) return nullptr;
    return playback;
}

} // namespace kpl
