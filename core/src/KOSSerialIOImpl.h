// KOSSerialIOImpl: the serial port stream (kos/KOSSerialIO.h) over a terminal device and termios.
//
// Open: the device is opened without becoming the controlling terminal, locked with flock so that
// no second stream (of any process, root's too) opens it, marked exclusive (TIOCEXCL) against
// other programs, and put into raw mode: no echo, no line editing, no signals, no translation of
// bytes, no XON/XOFF, receiver on, modem status lines ignored for opening and reading. The line
// settings (speed, parity, data bits, stop bits, RTS/CTS) stay as the port's last user left them.
//
// Line settings map onto termios: parity none/even/odd/mark/space = PARENB off / PARENB /
// PARENB|PARODD / PARENB|CMSPAR|PARODD / PARENB|CMSPAR; parity checking = INPCK; stop bits
// one = no CSTOPB, one and a half = CSTOPB with CS5, two = CSTOPB with CS6 to CS8; hardware flow
// control = CRTSCTS. Baud rates are the termios line speeds from 50 to 4,000,000 bit/s (0, which
// would hang up the line, and rates between the speeds are refused). A change is read back and
// undone, and refused, when the driver did not take all of it: a pseudo-terminal, for one, keeps
// neither a parity bit nor other data bits than 8. Enabling flow control 0 or 1 raises DTR (and RTS
// without handshaking) where the device has modem lines.
//
// Time-outs live in the stream, not in the port: they survive Close and Open of the same stream.
// I/O runs on a non-blocking descriptor with poll, so that they hold to the millisecond.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <termios.h>

#include "KOSRefCounted.h"
#include "kos/KOSSerialIO.h"

class KOSSerialIOImpl final : public KOSRefCounted<KOSSerialIO> {
public:
    // Null when it cannot be allocated.
    static KOSSerialIOImpl* Create();
    // Closes the port.
    ~KOSSerialIOImpl() override;

    bool QueryInterface(const GUID* id, void** out) override;

    bool GetName(KOSString** out) override;
    uint32_t GetMode() override;
    bool Open(const char16_t* name, uint32_t mode) override;
    bool Close() override;
    bool IsOpen() override { return Descriptor() >= 0; }
    bool SetTimeout(uint32_t milliseconds) override;
    bool GetTimeout(uint32_t* milliseconds) override;
    bool Read(void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done) override;
    bool Write(const void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done) override;
    bool SeekForward(uint32_t, uint32_t*) override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    bool SeekBackward(uint32_t, uint32_t*) override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    bool GetPosition(uint32_t*) override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    bool SetPosition(uint32_t) override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    bool Flush() override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    bool GetSize(uint32_t*) override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    uint32_t GetLastError() override { return m_lastError; }

    bool SetBaudRate(uint32_t value) override;
    bool SetParity(uint32_t value) override;
    bool SetDataBits(uint32_t value) override;
    bool SetStopBits(uint32_t value) override;
    bool SetFlowControl(uint32_t value) override;
    bool Configure(uint32_t baudRate, uint32_t parity, uint32_t dataBits, uint32_t stopBits, uint32_t flow) override;
    bool GetBaudRate(uint32_t* value) override;
    bool GetParity(uint32_t* value) override;
    bool GetDataBits(uint32_t* value) override;
    bool GetStopBits(uint32_t* value) override;
    bool GetFlowControl(uint32_t* value) override;
    bool GetConfiguration(uint32_t* baudRate, uint32_t* parity, uint32_t* dataBits, uint32_t* stopBits,
                          uint32_t* flow) override;

    // The line settings in termios terms, used by Configure and GetConfiguration. Apply changes
    // `t` as Configure describes (KOS_SERIAL_UNCHANGED leaves a setting as it is) and answers
    // KOS_IO_ERROR_SYSTEM, with `t` partly changed, for a setting that no port can take, else
    // KOS_IO_ERROR_NONE. Read fills the non-null outputs.
    static uint32_t ApplyLineSettings(termios& t, uint32_t baudRate, uint32_t parity, uint32_t dataBits,
                                      uint32_t stopBits, uint32_t flow);
    static void ReadLineSettings(const termios& t, uint32_t* baudRate, uint32_t* parity, uint32_t* dataBits,
                                 uint32_t* stopBits, uint32_t* flow);

private:
    // The time-outs in the form the port's users know: a read of n bytes lasts at most
    // readMultiplier * n + readConstant ms and waits at most readInterval ms between two bytes
    // (0: no such limit); readInterval 0xFFFFFFFF with the other two 0 returns at once.
    struct Timeouts {
        uint32_t readInterval = 0;
        uint32_t readMultiplier = 0;
        uint32_t readConstant = 0;
        uint32_t writeMultiplier = 0;
        uint32_t writeConstant = 0;
    };

    KOSSerialIOImpl() = default;
    bool Fail(uint32_t code)
    {
        m_lastError = code;
        return false;
    }
    int Descriptor();
    // Reads up to `want` bytes under the time-outs into `out`; `got` receives the count. False
    // on a failure of the device (bytes that came before it are counted in `got`).
    bool ReadPort(int fd, uint8_t* out, size_t want, size_t* got);
    // Writes up to `size` bytes under the time-outs; `sent` receives the count. False on a
    // failure of the device.
    bool WritePort(int fd, const uint8_t* data, size_t size, size_t* sent);

    // Changed only through interlocked exchanges, so that IsOpen on another thread sees the
    // stream either open or closed.
    int32_t m_fd = -1;
    int32_t m_mode = 0;
    std::u16string m_name;
    uint32_t m_lastError = KOS_IO_ERROR_NONE;
    Timeouts m_timeouts;
    // Bytes of an incomplete element that the last read received; the next read starts with them.
    std::vector<uint8_t> m_pending;
};
