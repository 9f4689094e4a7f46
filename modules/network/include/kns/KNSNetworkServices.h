// KNSNetworkServices: the host's IPv4 name resolution and a bounded TCP connection test.
//
// Addresses are IPv4 numbers in host byte order, the first number of the dotted form in the
// highest byte (127.0.0.1 is 0x7F000001). Names are looked up with getaddrinfo (AF_INET), which
// is safe from any thread; the look-ups skip the loopback address 127.0.0.1.
#pragma once

#include "kos/KOSCollections.h"
#include "kos/KOSString.h"

KOS_DEFINE_ID(IID_KNSNetworkServices, "{6509FA35-A6B0-46CF-BF5B-85B28E220F22}");

inline constexpr uint32_t KNS_LOOPBACK_ADDRESS = 0x7F000001u;

// Results of TestConnection.
inline constexpr uint8_t KNS_CONNECTION_MADE = 0;
inline constexpr uint8_t KNS_CONNECTION_FAILED = 1;      // refused, no such host, the system's time-out
inline constexpr uint8_t KNS_CONNECTION_UNREACHABLE = 2; // network or host unreachable
inline constexpr uint8_t KNS_CONNECTION_NO_SOCKET = 3;
inline constexpr uint8_t KNS_CONNECTION_CUT_OFF = 4;     // the test gave up and closed the socket

class KNSNetworkServices : public KOSInterface {
public:
    // A dotted IPv4 text is taken as it is (127.0.0.1 included); a name gives its first address
    // that is not 127.0.0.1. False, `*address` unchanged, when there is none.
    virtual bool ResolveAddress(const char16_t* host, uint32_t* address) = 0;
    // "a.b.c.d", most significant byte first; one reference to the caller.
    virtual bool AddressToString(uint32_t address, KOSString** out) = 0;
    // A new array of 4-byte KOSData objects, one address (host order) each, of the computer's
    // host name in look-up order, 127.0.0.1 left out; possibly empty. The flag is not used.
    virtual bool GetLocalAddresses(KOSArray** out, bool unused) = 0;
    // The computer's host name; false when it cannot be read.
    virtual bool GetHostName(KOSString** out) = 0;
    // The host between the first "//" and the next '/' (a ":port" after it dropped), resolved as
    // ResolveAddress does. False, with `*address` 0, when there is no host or it does not
    // resolve.
    virtual bool ResolveUrlHost(const char16_t* url, uint32_t* address) = 0;
    // Connects a TCP socket to `host` (dotted or a name) and `port` on a thread of its own and
    // waits at most `timeoutMs`; then closes the socket, waits for that thread to end and
    // answers its KNS_CONNECTION_... code. Each test has its own completion signal.
    virtual uint8_t TestConnection(const char16_t* host, uint16_t port, uint32_t timeoutMs) = 0;
};
