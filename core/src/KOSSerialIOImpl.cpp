#include "KOSSerialIOImpl.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "KOSIOFileUtil.h"
#include "KOSStringImpl.h"
#include "kpl/interlocked.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kMaxDword = 0xFFFFFFFFu;

struct LineSpeed {
    uint32_t bitsPerSecond;
    speed_t speed;
};

constexpr LineSpeed kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

bool SpeedFor(uint32_t bitsPerSecond, speed_t* speed)
{
    for (const LineSpeed& s : kSpeeds) {
        if (s.bitsPerSecond == bitsPerSecond) {
            *speed = s.speed;
            return true;
        }
    }
    return false;
}

uint32_t BitsPerSecondFor(speed_t speed)
{
    for (const LineSpeed& s : kSpeeds)
        if (s.speed == speed) return s.bitsPerSecond;
    return 0; // B0: the line is hung up
}

constexpr tcflag_t kParityBits = PARENB | PARODD | CMSPAR;

// termios parity bits for each parity code, in code order.
constexpr tcflag_t kParityFlags[] = {0, PARENB, PARENB | PARODD, PARENB | CMSPAR | PARODD, PARENB | CMSPAR};

// The device path of a port name. False for an empty name or one that is not valid UTF-16.
bool DevicePath(const char16_t* name, std::string& path)
{
    std::string text;
    if (name == nullptr || *name == 0 || !kcore::PathFromName(name, text)) return false;
    if (text[0] == '/') {
        path = std::move(text);
        return true;
    }
    // COM<n>, n from 1: the n-th serial port of the machine.
    if (text.size() > 3 && text.size() <= 8 && strncasecmp(text.c_str(), "COM", 3) == 0 &&
        text.find_first_not_of("0123456789", 3) == std::string::npos) {
        const unsigned long n = std::stoul(text.substr(3));
        if (n >= 1) {
            path = "/dev/ttyS" + std::to_string(n - 1);
            return true;
        }
    }
    path = "/dev/" + text;
    return true;
}

uint32_t OpenError(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
    case EIO: // a serial device node without its hardware
        return KOS_IO_ERROR_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EBUSY:
    case EISDIR:
        return KOS_IO_ERROR_CANNOT_OPEN;
    default: return KOS_IO_ERROR_SYSTEM;
    }
}

// A binary line: every byte passes unchanged in both directions. The line settings (speed,
// size, parity, stop bits, flow control) and parity checking are left alone.
void MakeRaw(termios& t)
{
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                        IXANY | IMAXBEL);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CREAD | CLOCAL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

// Whether the driver took the line settings that Configure sets.
bool SameLine(const termios& a, const termios& b)
{
    const tcflag_t line = CSIZE | kParityBits | CSTOPB | CRTSCTS;
    return (a.c_cflag & line) == (b.c_cflag & line) && (a.c_iflag & INPCK) == (b.c_iflag & INPCK) &&
           cfgetospeed(&a) == cfgetospeed(&b) && cfgetispeed(&a) == cfgetispeed(&b);
}

// Milliseconds from now to `deadline`, for poll: at least 0, at most INT_MAX.
int MillisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// Waits for `events` on fd for at most `timeout` ms (-1: without limit). False on a failure.
bool WaitFor(int fd, short events, int timeout)
{
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, timeout);
    if (n < 0) return errno == EINTR;
    return (p.revents & (POLLERR | POLLNVAL)) == 0;
}

} // namespace

KOSSerialIOImpl* KOSSerialIOImpl::Create() { return new (std::nothrow) KOSSerialIOImpl(); }

KOSSerialIOImpl::~KOSSerialIOImpl()
{
    if (m_fd >= 0) {
        ::ioctl(m_fd, TIOCNXCL);
        ::close(m_fd);
    }
}

bool KOSSerialIOImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSSerialIO, IID_KOSIO, IID_KOSInterface);
}

int KOSSerialIOImpl::Descriptor() { return std::atomic_ref<int32_t>(m_fd).load(); }

uint32_t KOSSerialIOImpl::GetMode() { return static_cast<uint32_t>(std::atomic_ref<int32_t>(m_mode).load()); }

bool KOSSerialIOImpl::GetName(KOSString** out)
{
    *out = new (std::nothrow) KOSStringImpl(m_name);
    return *out != nullptr || Fail(KOS_IO_ERROR_SYSTEM);
}

bool KOSSerialIOImpl::Open(const char16_t* name, uint32_t mode)
{
    if (IsOpen()) return Fail(KOS_IO_ERROR_ALREADY_OPEN);
    m_name = name != nullptr ? name : u"";
    kpl::InterlockedExchange(&m_mode, static_cast<int32_t>(mode));

    std::string path;
    if (!DevicePath(name, path)) return Fail(KOS_IO_ERROR_NOT_FOUND);
    const bool read = (mode & KOS_IO_READ) != 0, write = (mode & KOS_IO_WRITE) != 0;
    // A mode without read or write still lets the line settings be changed.
    const int access = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    const int fd = ::open(path.c_str(), access | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Fail(OpenError(errno));

    uint32_t refused = KOS_IO_ERROR_NONE;
    termios t;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        refused = errno == EWOULDBLOCK ? KOS_IO_ERROR_CANNOT_OPEN : KOS_IO_ERROR_SYSTEM;
    else if (::tcgetattr(fd, &t) != 0)
        refused = KOS_IO_ERROR_CANNOT_OPEN; // not a terminal device
    else if (::ioctl(fd, TIOCEXCL) != 0)
        refused = KOS_IO_ERROR_SYSTEM;
    else {
        MakeRaw(t);
        if (::tcsetattr(fd, TCSANOW, &t) != 0) {
            ::ioctl(fd, TIOCNXCL);
            refused = KOS_IO_ERROR_SYSTEM;
        }
    }
    if (refused != KOS_IO_ERROR_NONE) {
        ::close(fd);
        return Fail(refused);
    }
    m_pending.clear();
    kpl::InterlockedExchange(&m_fd, fd);
    return true;
}

bool KOSSerialIOImpl::Close()
{
    if (!IsOpen()) return Fail(KOS_IO_ERROR_NOT_OPEN);
    const int fd = kpl::InterlockedExchange(&m_fd, -1);
    kpl::InterlockedExchange(&m_mode, 0);
    if (fd < 0) return Fail(KOS_IO_ERROR_NOT_OPEN);
    m_pending.clear();
    // The exclusive mark belongs to the device, not to this descriptor.
    ::ioctl(fd, TIOCNXCL);
    // Linux releases the descriptor even when close reports EINTR.
    return ::close(fd) == 0 || errno == EINTR || Fail(KOS_IO_ERROR_SYSTEM);
}

bool KOSSerialIOImpl::SetTimeout(uint32_t milliseconds)
{
    if (milliseconds == kMaxDword) return Fail(KOS_IO_ERROR_SYSTEM);
    if (!IsOpen()) return Fail(KOS_IO_ERROR_NOT_OPEN);
    if (milliseconds != 0)
        m_timeouts = {milliseconds, 1, milliseconds, 1, milliseconds};
    else
        m_timeouts = {kMaxDword, 0, 0, 0, 0};
    return true;
}

bool KOSSerialIOImpl::GetTimeout(uint32_t* milliseconds)
{
    if (!IsOpen()) return Fail(KOS_IO_ERROR_NOT_OPEN);
    if (milliseconds != nullptr) *milliseconds = m_timeouts.readConstant;
    return true;
}

bool KOSSerialIOImpl::ReadPort(int fd, uint8_t* out, size_t want, size_t* got)
{
    *got = 0;
    const Timeouts t = m_timeouts;
    const bool atOnce = t.readInterval == kMaxDword && t.readMultiplier == 0 && t.readConstant == 0;
    const bool total = t.readMultiplier != 0 || t.readConstant != 0;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(uint64_t{t.readMultiplier} * want + t.readConstant);
    auto lastByte = start;
    for (;;) {
        const ssize_t n = ::read(fd, out + *got, want - *got);
        if (n > 0) {
            *got += static_cast<size_t>(n);
            if (*got == want) return true;
            lastByte = Clock::now();
            continue;
        }
        if (n == 0) return *got > 0; // the line hung up
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return false;
        if (atOnce) return true;

        int timeout = -1;
        if (total) {
            timeout = MillisecondsUntil(deadline);
            if (timeout == 0) return true;
        }
        if (t.readInterval != 0 && *got > 0) {
            const int gap = MillisecondsUntil(lastByte + std::chrono::milliseconds(t.readInterval));
            if (gap == 0) return true;
            timeout = timeout < 0 ? gap : std::min(timeout, gap);
        }
        if (!WaitFor(fd, POLLIN, timeout)) return false;
    }
}

bool KOSSerialIOImpl::WritePort(int fd, const uint8_t* data, size_t size, size_t* sent)
{
    *sent = 0;
    const Timeouts t = m_timeouts;
    const bool total = t.writeMultiplier != 0 || t.writeConstant != 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(uint64_t{t.writeMultiplier} * size + t.writeConstant);
    while (*sent < size) {
        const ssize_t n = ::write(fd, data + *sent, size - *sent);
        if (n > 0) {
            *sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;
        int timeout = -1;
        if (total) {
            timeout = MillisecondsUntil(deadline);
            if (timeout == 0) return true;
        }
        if (!WaitFor(fd, POLLOUT, timeout)) return false;
    }
    return true;
}

bool KOSSerialIOImpl::Read(void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done)
{
    if (done != nullptr) *done = 0;
    const int fd = Descriptor();
    if (fd < 0) return Fail(KOS_IO_ERROR_NOT_OPEN);
    if ((GetMode() & KOS_IO_READ) == 0) return Fail(KOS_IO_ERROR_NOT_ALLOWED);
    const size_t size = size_t{elementSize} * count;
    if (size == 0) return true;
    if (buffer == nullptr) return Fail(KOS_IO_ERROR_SYSTEM);

    auto* bytes = static_cast<uint8_t*>(buffer);
    size_t have = std::min(m_pending.size(), size);
    if (have > 0) {
        std::memcpy(bytes, m_pending.data(), have);
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<ptrdiff_t>(have));
    }
    size_t got = 0;
    const bool ok = have == size || ReadPort(fd, bytes + have, size - have, &got);
    have += got;

    // What does not make a whole element (everything, after a failure) waits for the next read,
    // ahead of any bytes still waiting.
    const size_t whole = ok ? have / elementSize * elementSize : 0;
    try {
        m_pending.insert(m_pending.begin(), bytes + whole, bytes + have);
    } catch (const std::bad_alloc&) {
        return Fail(KOS_IO_ERROR_SYSTEM);
    }
    if (!ok) return Fail(KOS_IO_ERROR_SYSTEM);
    if (done != nullptr) *done = static_cast<uint32_t>(whole / elementSize);
    return true;
}

bool KOSSerialIOImpl::Write(const void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done)
{
    if (done != nullptr) *done = 0;
    const int fd = Descriptor();
    if (fd < 0) return Fail(KOS_IO_ERROR_NOT_OPEN);
    if ((GetMode() & KOS_IO_WRITE) == 0) return Fail(KOS_IO_ERROR_NOT_ALLOWED);
    const size_t size = size_t{elementSize} * count;
    if (size == 0) return true;
    if (buffer == nullptr) return Fail(KOS_IO_ERROR_SYSTEM);

    size_t sent = 0;
    if (!WritePort(fd, static_cast<const uint8_t*>(buffer), size, &sent)) return Fail(KOS_IO_ERROR_SYSTEM);
    if (sent == 0) return Fail(KOS_IO_ERROR_TIMEOUT);
    if (done != nullptr) *done = static_cast<uint32_t>(sent / elementSize);
    return true;
}

bool KOSSerialIOImpl::SetBaudRate(uint32_t value)
{
    return Configure(value, KOS_SERIAL_UNCHANGED, KOS_SERIAL_UNCHANGED, KOS_SERIAL_UNCHANGED, KOS_SERIAL_UNCHANGED);
}

bool KOSSerialIOImpl::SetParity(uint32_t value)
{
    return Configure(KOS_SERIAL_UNCHANGED, value, KOS_SERIAL_UNCHANGED, KOS_SERIAL_UNCHANGED, KOS_SERIAL_UNCHANGED);
}

bool KOSSerialIOImpl::SetDataBits(uint32_t value)
{
    return Configure(KOS_SERIAL_UNCHANGED, KOS_SERIAL_UNCHANGED, value, KOS_SERIAL_UNCHANGED, KOS_SERIAL_UNCHANGED);
}

bool KOSSerialIOImpl::SetStopBits(uint32_t value)
{
    return Configure(KOS_SERIAL_UNCHANGED, KOS_SERIAL_UNCHANGED, KOS_SERIAL_UNCHANGED, value, KOS_SERIAL_UNCHANGED);
}

bool KOSSerialIOImpl::SetFlowControl(uint32_t value)
{
    return Configure(KOS_SERIAL_UNCHANGED, KOS_SERIAL_UNCHANGED, KOS_SERIAL_UNCHANGED, KOS_SERIAL_UNCHANGED, value);
}

uint32_t KOSSerialIOImpl::ApplyLineSettings(termios& t, uint32_t baudRate, uint32_t parity, uint32_t dataBits,
                                            uint32_t stopBits, uint32_t flow)
{
    if (flow == KOS_SERIAL_FLOW_SOFTWARE) return KOS_IO_ERROR_SYSTEM;
    if (baudRate != KOS_SERIAL_UNCHANGED) {
        speed_t speed;
        if (!SpeedFor(baudRate, &speed)) return KOS_IO_ERROR_SYSTEM;
        cfsetospeed(&t, speed);
        cfsetispeed(&t, speed);
    }
    if (parity != KOS_SERIAL_UNCHANGED) {
        t.c_iflag |= INPCK;
        if (parity < std::size(kParityFlags)) t.c_cflag = (t.c_cflag & ~kParityBits) | kParityFlags[parity];
    }
    if (dataBits != KOS_SERIAL_UNCHANGED) {
        tcflag_t size;
        switch (dataBits & 0xFF) {
        case 5: size = CS5; break;
        case 6: size = CS6; break;
        case 7: size = CS7; break;
        case 8: size = CS8; break;
        default: return KOS_IO_ERROR_SYSTEM;
        }
        t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | size;
    }
    // The line sends one and a half stop bits for CSTOPB with 5 data bits, two with more.
    const bool fiveBits = (t.c_cflag & CSIZE) == CS5;
    if (stopBits == KOS_SERIAL_STOP_BITS_ONE) {
        t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    } else if (stopBits == KOS_SERIAL_STOP_BITS_ONE_AND_HALF || stopBits == KOS_SERIAL_STOP_BITS_TWO) {
        if (fiveBits != (stopBits == KOS_SERIAL_STOP_BITS_ONE_AND_HALF)) return KOS_IO_ERROR_SYSTEM;
        t.c_cflag |= CSTOPB;
    }
    if (flow == KOS_SERIAL_FLOW_NONE) t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    if (flow == KOS_SERIAL_FLOW_HARDWARE) t.c_cflag |= CRTSCTS;
    return KOS_IO_ERROR_NONE;
}

void KOSSerialIOImpl::ReadLineSettings(const termios& t, uint32_t* baudRate, uint32_t* parity, uint32_t* dataBits,
                                       uint32_t* stopBits, uint32_t* flow)
{
    if (baudRate != nullptr) *baudRate = BitsPerSecondFor(cfgetospeed(&t));
    if (parity != nullptr) {
        const tcflag_t bits = (t.c_cflag & PARENB) != 0 ? t.c_cflag & kParityBits : 0;
        for (uint32_t code = 0; code < std::size(kParityFlags); ++code)
            if (kParityFlags[code] == bits) *parity = code;
    }
    const tcflag_t size = t.c_cflag & CSIZE;
    if (dataBits != nullptr) *dataBits = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
    if (stopBits != nullptr) {
        *stopBits = (t.c_cflag & CSTOPB) == 0 ? KOS_SERIAL_STOP_BITS_ONE
                    : size == CS5             ? KOS_SERIAL_STOP_BITS_ONE_AND_HALF
                                              : KOS_SERIAL_STOP_BITS_TWO;
    }
    if (flow != nullptr) *flow = (t.c_cflag & CRTSCTS) != 0 ? KOS_SERIAL_FLOW_HARDWARE : KOS_SERIAL_FLOW_NONE;
}

bool KOSSerialIOImpl::Configure(uint32_t baudRate, uint32_t parity, uint32_t dataBits, uint32_t stopBits,
                                uint32_t flow)
{
    if (flow == KOS_SERIAL_FLOW_SOFTWARE) return Fail(KOS_IO_ERROR_SYSTEM);
    const int fd = Descriptor();
    if (fd < 0) return Fail(KOS_IO_ERROR_NOT_OPEN);
    termios before;
    if (::tcgetattr(fd, &before) != 0) return Fail(KOS_IO_ERROR_SYSTEM);
    termios t = before;
    if (const uint32_t refused = ApplyLineSettings(t, baudRate, parity, dataBits, stopBits, flow); refused != 0)
        return Fail(refused);

    // tcsetattr succeeds when any part of the change was taken, and drivers quietly drop what
    // the device cannot do (a pseudo-terminal has no parity bit and always 8 data bits): read
    // the settings back and refuse the change unless all of it was taken.
    termios applied;
    if (::tcsetattr(fd, TCSANOW, &t) != 0 || ::tcgetattr(fd, &applied) != 0 || !SameLine(applied, t)) {
        ::tcsetattr(fd, TCSANOW, &before);
        return Fail(KOS_IO_ERROR_SYSTEM);
    }
    if (flow == KOS_SERIAL_FLOW_NONE || flow == KOS_SERIAL_FLOW_HARDWARE) {
        // With handshaking the driver drives RTS. A device without modem lines (a
        // pseudo-terminal) has nothing to raise, so the result is not checked.
        int lines = TIOCM_DTR | (flow == KOS_SERIAL_FLOW_NONE ? TIOCM_RTS : 0);
        ::ioctl(fd, TIOCMBIS, &lines);
    }
    return true;
}

bool KOSSerialIOImpl::GetConfiguration(uint32_t* baudRate, uint32_t* parity, uint32_t* dataBits, uint32_t* stopBits,
                                       uint32_t* flow)
{
    const int fd = Descriptor();
    if (fd < 0) return Fail(KOS_IO_ERROR_NOT_OPEN);
    termios t;
    if (::tcgetattr(fd, &t) != 0) return Fail(KOS_IO_ERROR_SYSTEM);
    ReadLineSettings(t, baudRate, parity, dataBits, stopBits, flow);
    return true;
}

bool KOSSerialIOImpl::GetBaudRate(uint32_t* value) { return GetConfiguration(value, nullptr, nullptr, nullptr, nullptr); }

bool KOSSerialIOImpl::GetParity(uint32_t* value) { return GetConfiguration(nullptr, value, nullptr, nullptr, nullptr); }

bool KOSSerialIOImpl::GetDataBits(uint32_t* value)
{
    return GetConfiguration(nullptr, nullptr, value, nullptr, nullptr);
}

bool KOSSerialIOImpl::GetStopBits(uint32_t* value)
{
    return GetConfiguration(nullptr, nullptr, nullptr, value, nullptr);
}

bool KOSSerialIOImpl::GetFlowControl(uint32_t* value)
{
    return GetConfiguration(nullptr, nullptr, nullptr, nullptr, value);
}
