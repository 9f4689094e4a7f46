// A container opened from a MediaSource: libavformat reads through an AVIO context whose
// callbacks call the source. Shared by the sound decoder and the video playback.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include "kpl/media.h"

namespace kpl::media_internal {

class AvioInput {
public:
    AvioInput() = default;
    AvioInput(const AvioInput&) = delete;
    AvioInput& operator=(const AvioInput&) = delete;
    ~AvioInput()
    {
        avformat_close_input(&m_format);
        if (m_io != nullptr) av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }

    // Opens the container and reads its stream information; false when the bytes are none FFmpeg
    // knows. The source must outlive this object.
    bool Open(MediaSource& source)
    {
        constexpr int kBufferSize = 32768;
        auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
        if (buffer == nullptr) return false;
        m_io = avio_alloc_context(buffer, kBufferSize, 0, &source, ReadPacket, nullptr, SeekSource);
        if (m_io == nullptr) {
            av_free(buffer);
            return false;
        }
        m_format = avformat_alloc_context();
        if (m_format == nullptr) return false;
        m_format->pb = m_io;
        m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (avformat_open_input(&m_format, nullptr, nullptr, nullptr) < 0) return false; // frees m_format
        return avformat_find_stream_info(m_format, nullptr) >= 0;
    }

    AVFormatContext* Format() const { return m_format; }

private:
    static int ReadPacket(void* opaque, uint8_t* buffer, int size)
    {
        const int got = static_cast<MediaSource*>(opaque)->Read(buffer, size);
        if (got < 0) return AVERROR(EIO);
        return got == 0 ? AVERROR_EOF : got;
    }

    static int64_t SeekSource(void* opaque, int64_t offset, int whence)
    {
        auto* source = static_cast<MediaSource*>(opaque);
        if ((whence & AVSEEK_SIZE) != 0) return source->Size();
        return source->Seek(offset, whence & ~AVSEEK_FORCE);
    }

    AVIOContext* m_io = nullptr;
    AVFormatContext* m_format = nullptr;
};

} // namespace kpl::media_internal
