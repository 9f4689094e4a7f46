// KOSSerialIO: the stream over a serial port, with its line settings. The KOSIO operations keep
// their contract; a serial port has no position and no size (those operations fail with
// KOS_IO_ERROR_NOT_ALLOWED), and Flush is not offered either.
//
// Port names: a name that starts with '/' is the device's path; "COM<n>" (n from 1, any case)
// is /dev/ttyS<n-1>; any other name is looked up in /dev ("ttyUSB0" is /dev/ttyUSB0).
// A port is opened by one stream at a time: a port that another stream holds (or another program
// holds exclusively) fails with KOS_IO_ERROR_CANNOT_OPEN, a missing one with
// KOS_IO_ERROR_NOT_FOUND, a device that is no terminal with KOS_IO_ERROR_CANNOT_OPEN.
//
// Time-outs (SetTimeout): with 0 a read returns at once with what has arrived; with t > 0 a read
// of n bytes waits at most n + t ms in all and at most t ms between two bytes, and a write of n
// bytes at most n + t ms. A read whose time ran out answers true with the whole elements that
// came (possibly none). Until SetTimeout is called, a read waits for all it asked for and a
// write for all its bytes to be taken. A read keeps the bytes of an incomplete last element for
// the next read.
#pragma once

#include "kos/KOSIO.h"

KOS_DEFINE_ID(IID_KOSSerialIO, "{6E6CD33E-9194-11D4-9E5B-004005A3A330}");

// Passed for a setting that Configure leaves as it is.
inline constexpr uint32_t KOS_SERIAL_UNCHANGED = 0xFFFFFFFFu;

// Parity.
inline constexpr uint32_t KOS_SERIAL_PARITY_NONE = 0;
inline constexpr uint32_t KOS_SERIAL_PARITY_EVEN = 1;
inline constexpr uint32_t KOS_SERIAL_PARITY_ODD = 2;
inline constexpr uint32_t KOS_SERIAL_PARITY_MARK = 3;
inline constexpr uint32_t KOS_SERIAL_PARITY_SPACE = 4;

// Stop bits.
inline constexpr uint32_t KOS_SERIAL_STOP_BITS_ONE = 0;
inline constexpr uint32_t KOS_SERIAL_STOP_BITS_ONE_AND_HALF = 1;
inline constexpr uint32_t KOS_SERIAL_STOP_BITS_TWO = 2;

// Flow control.
inline constexpr uint32_t KOS_SERIAL_FLOW_NONE = 0;
inline constexpr uint32_t KOS_SERIAL_FLOW_HARDWARE = 1; // RTS/CTS
inline constexpr uint32_t KOS_SERIAL_FLOW_SOFTWARE = 2; // XON/XOFF: always refused

class KOSSerialIO : public KOSIO {
public:
    // Each setter is Configure with that one setting and KOS_SERIAL_UNCHANGED for the others.
    virtual bool SetBaudRate(uint32_t bitsPerSecond) = 0;
    virtual bool SetParity(uint32_t parity) = 0;
    virtual bool SetDataBits(uint32_t dataBits) = 0;
    virtual bool SetStopBits(uint32_t stopBits) = 0;
    virtual bool SetFlowControl(uint32_t flow) = 0;
    // Changes the port's line settings together; the port keeps them after the stream is closed.
    // - software flow control fails with KOS_IO_ERROR_SYSTEM, before any other test;
    // - a closed stream fails with KOS_IO_ERROR_NOT_OPEN;
    // - any parity value other than KOS_SERIAL_UNCHANGED turns parity checking of received
    //   bytes on; an unknown parity code leaves the parity itself as it was;
    // - data bits are the low 8 bits of `dataBits` (5 to 8); stop-bit codes other than the
    //   three above are ignored;
    // - a setting the port cannot take (a baud rate without a line speed, other data bits,
    //   one and a half stop bits except with 5 data bits, two stop bits with 5 data bits, or
    //   anything the device's driver does not keep: a pseudo-terminal has no parity bit and
    //   only 8 data bits) fails with KOS_IO_ERROR_SYSTEM and changes nothing.
    virtual bool Configure(uint32_t baudRate, uint32_t parity, uint32_t dataBits, uint32_t stopBits,
                           uint32_t flow) = 0;
    // Each getter is GetConfiguration with the others read into temporaries.
    virtual bool GetBaudRate(uint32_t* bitsPerSecond) = 0;
    virtual bool GetParity(uint32_t* parity) = 0;
    virtual bool GetDataBits(uint32_t* dataBits) = 0;
    virtual bool GetStopBits(uint32_t* stopBits) = 0;
    virtual bool GetFlowControl(uint32_t* flow) = 0;
    // The port's settings; flow is KOS_SERIAL_FLOW_HARDWARE when RTS/CTS handshaking is on, else
    // KOS_SERIAL_FLOW_NONE. A closed stream fails with KOS_IO_ERROR_NOT_OPEN.
    virtual bool GetConfiguration(uint32_t* baudRate, uint32_t* parity, uint32_t* dataBits, uint32_t* stopBits,
                                  uint32_t* flow) = 0;
};
