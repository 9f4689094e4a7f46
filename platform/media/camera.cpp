#include "kpl/camera.h"

#include "../devices/udev_monitor.h"

#include <fcntl.h>
#include <libudev.h>
#include <linux/usb/ch9.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "av_library.h"

namespace kpl {

namespace {

constexpr const char* kControlNames[kCameraControlCount] = {
    "brightness", "contrast", "hue",  "saturation",
    "sharpness",  "gamma",    "color_enable", "white_balance",
    "backlight_compensation", "gain", "focus"};

// The V4L2 control of each; 0 where the camera has none.
constexpr uint32_t kControlIds[kCameraControlCount] = {
    V4L2_CID_BRIGHTNESS, V4L2_CID_CONTRAST, V4L2_CID_HUE, V4L2_CID_SATURATION,
    V4L2_CID_SHARPNESS,  V4L2_CID_GAMMA,    0,            V4L2_CID_WHITE_BALANCE_TEMPERATURE,
    V4L2_CID_BACKLIGHT_COMPENSATION, V4L2_CID_GAIN, V4L2_CID_FOCUS_ABSOLUTE};

// {28F03370-6311-4A2E-BA2C-6890EB334016} in USB (little-endian fields) byte order.
constexpr uint8_t kExtensionGuid[16] = {0x70, 0x33, 0xF0, 0x28, 0x11, 0x63, 0x2E, 0x4A,
                                        0xBA, 0x2C, 0x68, 0x90, 0xEB, 0x33, 0x40, 0x16};
constexpr uint8_t kExtensionSelector = 1;
// The status query's SET bytes: the simulated camera does not log it as a command.
constexpr uint8_t kStatusQuery[4] = {0x02, 0x09, 0x00, 0xFF};

std::string Lower(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string KeyOf(const std::string& idPath)
{
    return Lower("vid_08d3&pid_0004&" + idPath);
}

void AddFfmpegDevices()
{
    static const bool once = [] {
        media_internal::Av().avdevice_register_all();
        return true;
    }();
    (void)once;
}

// ---------------------------------------------------------------------------------------------
// The simulated camera.

// The folders of the simulated cameras (KAVRA_SIM_CAMERA, separated by ':'); empty when the
// real cameras are used.
std::vector<std::string> SimFolders()
{
    std::vector<std::string> folders;
    const char* value = std::getenv("KAVRA_SIM_CAMERA");
    if (value == nullptr) return folders;
    std::istringstream list(value);
    std::string folder;
    while (std::getline(list, folder, ':'))
        if (!folder.empty()) folders.push_back(folder);
    return folders;
}

// The simulated camera whose folder is the node's: its index, or -1.
int SimIndexOf(const std::vector<std::string>& folders, const std::string& devnode)
{
    const auto found = std::find(folders.begin(), folders.end(), devnode);
    return found != folders.end() ? static_cast<int>(found - folders.begin()) : -1;
}

// Keeps the interval num / den in `format` when it is shorter than the one there (or the first).
void TakeIfShorter(CameraFormat* format, uint32_t num, uint32_t den, bool* any)
{
    if (den == 0) return;
    // a / b < c / d  <=>  a d < c b
    if (!*any || static_cast<uint64_t>(num) * format->intervalDen < static_cast<uint64_t>(format->intervalNum) * den) {
        format->intervalNum = num;
        format->intervalDen = den;
        *any = true;
    }
}

struct SimSpec {
    std::vector<CameraFormat> formats;
    bool hasRange[kCameraControlCount] = {};
    CameraControlRange ranges[kCameraControlCount];
    std::string path;
    std::string source;
    bool extensionUnit = true;
};

SimSpec ReadSimSpec(const std::string& folder, int index)
{
    SimSpec spec;
    spec.path = "sim-" + std::to_string(index);
    std::ifstream in(folder + "/camera.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string what;
        if (!(words >> what)) continue;
        if (what == "format") {
            // The size, then the intervals the driver would enumerate for it.
            CameraFormat format;
            if (!(words >> format.width >> format.height) || format.width <= 0 || format.height <= 0) continue;
            bool any = false;
            uint32_t num = 0, den = 0;
            char slash = 0;
            while (words >> num >> slash >> den && slash == '/') TakeIfShorter(&format, num, den, &any);
            if (any) spec.formats.push_back(format);
        } else if (what == "control") {
            std::string name;
            CameraControlRange range;
            if (!(words >> name >> range.minimum >> range.maximum >> range.step >> range.defaultValue)) continue;
            for (int i = 0; i < kCameraControlCount; ++i) {
                if (name == kControlNames[i] && kControlIds[i] != 0) {
                    spec.ranges[i] = range;
                    spec.hasRange[i] = true;
                }
            }
        } else if (what == "path") {
            words >> spec.path;
        } else if (what == "source") {
            words >> spec.source;
        } else if (what == "noxu") {
            spec.extensionUnit = false;
        }
    }
    return spec;
}

bool SimPresent(const std::string& folder)
{
    return access((folder + "/present").c_str(), F_OK) == 0;
}

class SimCameraDevice final : public CameraDevice {
public:
    SimCameraDevice(std::string folder, int index) : m_folder(std::move(folder)), m_spec(ReadSimSpec(m_folder, index)) {}

    std::vector<CameraFormat> Formats() override { return m_spec.formats; }

    bool QueryControl(CameraControl control, CameraControlRange* range) override
    {
        const int i = static_cast<int>(control);
        if (i < 0 || i >= kCameraControlCount || !m_spec.hasRange[i] || !SimPresent(m_folder)) return false;
        *range = m_spec.ranges[i];
        return true;
    }

    bool GetControl(CameraControl control, int32_t* value) override
    {
        CameraControlRange range;
        if (!QueryControl(control, &range)) return false;
        *value = range.defaultValue;
        std::ifstream in(ValueFile(control));
        int64_t stored = 0;
        if (in >> stored) *value = static_cast<int32_t>(stored);
        return true;
    }

    // As a driver: the value is clamped to the range and brought to the step.
    bool SetControl(CameraControl control, int32_t value) override
    {
        CameraControlRange range;
        if (!QueryControl(control, &range)) return false;
        int64_t v = std::clamp<int64_t>(value, range.minimum, range.maximum);
        if (range.step > 1) v = range.minimum + (v - range.minimum) / range.step * range.step;
        std::ofstream out(ValueFile(control), std::ios::trunc);
        out << v << '\n';
        return static_cast<bool>(out);
    }

    bool HasExtensionUnit() override { return m_spec.extensionUnit; }

    bool ExtensionSet(const uint8_t data[4]) override
    {
        if (!m_spec.extensionUnit || !SimPresent(m_folder)) return false;
        if (std::memcmp(data, kStatusQuery, 4) == 0) return true;
        const uint32_t word = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
        char line[64];
        const int n = std::snprintf(line, sizeof line, "%d 0x%06X\n", static_cast<int>(getpid()), word);
        // One append per command, so that lines of several processes never mix.
        const int fd = open((m_folder + "/commands.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        const bool ok = write(fd, line, static_cast<size_t>(n)) == n;
        close(fd);
        return ok;
    }

    bool ExtensionGet(uint8_t data[4]) override
    {
        if (!m_spec.extensionUnit || !SimPresent(m_folder)) return false;
        std::ifstream in(m_folder + "/status");
        std::string text;
        in >> text;
        if (text == "fail") return false;
        const unsigned long status = text.empty() ? 0 : std::strtoul(text.c_str(), nullptr, 0);
        data[0] = 0x02;
        data[1] = 0x09;
        data[2] = static_cast<uint8_t>(status);
        data[3] = 0;
        return true;
    }

private:
    std::string ValueFile(CameraControl control) const
    {
        return m_folder + "/control." + kControlNames[static_cast<int>(control)];
    }

    std::string m_folder;
    SimSpec m_spec;
};

// ---------------------------------------------------------------------------------------------
// The real camera.

int Ioctl(int fd, unsigned long request, void* arg)
{
    int result;
    do {
        result = ioctl(fd, request, arg);
    } while (result < 0 && errno == EINTR);
    return result;
}

// The USB device above a video node: its sysfs folder, or empty.
std::string UsbParentFolder(udev_device* video)
{
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(video, "usb", "usb_device");
    if (usb == nullptr) return {};
    const char* vendor = udev_device_get_sysattr_value(usb, "idVendor");
    const char* product = udev_device_get_sysattr_value(usb, "idProduct");
    if (vendor == nullptr || product == nullptr || Lower(vendor) != "08d3" || Lower(product) != "0004") return {};
    const char* path = udev_device_get_syspath(usb);
    return path != nullptr ? path : std::string();
}

bool HasCaptureCapability(udev_device* video, const char* devnode)
{
    // udev's v4l_id names the capabilities; without it, ask the node.
    if (const char* caps = udev_device_get_property_value(video, "ID_V4L_CAPABILITIES"))
        return std::strstr(caps, ":capture:") != nullptr;
    const int fd = open(devnode, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    v4l2_capability caps{};
    const bool ok = Ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0;
    close(fd);
    if (!ok) return false;
    const uint32_t which = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? caps.device_caps : caps.capabilities;
    return (which & V4L2_CAP_VIDEO_CAPTURE) != 0;
}

// A udev video4linux device that is one of the cameras: its node and key.
bool CameraOf(udev_device* video, CameraNode* out, std::string* usbFolder)
{
    const char* devnode = udev_device_get_devnode(video);
    if (devnode == nullptr) return false;
    const std::string folder = UsbParentFolder(video);
    if (folder.empty() || !HasCaptureCapability(video, devnode)) return false;
    const char* idPath = udev_device_get_property_value(video, "ID_PATH");
    out->devnode = devnode;
    out->key = KeyOf(idPath != nullptr ? idPath : devnode);
    if (usbFolder != nullptr) *usbFolder = folder;
    return true;
}

int ExtensionUnitOf(const std::string& usbFolder)
{
    std::ifstream in(usbFolder + "/descriptors", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return FindCameraExtensionUnit(bytes.data(), bytes.size());
}

class V4l2CameraDevice final : public CameraDevice {
public:
    V4l2CameraDevice(int fd, int unit) : m_fd(fd), m_unit(unit) {}
    ~V4l2CameraDevice() override { close(m_fd); }

    std::vector<CameraFormat> Formats() override
    {
        std::vector<CameraFormat> formats;
        v4l2_fmtdesc desc{};
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        bool yuyv = false;
        for (desc.index = 0; Ioctl(m_fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index)
            yuyv = yuyv || desc.pixelformat == V4L2_PIX_FMT_YUYV;
        if (!yuyv) return formats;
        v4l2_frmsizeenum size{};
        size.pixel_format = V4L2_PIX_FMT_YUYV;
        for (size.index = 0; Ioctl(m_fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            CameraFormat format;
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                format.width = static_cast<int>(size.discrete.width);
                format.height = static_cast<int>(size.discrete.height);
            } else {
                format.width = static_cast<int>(size.stepwise.max_width);
                format.height = static_cast<int>(size.stepwise.max_height);
            }
            ShortestInterval(&format);
            formats.push_back(format);
            if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
        }
        return formats;
    }

    bool QueryControl(CameraControl control, CameraControlRange* range) override
    {
        const uint32_t id = IdOf(control);
        if (id == 0) return false;
        v4l2_queryctrl query{};
        query.id = id;
        if (Ioctl(m_fd, VIDIOC_QUERYCTRL, &query) != 0 || (query.flags & V4L2_CTRL_FLAG_DISABLED) != 0) return false;
        range->minimum = query.minimum;
        range->maximum = query.maximum;
        range->step = query.step;
        range->defaultValue = query.default_value;
        return true;
    }

    bool GetControl(CameraControl control, int32_t* value) override
    {
        v4l2_control c{};
        c.id = IdOf(control);
        if (c.id == 0 || Ioctl(m_fd, VIDIOC_G_CTRL, &c) != 0) return false;
        *value = c.value;
        return true;
    }

    bool SetControl(CameraControl control, int32_t value) override
    {
        v4l2_control c{};
        c.id = IdOf(control);
        c.value = value;
        return c.id != 0 && Ioctl(m_fd, VIDIOC_S_CTRL, &c) == 0;
    }

    bool HasExtensionUnit() override { return m_unit >= 0; }
    bool ExtensionSet(const uint8_t data[4]) override { return Query(UVC_SET_CUR, const_cast<uint8_t*>(data)); }
    bool ExtensionGet(uint8_t data[4]) override { return Query(UVC_GET_CUR, data); }

private:
    static uint32_t IdOf(CameraControl control)
    {
        const int i = static_cast<int>(control);
        return i >= 0 && i < kCameraControlCount ? kControlIds[i] : 0;
    }

    void ShortestInterval(CameraFormat* format) const
    {
        v4l2_frmivalenum interval{};
        interval.pixel_format = V4L2_PIX_FMT_YUYV;
        interval.width = static_cast<uint32_t>(format->width);
        interval.height = static_cast<uint32_t>(format->height);
        bool any = false;
        for (interval.index = 0; Ioctl(m_fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0; ++interval.index) {
            const v4l2_fract f = interval.type == V4L2_FRMIVAL_TYPE_DISCRETE ? interval.discrete : interval.stepwise.min;
            TakeIfShorter(format, f.numerator, f.denominator, &any);
            if (interval.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
        }
    }

    bool Query(uint8_t what, uint8_t* data)
    {
        if (m_unit < 0) return false;
        uvc_xu_control_query query{};
        query.unit = static_cast<uint8_t>(m_unit);
        query.selector = kExtensionSelector;
        query.query = what;
        query.size = 4;
        query.data = data;
        return Ioctl(m_fd, UVCIOC_CTRL_QUERY, &query) == 0;
    }

    int m_fd;
    int m_unit;
};

// ---------------------------------------------------------------------------------------------
// Watching.

class SimCameraWatch final : public CameraWatch {
public:
    SimCameraWatch(std::vector<std::string> folders, std::function<void()> changed, int wake)
        : m_folders(std::move(folders)), m_changed(std::move(changed)), m_wake(wake), m_present(Present()),
          m_thread([this] { Run(); })
    {
    }
    ~SimCameraWatch() override
    {
        const uint64_t one = 1;
        if (write(m_wake, &one, sizeof one) < 0) { /* the thread still ends at its next look */ }
        m_thread.join();
        close(m_wake);
    }

private:
    void Run()
    {
        pthread_setname_np(pthread_self(), "View Button Wat");
        pollfd fd{m_wake, POLLIN, 0};
        for (;;) {
            const int ready = poll(&fd, 1, 50);
            if (ready > 0) return;
            const std::vector<bool> present = Present();
            if (present != m_present) {
                m_present = present;
                m_changed();
            }
        }
    }
    std::vector<bool> Present() const
    {
        std::vector<bool> present;
        for (const std::string& folder : m_folders) present.push_back(SimPresent(folder));
        return present;
    }
    std::vector<std::string> m_folders;
    std::function<void()> m_changed;
    int m_wake;
    std::vector<bool> m_present;
    std::thread m_thread;
};

// udev's video4linux notices on the monitor's thread: a change counts when a camera node arrives,
// or when a node that was a camera goes (a removed node has no parent left to ask).
class UdevCameraWatch final : public CameraWatch {
public:
    explicit UdevCameraWatch(std::function<void()> changed) : m_changed(std::move(changed)), m_known(Nodes()) {}
    bool Start()
    {
        m_monitor = devices_internal::UdevMonitor::Open(
            "video4linux", "View Button Wat",
            [this](udev_device* device, const std::string& action) { OnNotice(device, action); });
        return m_monitor != nullptr;
    }
    // The monitor's thread ends first: it reads the fields below.
    ~UdevCameraWatch() override { m_monitor.reset(); }

private:
    static std::vector<std::string> Nodes()
    {
        std::vector<std::string> nodes;
        for (const CameraNode& node : ListDocumentCameras()) nodes.push_back(node.devnode);
        return nodes;
    }

    void OnNotice(udev_device* device, const std::string& action)
    {
        const char* node = udev_device_get_devnode(device);
        if (node == nullptr) return;
        bool relevant = false;
        if (action == "add") {
            CameraNode camera;
            relevant = CameraOf(device, &camera, nullptr);
        } else if (action == "remove") {
            relevant = std::find(m_known.begin(), m_known.end(), node) != m_known.end();
        }
        if (!relevant) return;
        m_known = Nodes();
        m_changed();
    }

    std::function<void()> m_changed;
    std::vector<std::string> m_known;
    std::unique_ptr<devices_internal::UdevMonitor> m_monitor;
};

// ---------------------------------------------------------------------------------------------
// Streaming.

class FfmpegCameraStream final : public CameraStream {
public:
    FfmpegCameraStream(AVFormatContext* input, CameraFrameCallback callback, int lockFd, bool paced, bool loop,
                       int width, int height)
        : m_input(input), m_callback(std::move(callback)), m_lock(lockFd), m_paced(paced), m_loop(loop), m_width(width),
          m_height(height), m_thread([this] { Run(); })
    {
    }
    ~FfmpegCameraStream() override
    {
        m_stop = true;
        m_thread.join();
        media_internal::Av().avformat_close_input(&m_input);
        if (m_lock >= 0) close(m_lock);
    }

private:
    void Run()
    {
        pthread_setname_np(pthread_self(), "Camera Stream");
        AVPacket* packet = media_internal::Av().av_packet_alloc();
        if (packet == nullptr) return;
        const AVRational base = m_input->streams[0]->time_base;
        const auto start = std::chrono::steady_clock::now();
        int64_t firstPts = AV_NOPTS_VALUE;
        // A looped file starts again at its first picture: its times go on from the end of the
        // last round.
        int64_t fileFirstPts = AV_NOPTS_VALUE, offset = 0, end = AV_NOPTS_VALUE;
        while (!m_stop) {
            const int result = media_internal::Av().av_read_frame(m_input, packet);
            if (result == AVERROR(EAGAIN)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            if (result == AVERROR_EOF && m_loop && end != AV_NOPTS_VALUE &&
                media_internal::Av().av_seek_frame(m_input, 0, fileFirstPts, AVSEEK_FLAG_BACKWARD) >= 0) {
                offset = end - fileFirstPts;
                continue;
            }
            if (result < 0) break;
            if (packet->pts != AV_NOPTS_VALUE) {
                if (fileFirstPts == AV_NOPTS_VALUE) fileFirstPts = packet->pts;
                packet->pts += offset;
                end = packet->pts + std::max<int64_t>(packet->duration, 1);
            }
            if (m_paced && packet->pts != AV_NOPTS_VALUE) {
                // The generator runs as fast as it is read: hand pictures out at their times.
                if (firstPts == AV_NOPTS_VALUE) firstPts = packet->pts;
                const auto due = start + std::chrono::microseconds(media_internal::Av().av_rescale_q(packet->pts - firstPts, base, {1, 1000000}));
                while (!m_stop && std::chrono::steady_clock::now() < due)
                    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                        due - std::chrono::steady_clock::now(), std::chrono::milliseconds(5)));
            }
            if (!m_stop && packet->size > 0)
                m_callback(packet->data, static_cast<size_t>(packet->size), m_width, m_height);
            media_internal::Av().av_packet_unref(packet);
        }
        media_internal::Av().av_packet_free(&packet);
    }

    AVFormatContext* m_input;
    CameraFrameCallback m_callback;
    int m_lock;
    bool m_paced;
    bool m_loop;
    int m_width;
    int m_height;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

std::string Rate(const CameraFormat& format)
{
    return std::to_string(format.intervalDen) + "/" + std::to_string(format.intervalNum == 0 ? 1 : format.intervalNum);
}

std::string Size(const CameraFormat& format)
{
    return std::to_string(format.width) + "x" + std::to_string(format.height);
}

} // namespace

const char* CameraControlName(CameraControl control)
{
    const int i = static_cast<int>(control);
    return i >= 0 && i < kCameraControlCount ? kControlNames[i] : "";
}

int FindCameraExtensionUnit(const uint8_t* descriptors, size_t length)
{
    bool videoControl = false;
    size_t i = 0;
    while (i + 2 <= length) {
        const size_t size = descriptors[i];
        if (size < 2 || size > length - i) break;
        const uint8_t* d = descriptors + i;
        const uint8_t type = d[1];
        if (type == USB_DT_INTERFACE && size >= 7) {
            videoControl = d[5] == USB_CLASS_VIDEO && d[6] == UVC_SC_VIDEOCONTROL;
        } else if (videoControl && type == USB_DT_CS_INTERFACE && size >= 20 && d[2] == UVC_VC_EXTENSION_UNIT &&
                   std::memcmp(d + 4, kExtensionGuid, 16) == 0) {
            return d[3];
        }
        i += size;
    }
    return -1;
}

std::vector<CameraNode> ListDocumentCameras()
{
    std::vector<CameraNode> cameras;
    if (const std::vector<std::string> folders = SimFolders(); !folders.empty()) {
        for (size_t i = 0; i < folders.size(); ++i)
            if (SimPresent(folders[i]))
                cameras.push_back({KeyOf(ReadSimSpec(folders[i], static_cast<int>(i)).path), folders[i]});
        return cameras;
    }
    udev* context = udev_new();
    if (context == nullptr) return cameras;
    udev_enumerate* list = udev_enumerate_new(context);
    if (list != nullptr && udev_enumerate_add_match_subsystem(list, "video4linux") == 0 &&
        udev_enumerate_scan_devices(list) == 0) {
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(list))
        {
            udev_device* device = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
            if (device == nullptr) continue;
            CameraNode camera;
            if (CameraOf(device, &camera, nullptr)) cameras.push_back(camera);
            udev_device_unref(device);
        }
    }
    if (list != nullptr) udev_enumerate_unref(list);
    udev_unref(context);
    return cameras;
}

std::unique_ptr<CameraWatch> WatchDocumentCameras(std::function<void()> changed)
{
    if (std::vector<std::string> folders = SimFolders(); !folders.empty()) {
        const int wake = eventfd(0, EFD_CLOEXEC);
        if (wake < 0) return nullptr;
        return std::make_unique<SimCameraWatch>(std::move(folders), std::move(changed), wake);
    }
    auto watch = std::make_unique<UdevCameraWatch>(std::move(changed));
    if (!watch->Start()) return nullptr;
    return watch;
}

std::unique_ptr<CameraDevice> OpenCameraDevice(const CameraNode& node)
{
    if (const std::vector<std::string> folders = SimFolders(); !folders.empty()) {
        const int index = SimIndexOf(folders, node.devnode);
        if (index < 0 || !SimPresent(node.devnode)) return nullptr;
        return std::make_unique<SimCameraDevice>(node.devnode, index);
    }
    int unit = -1;
    if (udev* context = udev_new()) {
        // The unit id lives in the USB device's descriptors, found from the node's sysfs entry.
        const std::string name = node.devnode.substr(node.devnode.find_last_of('/') + 1);
        if (udev_device* video = udev_device_new_from_subsystem_sysname(context, "video4linux", name.c_str())) {
            CameraNode same;
            std::string folder;
            if (CameraOf(video, &same, &folder)) unit = ExtensionUnitOf(folder);
            udev_device_unref(video);
        }
        udev_unref(context);
    }
    const int fd = open(node.devnode.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<V4l2CameraDevice>(fd, unit);
}

std::unique_ptr<CameraStream> StartCameraStream(const CameraNode& node, const CameraFormat& format,
                                                CameraFrameCallback callback, int* error)
{
    *error = 0;
    if (format.width <= 0 || format.height <= 0) {
        *error = EINVAL;
        return nullptr;
    }
    AddFfmpegDevices();
    AVDictionary* options = nullptr;
    std::string url;
    const AVInputFormat* input = nullptr;
    int lock = -1;
    bool paced = false, loop = false;
    if (const std::vector<std::string> folders = SimFolders(); !folders.empty()) {
        const int index = SimIndexOf(folders, node.devnode);
        const std::string& folder = node.devnode;
        if (index < 0 || !SimPresent(folder)) {
            *error = ENODEV;
            return nullptr;
        }
        // One process streams at a time, as the driver allows.
        lock = open((folder + "/stream.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
            *error = lock < 0 ? errno : EBUSY;
            if (lock >= 0) close(lock);
            return nullptr;
        }
        const SimSpec spec = ReadSimSpec(folder, index);
        // What the driver was set to, for whoever checks the choice.
        std::ofstream(folder + "/stream.format", std::ios::trunc)
            << format.width << ' ' << format.height << ' ' << format.intervalNum << '/' << format.intervalDen << '\n';
        paced = true;
        if (!spec.source.empty()) {
            input = media_internal::Av().av_find_input_format("rawvideo");
            url = "file:" + spec.source;
            media_internal::Av().av_dict_set(&options, "pixel_format", "yuyv422", 0);
            media_internal::Av().av_dict_set(&options, "video_size", Size(format).c_str(), 0);
            media_internal::Av().av_dict_set(&options, "framerate", Rate(format).c_str(), 0);
            // A camera never runs out of pictures: the file starts again at its end.
            loop = true;
        } else {
            input = media_internal::Av().av_find_input_format("lavfi");
            url = "testsrc2=size=" + Size(format) + ":rate=" + Rate(format) + ",format=yuyv422";
        }
    } else {
        input = media_internal::Av().av_find_input_format("video4linux2");
        url = node.devnode;
        media_internal::Av().av_dict_set(&options, "input_format", "yuyv422", 0);
        media_internal::Av().av_dict_set(&options, "video_size", Size(format).c_str(), 0);
        media_internal::Av().av_dict_set(&options, "framerate", Rate(format).c_str(), 0);
    }
    AVFormatContext* context = media_internal::Av().avformat_alloc_context();
    if (input == nullptr || context == nullptr) {
        media_internal::Av().av_dict_free(&options);
        media_internal::Av().avformat_free_context(context);
        if (lock >= 0) close(lock);
        *error = ENOSYS;
        return nullptr;
    }
    context->flags |= AVFMT_FLAG_NONBLOCK;
    const int opened = media_internal::Av().avformat_open_input(&context, url.c_str(), input, &options);
    media_internal::Av().av_dict_free(&options);
    if (opened < 0 || context->nb_streams < 1 || context->streams[0]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
        if (opened >= 0) media_internal::Av().avformat_close_input(&context);
        if (lock >= 0) close(lock);
        *error = opened < 0 && opened > -4096 ? AVUNERROR(opened) : EIO;
        if (*error == EAGAIN) *error = EBUSY;
        return nullptr;
    }
    const AVCodecParameters* stream = context->streams[0]->codecpar;
    return std::make_unique<FfmpegCameraStream>(context, std::move(callback), lock, paced, loop,
                                                stream->width > 0 ? stream->width : format.width,
                                                stream->height > 0 ? stream->height : format.height);
}

} // namespace kpl
