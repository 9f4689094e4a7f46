// A container opened from a MediaSource: libavformat reads through an AVIO context whose
// callbacks call the source. Shared by the sound decoder and the video playback.
//
// Only the source's own bytes are read. The bytes choose the demuxer, and some demuxers open
// further inputs named inside them (concatenation scripts, HLS and DASH playlists, "file:",
// "http:" or "subfile:" addresses): a clip could then make the player read any file of the
// machine or reach the network. So only the demuxers of the containers the suite plays may be
// chosen, no protocol may be opened, and every nested open is refused.
#pragma once

#include <cerrno>

#include "av_library.h"

#include "kpl/media.h"

namespace kpl::media_internal {

using kpl::kPlayedFormats;

class AvioInput {
public:
    AvioInput() = default;
    AvioInput(const AvioInput&) = delete;
    AvioInput& operator=(const AvioInput&) = delete;
    ~AvioInput()
    {
        media_internal::Av().avformat_close_input(&m_format);
        if (m_io != nullptr) media_internal::Av().av_freep(&m_io->buffer);
        media_internal::Av().avio_context_free(&m_io);
    }

    // Opens the container and reads its stream information; false when the bytes are none of the
    // played containers. The source must outlive this object.
    bool Open(MediaSource& source)
    {
        constexpr int kBufferSize = 32768;
        auto* buffer = static_cast<uint8_t*>(media_internal::Av().av_malloc(kBufferSize));
        if (buffer == nullptr) return false;
        m_io = media_internal::Av().avio_alloc_context(buffer, kBufferSize, 0, &source, ReadPacket, nullptr, SeekSource);
        if (m_io == nullptr) {
            media_internal::Av().av_free(buffer);
            return false;
        }
        m_format = media_internal::Av().avformat_alloc_context();
        if (m_format == nullptr) return false;
        m_format->pb = m_io;
        m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
        m_format->io_open = RefuseNestedOpen;
        AVDictionary* options = nullptr;
        // An empty protocol list allows none: the demuxers that open inputs of their own without
        // io_open still go through it.
        if (media_internal::Av().av_dict_set(&options, "format_whitelist", kPlayedFormats, 0) < 0 ||
            media_internal::Av().av_dict_set(&options, "protocol_whitelist", "", 0) < 0) {
            media_internal::Av().av_dict_free(&options);
            return false;
        }
        const int opened = media_internal::Av().avformat_open_input(&m_format, nullptr, nullptr, &options); // frees m_format on failure
        media_internal::Av().av_dict_free(&options);
        if (opened < 0) return false;
        return media_internal::Av().avformat_find_stream_info(m_format, nullptr) >= 0;
    }

    AVFormatContext* Format() const { return m_format; }

private:
    static int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
    {
        return AVERROR(EPERM);
    }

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
