#include "KMSFFMpegConverterImpl.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "KMSControlImages.h"
#include "KMSModuleGlobals.h"
#include "kdk/KDKCore.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kos/KOSIO.h"
#include "kpl/media.h"
#include "kpl/piped_process.h"
#include "kpl/text.h"

namespace {

std::atomic<uint32_t> g_silenceLimit{60000};

// What the program reads at most per pass.
constexpr size_t kReadLimit = 1023;
// Information and stream-mapping output is kept whole until the program ends; a program that
// writes more than this is cut off there.
constexpr size_t kMostOutput = 4u << 20;
constexpr int kPollMs = 50;
constexpr int32_t kLargestSide = 65536;

constexpr std::string_view kStreamOld = "Stream #0.";
constexpr std::string_view kStreamNew = "Stream #0:";

// The first "Stream #0." or "Stream #0:" at or after `from`.
size_t FindStream(std::string_view text, size_t from)
{
    return std::min(text.find(kStreamOld, from), text.find(kStreamNew, from));
}

// "%d": leading white space, a sign and digits; 0 without any. Saturates at the int32 range.
int32_t ReadInt(std::string_view text)
{
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    int64_t value = 0;
    bool digits = false;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        digits = true;
        value = std::min<int64_t>(value * 10 + (text[at] - '0'), int64_t{1} << 32);
    }
    if (!digits) return 0;
    value = negative ? -value : value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// "%f" on a decimal number; 0 without one (and for what is not a finite number).
double ReadDouble(std::string_view text)
{
    std::string copy(text.substr(0, 64));
    const size_t start = copy.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return 0;
    const char first = copy[start];
    if (!((first >= '0' && first <= '9') || first == '-' || first == '+' || first == '.')) return 0;
    char* end = nullptr;
    const double value = std::strtod(copy.c_str() + start, &end);
    return std::isfinite(value) ? value : 0;
}

bool AllDigits(std::string_view text)
{
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// A size made even: a remainder of 1 by 4 goes down, of 3 up.
int32_t Even(int32_t value)
{
    if (value % 4 == 1) return value - 1;
    if (value % 4 == 3 && value < std::numeric_limits<int32_t>::max()) return value + 1;
    return value;
}

// "HH:MM:SS.ss" or seconds, in milliseconds (saturated).
double ClockMilliseconds(std::string_view text)
{
    const size_t first = text.find(':');
    if (first == std::string_view::npos) return ReadDouble(text) * 1000.0;
    const size_t second = text.find(':', first + 1);
    double hours = 0, minutes = 0, seconds = 0;
    if (second == std::string_view::npos) {
        minutes = ReadInt(text.substr(0, first));
        seconds = ReadDouble(text.substr(first + 1));
    } else {
        hours = ReadInt(text.substr(0, first));
        minutes = ReadInt(text.substr(first + 1, second - first - 1));
        seconds = ReadDouble(text.substr(second + 1));
    }
    return hours * 3600000.0 + minutes * 60000.0 + std::trunc(seconds * 1000.0 + 1e-6);
}

std::string Utf8(const std::u16string& text) { return kpl::ToUtf8(text); }

// Paths go to the program with the file protocol named, so that a name that looks like an
// option, a URL or another protocol ("-", "http:", "concat:") is still only that file.
std::string FileArgument(const std::u16string& path) { return "file:" + Utf8(path); }

} // namespace

KMSFFMpegConverterCommonImpl::KMSFFMpegConverterCommonImpl(const char16_t* input, KOSEventListener* listener)
    : m_input(input != nullptr ? input : u""), m_listener(listener)
{
    if (!KMSModule().clipConversion)
        KMSLog("KMSFFMpegConverterCommonImpl::KMSFFMpegConverterCommonImpl", 2, this,
               u"Attempt to use KMSFFMpegConverter when clip conversion is not available.");
}

std::u16string KMSFFMpegConverterCommonImpl::MakeShortPath(const std::u16string& path, bool) const { return path; }

std::string KMSFFMpegConverterCommonImpl::ProgramPath()
{
    const std::u16string folder = KMSGetModuleFolder();
    if (!folder.empty()) {
        const std::string inFolder = Utf8(folder + u"/ffmpeg");
        if (access(inFolder.c_str(), X_OK) == 0) return inFolder;
    }
    return "ffmpeg";
}

void KMSFFMpegConverterCommonImpl::ParseInformation(std::string_view text)
{
    size_t at = 0;
    const size_t duration = text.find("Duration: ");
    if (duration != std::string_view::npos) {
        at = duration + 10;
        if (text.substr(at, 3) == "N/A") {
            m_duration = 0;
            at += 3;
        } else {
            const size_t comma = text.find(',', at);
            const double grown = static_cast<double>(m_duration) + ClockMilliseconds(text.substr(at, comma - at));
            m_duration = static_cast<uint32_t>(std::clamp(grown, 0.0, static_cast<double>(UINT32_MAX)));
            at = comma == std::string_view::npos ? text.size() : comma + 1;
        }
    }
    const size_t bitrate = text.find("bitrate: ", at);
    if (bitrate != std::string_view::npos) {
        at = bitrate + 9;
        if (text.substr(at, 3) == "N/A") {
            m_bitrate = 0;
            at += 3;
        } else {
            const size_t unit = text.find(" kb/s", at);
            m_bitrate = static_cast<uint32_t>(std::max(0, ReadInt(text.substr(at, unit - at))));
            if (unit != std::string_view::npos) at = unit;
        }
    }
    for (size_t stream = FindStream(text, at); stream != std::string_view::npos; stream = FindStream(text, at)) {
        const size_t end = text.find('\n', stream);
        ParseStreamLine(text.substr(stream, end - stream));
        if (end == std::string_view::npos) break;
        at = end;
    }
}

void KMSFFMpegConverterCommonImpl::ParseStreamLine(std::string_view line)
{
    // Current versions write "Stream #0:1"; read it as the older "Stream #0.1".
    std::string text(line);
    for (size_t at = text.find(kStreamNew); at != std::string::npos; at = text.find(kStreamNew, at + 1))
        text[at + kStreamNew.size() - 1] = '.';
    KMS_MULTIMEDIA_STREAM_INFO record;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(":,", start);
        if (end == std::string::npos) end = text.size();
        std::string_view piece(text.data() + start, end - start);
        start = end + 1;
        while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
        if (piece.empty()) continue;
        size_t found = 0;
        if ((found = piece.find(kStreamOld)) != std::string_view::npos) {
            record.number = ReadInt(piece.substr(found + kStreamOld.size()));
        } else if (piece.find("Audio") != std::string_view::npos) {
            record.type = 1;
        } else if (piece.find("Video") != std::string_view::npos) {
            record.type = 2;
        } else if ((found = piece.find(" Hz")) != std::string_view::npos) {
            record.sampleRate = ReadInt(piece.substr(0, found));
        } else if ((found = piece.find(" kb/s")) != std::string_view::npos) {
            record.bitrate = ReadInt(piece.substr(0, found));
        } else if ((found = piece.find(" tbr")) != std::string_view::npos) {
            record.frameRate = static_cast<float>(ReadDouble(piece.substr(0, found)));
        } else if (piece.find('x') != std::string_view::npos && record.width == 0 && record.height == 0) {
            // The size is the piece's first word ("320x240", also before "[SAR 1:1 DAR 4:3]").
            const std::string_view word = piece.substr(0, piece.find(' '));
            const size_t x = word.find('x');
            if (x == std::string_view::npos) continue;
            const std::string_view before = word.substr(0, x), after = word.substr(x + 1);
            if (!AllDigits(before) || !AllDigits(after)) continue;
            const int32_t width = Even(ReadInt(before)), height = Even(ReadInt(after));
            // No real picture is larger; a bigger number is no size.
            if (width > 0 && height > 0 && width <= kLargestSide && height <= kLargestSide) {
                record.width = static_cast<float>(width);
                record.height = static_cast<float>(height);
            }
        }
    }
    if (record.type == 1 || record.type == 2) {
        m_streams.push_back(record);
        if (record.type == 1) ++m_audioStreams;
        else ++m_videoStreams;
    }
}

void KMSFFMpegConverterCommonImpl::ParseStreamMapping(std::string_view text)
{
    const size_t mapping = text.find("Stream mapping:");
    if (mapping == std::string_view::npos) return;
    size_t at = mapping;
    for (size_t stream = FindStream(text, at); stream != std::string_view::npos; stream = FindStream(text, at)) {
        const size_t number = stream + kStreamOld.size();
        const size_t space = text.find(' ', number);
        const int32_t wanted = ReadInt(text.substr(number, space - number));
        for (size_t i = 0; i < m_streams.size(); ++i) {
            if (m_streams[i].number != wanted) continue;
            if (m_streams[i].type == 2) m_mappedVideo = static_cast<int32_t>(i);
            else if (m_streams[i].type == 1) m_mappedAudio = static_cast<int32_t>(i);
            break;
        }
        if (space == std::string_view::npos) break;
        at = space;
    }
}

bool KMSFFMpegConverterCommonImpl::ParseProgress(std::string_view text)
{
    if (!m_bufferUnderflow && text.find("buffer underflow") != std::string_view::npos) {
        m_bufferUnderflow = true;
        return false;
    }
    for (std::string_view phrase : {"Invalid data found when processing input", "Unknown format", "Unsupported codec"})
        if (text.find(phrase) != std::string_view::npos) return false;
    // The newest report of the piece counts.
    const size_t time = text.rfind("time=");
    if (time == std::string_view::npos) return true;
    const size_t start = time + 5;
    const size_t space = text.find_first_of(" \r\n", start);
    const double milliseconds = ClockMilliseconds(text.substr(start, space - start));
    int32_t value = 0;
    if (m_duration != 0)
        value = m_duration < milliseconds ? 100 : static_cast<int32_t>(std::max(0.0, milliseconds / m_duration * 100.0));
    SendProgress(value);
    return true;
}

bool KMSFFMpegConverterCommonImpl::ParseOutput(std::string_view text, Mode mode)
{
    switch (mode) {
    case kInformation: ParseInformation(text); return true;
    case kProgress: return ParseProgress(text);
    case kStreamMapping: ParseStreamMapping(text); return true;
    case kPreview: return true;
    }
    return true;
}

void KMSFFMpegConverterCommonImpl::SendProgress(int32_t value)
{
    if (m_listener == nullptr || value == m_lastProgress || !KDKEventFactory.IsValid()) return;
    m_lastProgress = value;
    KMSSendProgress(m_listener, static_cast<uint32_t>(value));
}

const KMS_MULTIMEDIA_STREAM_INFO* KMSFFMpegConverterCommonImpl::Mapped(int32_t index) const
{
    return index >= 0 && static_cast<size_t>(index) < m_streams.size() ? &m_streams[static_cast<size_t>(index)] : nullptr;
}

std::vector<std::string> KMSFFMpegConverterCommonImpl::InformationCommand() const
{
    // The clip is read as one of the containers the suite plays, from its own file only: its bytes
    // cannot make the program read other files or addresses (a concat script, a playlist).
    return {ProgramPath(), "-format_whitelist", kpl::kPlayedFormats, "-protocol_whitelist", "file", "-i",
            FileArgument(MakeShortPath(m_input, false))};
}

std::vector<std::string> KMSFFMpegConverterCommonImpl::StreamMappingCommand(const std::u16string& output) const
{
    std::vector<std::string> command = InformationCommand();
    command.insert(command.end(), {m_videoStreams != 0 ? "-vframes" : "-aframes", "1", "-y", FileArgument(output)});
    return command;
}

std::vector<std::string> KMSFFMpegConverterCommonImpl::PreviewCommand(const std::u16string& output) const
{
    std::vector<std::string> command = InformationCommand();
    const KMS_MULTIMEDIA_STREAM_INFO* video = Mapped(m_mappedVideo);
    const int width = video != nullptr ? static_cast<int>(video->width) : 0;
    const int height = video != nullptr ? static_cast<int>(video->height) : 0;
    command.insert(command.end(), {"-r", "1", "-f", "image2", "-vframes", "1", "-pix_fmt", "rgb32", "-s",
                                   std::to_string(width) + "x" + std::to_string(height), "-y", FileArgument(output)});
    return command;
}

std::vector<std::string> KMSFFMpegConverterCommonImpl::ConversionCommand(const std::u16string& output) const
{
    std::vector<std::string> command = InformationCommand();
    if (m_videoStreams != 0) {
        const KMS_MULTIMEDIA_STREAM_INFO* video = Mapped(m_mappedVideo);
        const int width = video != nullptr ? static_cast<int>(video->width) : 0;
        const int height = video != nullptr ? static_cast<int>(video->height) : 0;
        command.insert(command.end(), {"-s", std::to_string(width) + "x" + std::to_string(height)});
        if (video != nullptr && video->frameRate < 25) command.insert(command.end(), {"-r", "25"});
    }
    if (m_audioStreams != 0) {
        const KMS_MULTIMEDIA_STREAM_INFO* sound = Mapped(m_mappedAudio);
        if (sound != nullptr && sound->sampleRate < 22050) command.insert(command.end(), {"-ar", "22050"});
    }
    // Without an underflow the quality is kept ("-q:v 2": current versions know no "-sameq").
    if (m_bufferUnderflow)
        command.insert(command.end(), {"-b", "4000k", "-minrate", "4000k", "-maxrate", "4000k", "-bufsize", "1835k"});
    else
        command.insert(command.end(), {"-q:v", "2"});
    command.insert(command.end(), {"-y", FileArgument(output)});
    return command;
}

bool KMSFFMpegConverterCommonImpl::Probe(int32_t* kind, KGSImage** preview)
{
    if (preview != nullptr) *preview = nullptr;
    if (!m_probed && RunFFMPeg(InformationCommand(), kInformation)) {
        if (m_audioStreams == 0 && m_videoStreams == 0) {
            m_kind = -1;
            m_valid = false;
        } else {
            m_valid = true;
            m_kind = m_videoStreams != 0 ? 2 : 1;
        }
    }
    if (kind != nullptr) *kind = m_kind;
    if (m_valid) {
        if (m_audioStreams <= 1 && m_videoStreams <= 1) {
            for (size_t i = 0; i < m_streams.size(); ++i) {
                if (m_streams[i].type == 2) m_mappedVideo = static_cast<int32_t>(i);
                if (m_streams[i].type == 1) m_mappedAudio = static_cast<int32_t>(i);
            }
        } else {
            const std::u16string cache = KMSMakeCacheFileName(m_videoStreams != 0 ? u"mpeg" : u"mp3");
            m_valid = !cache.empty() && RunFFMPeg(StreamMappingCommand(MakeShortPath(cache, true)), kStreamMapping);
            KMSRemoveFile(cache);
        }
    }
    if (m_valid && preview != nullptr) m_valid = MakePreview(preview);
    m_probed = true;
    return m_valid;
}

bool KMSFFMpegConverterCommonImpl::MakePreview(KGSImage** preview)
{
    *preview = nullptr;
    if (!KDKGraphicsFactory.IsValid()) return false;
    if (m_kind == 1) {
        const std::vector<uint32_t> pixels = KMSSoundPicture();
        KGSBitmapImage* picture = nullptr;
        if (KDKGraphicsFactory->CreateBitmapImage(100, 100, pixels.data(), &picture)) *preview = picture;
        return *preview != nullptr;
    }
    if (m_kind != 2) return false;
    const std::u16string cache = KMSMakeCacheFileName(u"png");
    if (cache.empty()) return false;
    if (RunFFMPeg(PreviewCommand(MakeShortPath(cache, true)), kPreview) && KDKIOFactory.IsValid()) {
        KDKPtr<KOSIO> file;
        uint32_t size = 0;
        if (KDKIOFactory->CreateFileIO(&file) && file.IsValid() && file->Open(cache.c_str(), KOS_IO_READ)) {
            if (file->GetSize(&size) && size > 0) {
                KGSImage* image = nullptr;
                if (KDKGraphicsFactory->LoadImage(file.Get(), u"image/png", &image)) *preview = image;
            }
            file->Close();
        }
    }
    KMSRemoveFile(cache);
    return *preview != nullptr;
}

bool KMSFFMpegConverterCommonImpl::Convert(const char16_t* output)
{
    if (!m_probed) Probe(nullptr, nullptr);
    if (!m_valid) return false;
    const std::u16string target = MakeShortPath(output != nullptr ? output : u"", true);
    bool result = false;
    if ((m_videoStreams == 0 || m_mappedVideo >= 0) && (m_audioStreams == 0 || m_mappedAudio >= 0) && !target.empty()) {
        m_lastProgress = -1;
        SendProgress(0);
        result = RunFFMPeg(ConversionCommand(target), kProgress);
        if (!result && m_bufferUnderflow) {
            result = RunFFMPeg(ConversionCommand(target), kProgress);
            m_bufferUnderflow = false;
        }
    }
    if (m_lastProgress != 100) SendProgress(100);
    return result;
}

void KMSFFMpegConverterImpl::SetSilenceLimit(uint32_t milliseconds) { g_silenceLimit = milliseconds; }

bool KMSFFMpegConverterImpl::RunFFMPeg(const std::vector<std::string>& command, Mode mode)
{
    if (command.empty()) return false;
    auto process = kpl::PipedProcess::Start(command.front(), std::vector<std::string>(command.begin() + 1, command.end()));
    if (!process) return false;
    using Clock = std::chrono::steady_clock;
    auto heard = Clock::now();
    bool success = false;
    std::string pending; // progress: what follows the last line end; else all of the output
    while (true) {
        if (Clock::now() - heard > std::chrono::milliseconds(g_silenceLimit.load())) {
            KMSLog("KMSFFMpegConverterImpl::RunFFMPeg", 2, nullptr, u"FFmpeg is unresponsive for more than 1 min\n");
            process->Terminate();
            process->Wait();
            return false;
        }
        const auto read = process->Read(pending, kReadLimit, kPollMs);
        if (read == kpl::PipedProcess::ReadResult::Nothing) continue;
        if (read == kpl::PipedProcess::ReadResult::Closed) {
            // The program closed its output: it ran to its end.
            success = pending.empty() || ParseOutput(pending, mode);
            break;
        }
        heard = Clock::now();
        if (mode != kProgress) {
            if (pending.size() > kMostOutput) pending.resize(kMostOutput);
            continue;
        }
        // Progress is read as it comes, in whole lines (ffmpeg ends its status lines with '\r').
        size_t end = pending.find_last_of("\r\n");
        if (end == std::string::npos) {
            if (pending.size() < kReadLimit * 64) continue;
            end = pending.size() - 1; // a line without end: taken as it is
        }
        const std::string lines = pending.substr(0, end + 1);
        pending.erase(0, end + 1);
        success = ParseProgress(lines);
        if (!success) break;
    }
    if (!success) process->Terminate();
    process->Wait();
    return success;
}
