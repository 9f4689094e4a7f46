// Sound output and audio decoding: what the multimedia module plays with.
//
// - AudioDecoder reads a compressed sound (MP3 and the other containers the suite plays) from a
//   MediaSource the caller implements (so any stream of the suite can feed it) and hands out
//   interleaved signed 16-bit samples at the rate and channel count asked for. It reads nothing
//   but the source: playlists and scripts naming other files or addresses are refused.
// - AudioSink plays such samples through ALSA: the PCM named by KAVRA_ALSA_DEVICE, else
//   "default". When no PCM opens (no sound card), a silent sink takes the samples and paces them
//   in real time, so a play lasts as long as its sound.
// - Mixer reads and sets the "Master" playback volume and switch of the default card.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kpl/export.h"

namespace kpl {

// The bytes of one sound, read by the decoder from its own thread of use. Read answers the
// number of bytes read (0 at the end, -1 on an error); Seek follows lseek's whence (SEEK_SET,
// SEEK_CUR, SEEK_END) and answers the new position or -1; Size answers -1 when unknown.
class MediaSource {
public:
    virtual ~MediaSource() = default;
    virtual int Read(uint8_t* buffer, int size) = 0;
    virtual int64_t Seek(int64_t offset, int whence) = 0;
    virtual int64_t Size() = 0;
};

class KPL_API AudioDecoder {
public:
    // Opens the first audio stream of the source, converting to `rate` samples per second and
    // `channels` channels; null when the bytes hold no decodable sound. The source must outlive
    // the decoder.
    static std::unique_ptr<AudioDecoder> Open(MediaSource& source, int rate, int channels);
    virtual ~AudioDecoder() = default;
    // Appends the next decoded samples (interleaved) to `out`; false at the end or on an error
    // that ends the sound.
    virtual bool Decode(std::vector<int16_t>& out) = 0;
    // The sound's length in milliseconds as its container states it; 0 when unknown.
    virtual uint32_t GetDuration() const = 0;
};

class KPL_API AudioSink {
public:
    // The ALSA PCM `device` (empty: KAVRA_ALSA_DEVICE, else "default"), or the silent sink when it
    // does not open. Never null.
    static std::unique_ptr<AudioSink> Open(int rate, int channels, const std::string& device = {});
    virtual ~AudioSink() = default;
    // Plays `frames` frames (channels samples each); returns when they are queued (the silent sink:
    // when their time has passed). False when the device failed or Abort was called.
    virtual bool Write(const int16_t* samples, size_t frames) = 0;
    // Waits until everything written has been played.
    virtual void Drain() = 0;
    // Ends the play at once from any thread: a Write in progress returns false, queued samples
    // are dropped.
    virtual void Abort() = 0;
    virtual bool IsSilent() const = 0;
};

// The demuxers of the supported types, as FFmpeg's format_whitelist takes them: avi and divx
// (avi); mpg and mpeg (mpeg, and mpegts for transport streams named so); m1v and m2v (mpegvideo);
// asf, wmv and wma (asf); mp4, m4v, mov, qt, 3gp, 3g2 and m4a (mov); rm and rmvb (rm); flv; ogg
// and ogv (ogg); wav; mpa, mp2 and mp3 (mp3); au and snd (au); aif and aiff (aiff); aac; caf. None
// of them opens other inputs: playlists and scripts (concat, HLS, DASH...) stay out.
inline constexpr char kPlayedFormats[] = "avi,mpeg,mpegts,mpegvideo,asf,mov,rm,flv,ogg,wav,mp3,au,aiff,aac,caf";

// One volume control with its range and a mute switch.
class KPL_API Mixer {
public:
    // The "Master" element of the default card (KAVRA_ALSA_MIXER_CARD overrides the card); null
    // when there is none.
    static std::unique_ptr<Mixer> OpenMaster();
    virtual ~Mixer() = default;
    virtual bool GetRange(long* minimum, long* maximum) = 0;
    virtual bool GetVolume(long* value) = 0;
    virtual bool SetVolume(long value) = 0;
    // True when the output is muted; false without a switch.
    virtual bool GetMute(bool* muted) = 0;
    virtual bool SetMute(bool muted) = 0;
};

} // namespace kpl
