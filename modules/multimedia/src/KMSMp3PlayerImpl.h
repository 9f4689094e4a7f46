// KMSMp3PlayerImpl: plays sound clips on the calling thread: each clip's stream is decoded by the
// platform decoder and written to the platform's sound output, which stays open from the first
// clip of a play to Finish, so the clips of a queue follow each other without a gap. Stop, from
// another thread, ends the play at once.
#pragma once

#include <memory>
#include <mutex>

#include "kms/KMSMultimedia.h"
#include "kpl/media.h"

class KMSMp3PlayerImpl {
public:
    // Output format of every play: 44.1 kHz, two channels, 16-bit.
    static constexpr int kRate = 44100;
    static constexpr int kChannels = 2;

    virtual ~KMSMp3PlayerImpl() = default;
    // Plays an "mp3" stream-backed clip to its end; false for another clip, or a stream that
    // cannot be opened or decoded.
    virtual bool Play(KMSAudioClip* clip);
    // Plays a stream (of any decodable sound) to its end.
    bool PlayStream(KOSIO* stream);
    // Ends a play running on another thread, or the next one when none runs yet; true.
    virtual bool Stop();
    // Forgets an earlier stop before the next clip.
    void Arm();
    // Plays out what was written and closes the output.
    void Finish();

private:
    std::mutex m_lock; // guards the sink and the stop flag
    std::unique_ptr<kpl::AudioSink> m_sink;
    bool m_stopRequested = false;
};
