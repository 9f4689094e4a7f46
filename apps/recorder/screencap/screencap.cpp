// The capture library over FFmpeg: x11grab reads the region of the X screen, ALSA the sound, and
// libavcodec writes both into an AVI file. One thread per capture reads and encodes the frames,
// a second reads the sound; both write through one lock. While paused, frames and sound are read
// and dropped, so the file's time goes on where it stopped (no gap). The region is clipped to the
// screen. The sound is written no further than the pictures' time and, when the capture ends,
// cut or filled with silence to their length, so both tracks end together.
#include "screencap.h"

#include <alsa/asoundlib.h>
#include <xcb/xcb.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KSARecordingDevices.h"
#include "KSAVideoEncoder.h"
#include "kpl/text.h"

#define CAM_API extern "C" __attribute__((visibility("default")))

namespace {

struct Capture {
    // Options, set between captures.
    int32_t lastError = 0;
    bool optimalRate = true;
    int32_t rate = CAM_OPTIMAL_FRAME_RATE;
    bool audio = false;
    CAM_WAVE_FORMAT wave{1, 2, 44100, 176400, 4, 16, 0};
    uint32_t codec = CAM_CODEC_COMPACT;
    std::string file;
    int32_t device = -1;
    CAM_RECT region{};
    bool haveRegion = false;

    // The running capture.
    std::atomic<int32_t> state{CAM_STATE_IDLE};

    std::atomic<bool> stopping{false};
    std::atomic<bool> paused{false};
    std::thread video, sound, finisher;
    std::mutex writeLock;
    AVFormatContext* input = nullptr;
    AVCodecContext* decoder = nullptr;
    AVFormatContext* output = nullptr;
    AVCodecContext* videoEncoder = nullptr;
    AVCodecContext* audioEncoder = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    SwsContext* scaler = nullptr;
    snd_pcm_t* pcm = nullptr;
    std::atomic<int64_t> framesWritten{0};
    int64_t samplesWritten = 0;
    // Sound read but not yet written: it waits for the pictures' time.
    std::vector<uint8_t> pendingSound;

    ~Capture() { Finish(); }
    int32_t FrameRate() const { return optimalRate ? CAM_OPTIMAL_FRAME_RATE : rate; }
    bool Open();
    void Close();
    void ReadVideo();
    void ReadSound();
    void WriteSound(int64_t upTo, bool fill);
    int64_t VideoSamples() const;
    void Finish();
    bool Write(AVCodecContext* encoder, AVStream* stream, AVFrame* frame);
};

std::mutex g_lock;
std::map<uint32_t, std::unique_ptr<Capture>> g_captures;
uint32_t g_next = 1;

// The capture of `handle`, or null; callers hold g_lock only while they look it up.
Capture* Find(uint32_t handle)
{
    std::lock_guard hold(g_lock);
    const auto it = g_captures.find(handle);
    return it != g_captures.end() ? it->second.get() : nullptr;
}

// `region` less what lies outside the X screen of `display`; false when nothing is left or the
// screen cannot be asked. A busy X server can refuse a new connection for a moment: it is asked
// a few times.
bool ClipToScreen(const char* display, CAM_RECT* region)
{
    bool known = false;
    int width = 0, height = 0;
    for (int attempt = 0; attempt < 5 && !known; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        int number = 0;
        xcb_connection_t* c = xcb_connect(display, &number);
        if (xcb_connection_has_error(c) == 0) {
            xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
            for (int i = 0; screens.rem > 0 && i < number; ++i) xcb_screen_next(&screens);
            if (screens.rem > 0) {
                width = screens.data->width_in_pixels;
                height = screens.data->height_in_pixels;
                known = true;
            }
        }
        xcb_disconnect(c);
    }
    if (!known) return false;
    region->left = std::max(region->left, 0);
    region->top = std::max(region->top, 0);
    region->right = std::min(region->right, width);
    region->bottom = std::min(region->bottom, height);
    return region->right > region->left && region->bottom > region->top;
}

bool Capture::Open()
{
    avdevice_register_all();
    const AVInputFormat* grab = av_find_input_format("x11grab");
    const char* display = std::getenv("DISPLAY");
    if (grab == nullptr || display == nullptr || file.empty()) return false;
    // A window or an area partly off the screen is recorded as far as it shows.
    CAM_RECT shown = region;
    if (!ClipToScreen(display, &shown)) return false;
    const int width = shown.right - shown.left, height = shown.bottom - shown.top;
    const bool lossless = codec == CAM_CODEC_LOSSLESS;
    // MPEG-4 needs even sizes: an odd side loses its last pixel, a side of one is doubled.
    const int codedWidth = lossless ? width : std::max(2, width & ~1);
    const int codedHeight = lossless ? height : std::max(2, height & ~1);

    // The screen.
    const std::string url = std::string(display) + "+" + std::to_string(shown.left) + "," + std::to_string(shown.top);
    // A busy X server can refuse a new connection for a moment (while the clients of a program
    // that just ended go): the screen is tried a few times before the start fails.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        AVDictionary* options = nullptr;
        av_dict_set(&options, "video_size", (std::to_string(width) + "x" + std::to_string(height)).c_str(), 0);
        av_dict_set(&options, "framerate", std::to_string(FrameRate()).c_str(), 0);
        av_dict_set(&options, "draw_mouse", "1", 0);
        lastError = avformat_open_input(&input, url.c_str(), grab, &options);
        av_dict_free(&options);
        if (lastError >= 0) break;
    }
    if (lastError < 0 || input->nb_streams < 1) return false;
    const AVCodecParameters* raw = input->streams[0]->codecpar;
    const AVCodec* rawCodec = avcodec_find_decoder(raw->codec_id);
    decoder = rawCodec != nullptr ? avcodec_alloc_context3(rawCodec) : nullptr;
    if (decoder == nullptr || avcodec_parameters_to_context(decoder, raw) < 0 || avcodec_open2(decoder, rawCodec, nullptr) < 0)
        return false;

    // The file and its video.
    if ((lastError = avformat_alloc_output_context2(&output, nullptr, "avi", file.c_str())) < 0) return false;
    if ((videoEncoder = KSAMakeVideoEncoder(codec, codedWidth, codedHeight, FrameRate())) == nullptr) return false;
    const AVCodec* videoCodec = videoEncoder->codec;
    if (output->oformat->flags & AVFMT_GLOBALHEADER) videoEncoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((lastError = avcodec_open2(videoEncoder, videoCodec, nullptr)) < 0) return false;
    videoStream = avformat_new_stream(output, nullptr);
    if (videoStream == nullptr || avcodec_parameters_from_context(videoStream->codecpar, videoEncoder) < 0) return false;
    videoStream->time_base = videoEncoder->time_base;
    // The lossless codec takes the screen's own pixels: the grabbed frames go to it as they are.
    if (decoder->pix_fmt != videoEncoder->pix_fmt || decoder->width != codedWidth || decoder->height != codedHeight) {
        scaler = sws_getContext(decoder->width, decoder->height, decoder->pix_fmt, codedWidth, codedHeight,
                                videoEncoder->pix_fmt, SWS_POINT, nullptr, nullptr, nullptr);
        if (scaler == nullptr) return false;
    }

    // The sound.
    if (audio) {
        const std::vector<std::string> devices = KSACaptureDevices();
        const std::string name =
            device >= 0 && device < static_cast<int32_t>(devices.size()) ? devices[device] : std::string("default");
        const bool wide = wave.bitsPerSample == 16;
        // Without a device that can record, the screen is recorded without sound.
        if (snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, 0) < 0 ||
            snd_pcm_set_params(pcm, wide ? SND_PCM_FORMAT_S16_LE : SND_PCM_FORMAT_U8, SND_PCM_ACCESS_RW_INTERLEAVED,
                               wave.channels, wave.samplesPerSecond, 1, 200000) < 0) {
            if (pcm != nullptr) snd_pcm_close(pcm);
            pcm = nullptr;
        }
    }
    if (pcm != nullptr) {
        const bool wide = wave.bitsPerSample == 16;
        const AVCodec* pcmCodec = avcodec_find_encoder(wide ? AV_CODEC_ID_PCM_S16LE : AV_CODEC_ID_PCM_U8);
        if (pcmCodec == nullptr || (audioEncoder = avcodec_alloc_context3(pcmCodec)) == nullptr) return false;
        audioEncoder->sample_fmt = wide ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_U8;
        audioEncoder->sample_rate = static_cast<int>(wave.samplesPerSecond);
        av_channel_layout_default(&audioEncoder->ch_layout, wave.channels);
        audioEncoder->time_base = AVRational{1, audioEncoder->sample_rate};
        if ((lastError = avcodec_open2(audioEncoder, pcmCodec, nullptr)) < 0) return false;
        audioStream = avformat_new_stream(output, nullptr);
        if (audioStream == nullptr || avcodec_parameters_from_context(audioStream->codecpar, audioEncoder) < 0)
            return false;
        audioStream->time_base = audioEncoder->time_base;
    }
    if ((lastError = avio_open(&output->pb, file.c_str(), AVIO_FLAG_WRITE)) < 0) return false;
    if ((lastError = avformat_write_header(output, nullptr)) < 0) return false;
    return true;
}

void Capture::Close()
{
    if (pcm != nullptr) snd_pcm_close(pcm);
    pcm = nullptr;
    sws_freeContext(scaler);
    scaler = nullptr;
    avcodec_free_context(&audioEncoder);
    avcodec_free_context(&videoEncoder);
    avcodec_free_context(&decoder);
    if (output != nullptr && output->pb != nullptr) avio_closep(&output->pb);
    avformat_free_context(output);
    output = nullptr;
    avformat_close_input(&input);
    videoStream = audioStream = nullptr;
}

bool Capture::Write(AVCodecContext* encoder, AVStream* stream, AVFrame* frame)
{
    std::lock_guard hold(writeLock);
    if (avcodec_send_frame(encoder, frame) < 0) return false;
    AVPacket* packet = av_packet_alloc();
    while (avcodec_receive_packet(encoder, packet) == 0) {
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        av_interleaved_write_frame(output, packet);
    }
    av_packet_free(&packet);
    return true;
}

void Capture::ReadVideo()
{
    AVPacket* packet = av_packet_alloc();
    AVFrame* grabbed = av_frame_alloc();
    AVFrame* coded = av_frame_alloc();
    coded->format = videoEncoder->pix_fmt;
    coded->width = videoEncoder->width;
    coded->height = videoEncoder->height;
    if (scaler != nullptr) av_frame_get_buffer(coded, 0);
    while (!stopping && av_read_frame(input, packet) >= 0) {
        const bool keep = !paused;
        if (keep && avcodec_send_packet(decoder, packet) >= 0 && avcodec_receive_frame(decoder, grabbed) == 0) {
            AVFrame* picture = grabbed;
            if (scaler != nullptr) {
                av_frame_make_writable(coded);
                sws_scale(scaler, grabbed->data, grabbed->linesize, 0, grabbed->height, coded->data, coded->linesize);
                picture = coded;
            }
            picture->pts = framesWritten++;
            Write(videoEncoder, videoStream, picture);
            av_frame_unref(grabbed);
        }
        av_packet_unref(packet);
    }
    av_frame_free(&coded);
    av_frame_free(&grabbed);
    av_packet_free(&packet);
}

// The samples of the pictures written so far.
int64_t Capture::VideoSamples() const
{
    return framesWritten * static_cast<int64_t>(wave.samplesPerSecond) / FrameRate();
}

// Writes the sound read so far up to sample `upTo` of the file; with `fill`, silence makes up
// what is missing to there.
void Capture::WriteSound(int64_t upTo, bool fill)
{
    const int bytesPerFrame = wave.blockAlign;
    const int64_t room = upTo - samplesWritten;
    if (room <= 0) return;
    const int64_t have = static_cast<int64_t>(pendingSound.size()) / bytesPerFrame;
    if (fill && have < room) pendingSound.resize(static_cast<size_t>(room * bytesPerFrame), wave.bitsPerSample == 8 ? 0x80 : 0);
    const int64_t count = std::min(room, static_cast<int64_t>(pendingSound.size()) / bytesPerFrame);
    if (count <= 0) return;
    AVFrame* frame = av_frame_alloc();
    frame->format = audioEncoder->sample_fmt;
    frame->sample_rate = audioEncoder->sample_rate;
    av_channel_layout_copy(&frame->ch_layout, &audioEncoder->ch_layout);
    frame->nb_samples = static_cast<int>(count);
    if (av_frame_get_buffer(frame, 0) == 0) {
        const size_t bytes = static_cast<size_t>(count * bytesPerFrame);
        std::copy_n(pendingSound.begin(), bytes, frame->data[0]);
        pendingSound.erase(pendingSound.begin(), pendingSound.begin() + static_cast<ptrdiff_t>(bytes));
        frame->pts = samplesWritten;
        samplesWritten += count;
        Write(audioEncoder, audioStream, frame);
    }
    av_frame_free(&frame);
}

void Capture::ReadSound()
{
    const int bytesPerFrame = wave.blockAlign;
    const snd_pcm_uframes_t chunk = wave.samplesPerSecond / 20;
    // A device that delivers faster than time passes (one without a clock of its own) is read
    // no further ahead of the pictures than this.
    const size_t most = static_cast<size_t>(wave.samplesPerSecond) * bytesPerFrame;
    std::vector<uint8_t> buffer(chunk * bytesPerFrame);
    while (!stopping) {
        if (pendingSound.size() >= most) {
            WriteSound(VideoSamples(), false);
            if (pendingSound.size() >= most) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        const snd_pcm_sframes_t read = snd_pcm_readi(pcm, buffer.data(), chunk);
        if (read < 0) {
            if (snd_pcm_recover(pcm, static_cast<int>(read), 1) < 0) break;
            continue;
        }
        if (read == 0 || paused) continue;
        pendingSound.insert(pendingSound.end(), buffer.begin(), buffer.begin() + read * bytesPerFrame);
        WriteSound(VideoSamples(), false);
    }
}

void Capture::Finish()
{
    stopping = true;
    if (video.joinable()) video.join();
    if (sound.joinable()) sound.join();
    if (finisher.joinable() && finisher.get_id() != std::this_thread::get_id()) finisher.join();
}

int32_t Fail(Capture* capture, int32_t error = -1)
{
    if (capture != nullptr) capture->lastError = error;
    return 0;
}

} // namespace

CAM_API uint32_t CamCreateCaptureW()
{
    std::lock_guard hold(g_lock);
    const uint32_t handle = g_next++;
    g_captures[handle] = std::make_unique<Capture>();
    return handle;
}

CAM_API int32_t CamDestroyCapture(uint32_t handle)
{
    std::unique_ptr<Capture> capture;
    {
        std::lock_guard hold(g_lock);
        const auto it = g_captures.find(handle);
        if (it == g_captures.end()) return 0;
        capture = std::move(it->second);
        g_captures.erase(it);
    }
    capture->Finish();
    capture->Close();
    return 1;
}

CAM_API int32_t CamGetLastError(uint32_t handle)
{
    Capture* capture = Find(handle);
    return capture != nullptr ? capture->lastError : -1;
}

// The library has no dialog of its own and captures every window as it shows: both succeed.
CAM_API int32_t CamSetFileSaveDialog(uint32_t handle, int32_t) { return Find(handle) != nullptr; }
CAM_API int32_t CamSetCaptureLayeredWindows(uint32_t handle, int32_t) { return Find(handle) != nullptr; }
CAM_API int32_t CamDisableDisplayAccel(uint32_t handle) { return Find(handle) != nullptr; }
CAM_API int32_t CamRestoreDisplayAccel(uint32_t handle) { return Find(handle) != nullptr; }

CAM_API int32_t CamSetOptimalCaptureFrameRate(uint32_t handle, int32_t on)
{
    Capture* capture = Find(handle);
    if (capture == nullptr) return 0;
    capture->optimalRate = on != 0;
    return 1;
}

CAM_API int32_t CamSetCaptureFrameRate(uint32_t handle, int32_t rate, int32_t, int32_t)
{
    Capture* capture = Find(handle);
    if (capture == nullptr || rate < 1 || rate > 60) return Fail(capture);
    capture->rate = rate;
    return 1;
}

CAM_API int32_t CamSetAudioSource(uint32_t handle, int32_t source)
{
    Capture* capture = Find(handle);
    if (capture == nullptr) return 0;
    capture->audio = source != 0;
    return 1;
}

CAM_API int32_t CamSetCaptureAppAudioFormat(uint32_t handle, const CAM_WAVE_FORMAT* format)
{
    Capture* capture = Find(handle);
    if (capture == nullptr || format == nullptr || format->formatTag != 1 || format->channels < 1 ||
        format->channels > 2 || (format->bitsPerSample != 8 && format->bitsPerSample != 16) ||
        format->blockAlign != format->channels * format->bitsPerSample / 8 || format->samplesPerSecond == 0)
        return Fail(capture);
    capture->wave = *format;
    return 1;
}

CAM_API int32_t CamSetAviVideoCodec(uint32_t handle, uint32_t fourcc)
{
    Capture* capture = Find(handle);
    if (capture == nullptr || (fourcc != CAM_CODEC_LOSSLESS && fourcc != CAM_CODEC_COMPACT)) return Fail(capture);
    capture->codec = fourcc;
    return 1;
}

CAM_API int32_t CamSetFileNameW(uint32_t handle, const char16_t* path)
{
    Capture* capture = Find(handle);
    if (capture == nullptr || path == nullptr || *path == 0) return Fail(capture);
    capture->file = kpl::ToUtf8(path);
    return 1;
}

CAM_API int32_t CamSetAudioCaptureDevice(uint32_t handle, int32_t device)
{
    Capture* capture = Find(handle);
    if (capture == nullptr || device < 0) return Fail(capture);
    capture->device = device;
    return 1;
}

CAM_API int32_t CamSetInput(uint32_t handle, int32_t kind, int32_t, const CAM_RECT* region)
{
    Capture* capture = Find(handle);
    if (capture == nullptr || kind != CAM_INPUT_REGION || region == nullptr || region->right <= region->left ||
        region->bottom <= region->top)
        return Fail(capture);
    capture->region = *region;
    capture->haveRegion = true;
    return 1;
}

CAM_API int32_t CamStartCapture(uint32_t handle)
{
    Capture* capture = Find(handle);
    if (capture == nullptr || !capture->haveRegion) return Fail(capture);
    const int32_t state = capture->state;
    if (state == CAM_STATE_RECORDING || state == CAM_STATE_PAUSED || state == CAM_STATE_STOPPING) return Fail(capture);
    capture->Finish();
    capture->Close();
    capture->stopping = false;
    capture->paused = false;
    capture->framesWritten = capture->samplesWritten = 0;
    capture->pendingSound.clear();
    if (!capture->Open()) {
        if (capture->lastError == 0) capture->lastError = -1;
        capture->Close();
        return 0;
    }
    capture->state = CAM_STATE_RECORDING;
    capture->video = std::thread([capture] { capture->ReadVideo(); });
    if (capture->pcm != nullptr) capture->sound = std::thread([capture] { capture->ReadSound(); });
    return 1;
}

CAM_API int32_t CamPauseCapture(uint32_t handle)
{
    Capture* capture = Find(handle);
    if (capture == nullptr || capture->state != CAM_STATE_RECORDING) return Fail(capture);
    capture->paused = true;
    capture->state = CAM_STATE_PAUSED;
    return 1;
}

CAM_API int32_t CamResumeCapture(uint32_t handle)
{
    Capture* capture = Find(handle);
    if (capture == nullptr || capture->state != CAM_STATE_PAUSED) return Fail(capture);
    capture->paused = false;
    capture->state = CAM_STATE_RECORDING;
    return 1;
}

CAM_API int32_t CamStopCapture(uint32_t handle)
{
    Capture* capture = Find(handle);
    if (capture == nullptr) return 0;
    const int32_t state = capture->state;
    if (state != CAM_STATE_RECORDING && state != CAM_STATE_PAUSED) return Fail(capture);
    capture->state = CAM_STATE_STOPPING;
    capture->stopping = true;
    // The file is finished on a thread of its own: the encoders are flushed and the index written.
    capture->finisher = std::thread([capture] {
        if (capture->video.joinable()) capture->video.join();
        if (capture->sound.joinable()) capture->sound.join();
        // The sound ends with the pictures.
        if (capture->audioEncoder != nullptr) capture->WriteSound(capture->VideoSamples(), true);
        if (capture->videoEncoder != nullptr) capture->Write(capture->videoEncoder, capture->videoStream, nullptr);
        if (capture->audioEncoder != nullptr) capture->Write(capture->audioEncoder, capture->audioStream, nullptr);
        av_write_trailer(capture->output);
        capture->Close();
        capture->state = CAM_STATE_DONE;
    });
    return 1;
}

CAM_API int32_t CamGetCaptureState(uint32_t handle)
{
    Capture* capture = Find(handle);
    return capture != nullptr ? capture->state.load() : CAM_STATE_IDLE;
}
