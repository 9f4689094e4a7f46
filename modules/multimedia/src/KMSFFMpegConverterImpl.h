// The outside converter program: KMSFFMpegConverterCommonImpl learns what a clip's file holds
// from the program's console output (streams, length, bit rate), makes a PNG preview frame and
// converts the file into an MPEG video or an MP3 sound, reporting progress; KMSFFMpegConverterImpl
// runs the program.
//
// The program is "ffmpeg" in the module's folder, else the one on PATH. Every run passes an
// argument vector (no shell, no command line to quote) and reads standard output and error
// through one pipe. Its output is parsed in whole lines as it arrives: the stream lines
// ("Stream #0.0" of old versions and "Stream #0:0" of current ones), "Duration: ", "bitrate: ",
// "Stream mapping:", and the progress "time=" in seconds or HH:MM:SS.ss.
//
// The module's clip-conversion flag is clear, so no clip reaches a converter; one made all the
// same logs that it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kgs/KGSImage.h"
#include "kos/KOSEvent.h"

// What the program said of one stream. Type 1 sound, 2 video; frame rate is the " tbr" value.
struct KMS_MULTIMEDIA_STREAM_INFO {
    int32_t number = 0;
    int32_t type = 0;
    int32_t sampleRate = 0;
    int32_t bitrate = 0;
    float frameRate = 0;
    float width = 0;
    float height = 0;
};

class KMSFFMpegConverterCommonImpl {
public:
    // The modes of a run: which parser reads the program's output.
    enum Mode { kInformation = 0, kProgress = 1, kPreview = 2, kStreamMapping = 3 };

    // `listener` is not held (may be null): it must outlive the converter.
    KMSFFMpegConverterCommonImpl(const char16_t* input, KOSEventListener* listener);
    virtual ~KMSFFMpegConverterCommonImpl() = default;

    // Runs the information command once; `kind` gets -1, 1 or 2; `preview` (when given) a new
    // image with one reference for the caller, or null. True when the file holds a stream.
    bool Probe(int32_t* kind, KGSImage** preview);
    // Converts into `output`, whose extension chooses the format. Progress 0 first and 100 last.
    bool Convert(const char16_t* output);

    // The parsers, each on one piece of output.
    void ParseInformation(std::string_view text);
    void ParseStreamLine(std::string_view line);
    virtual void ParseStreamMapping(std::string_view text);
    // False when the program is to be stopped.
    bool ParseProgress(std::string_view text);

    // The argument vectors (program first) of the four commands.
    std::vector<std::string> InformationCommand() const;
    std::vector<std::string> StreamMappingCommand(const std::u16string& output) const;
    std::vector<std::string> PreviewCommand(const std::u16string& output) const;
    std::vector<std::string> ConversionCommand(const std::u16string& output) const;

    bool IsValid() const { return m_valid; }
    uint32_t GetDuration() const { return m_duration; }
    uint32_t GetBitrate() const { return m_bitrate; }
    const std::vector<KMS_MULTIMEDIA_STREAM_INFO>& GetStreams() const { return m_streams; }
    uint16_t GetAudioStreamCount() const { return m_audioStreams; }
    uint16_t GetVideoStreamCount() const { return m_videoStreams; }
    int32_t GetMappedVideoStream() const { return m_mappedVideo; }
    int32_t GetMappedAudioStream() const { return m_mappedAudio; }
    bool SawBufferUnderflow() const { return m_bufferUnderflow; }

    // The program: "<module folder>/ffmpeg" when that file is executable, else "ffmpeg" (PATH).
    static std::string ProgramPath();

protected:
    virtual bool RunFFMPeg(const std::vector<std::string>& command, Mode mode) = 0;
    // Linux paths need no short form: the path unchanged.
    virtual std::u16string MakeShortPath(const std::u16string& path, bool output) const;
    // Hands the output of a run to the parser of its mode; false stops the program.
    bool ParseOutput(std::string_view text, Mode mode);

private:
    bool MakePreview(KGSImage** preview);
    void SendProgress(int32_t value);
    const KMS_MULTIMEDIA_STREAM_INFO* Mapped(int32_t index) const;

    bool m_valid = false;
    bool m_probed = false;
    uint32_t m_duration = 0;
    uint32_t m_bitrate = 0;
    std::vector<KMS_MULTIMEDIA_STREAM_INFO> m_streams;
    uint16_t m_audioStreams = 0;
    uint16_t m_videoStreams = 0;
    std::u16string m_input;
    int32_t m_kind = -1;
    KOSEventListener* m_listener;
    bool m_bufferUnderflow = false;
    int32_t m_lastProgress = -1;
    int32_t m_mappedVideo = -1;
    int32_t m_mappedAudio = -1;
};

class KMSFFMpegConverterImpl final : public KMSFFMpegConverterCommonImpl {
public:
    using KMSFFMpegConverterCommonImpl::KMSFFMpegConverterCommonImpl;

    // How long the program may stay silent before it is stopped (60 s; tests shorten it).
    static void SetSilenceLimit(uint32_t milliseconds);

protected:
    bool RunFFMPeg(const std::vector<std::string>& command, Mode mode) override;
};
