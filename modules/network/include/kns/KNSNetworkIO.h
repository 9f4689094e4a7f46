// KNSNetworkIOFactory: byte streams (KOSIO) that read a URL over HTTP or HTTPS.
//
// Open(url, mode) makes the URL canonical, tests the connection (a request ended at its first
// body byte, within the stream's time-out) and then sends the request itself, so the server
// sees two requests per Open. Redirects are followed, at most 5, to http and https only. The
// response is read with Read from a bounded buffer; the transfer waits while the buffer is full.
//
// Mode bits (others are ignored): 0x10000 ASCII and 0x20000 binary transfer (the same here),
// 0x40000 reload and 0x80000 no cache write (nothing is cached), 0x100000 secure: https only,
// redirects included.
//
// Time-out (15000 ms unless SetTimeout changes it): the connect time-out, and how long a request
// may go without a byte while a caller waits for one.
//
// Last error codes: 0 none (also after a clean end of the body), 1 a request or read failed
// (refused, an HTTP error status, a stall, a body cut short or beyond the limit), 5 the URL
// could not be made canonical (an empty URL included), 9 not supported (seeks, Flush).
#pragma once

#include "kos/KOSIO.h"

KOS_DEFINE_ID(IID_KNSNetworkIOFactory, "{9947A5B6-AFB2-4372-AEB9-4728FE585539}");
// The stream's own operations beyond KOSIO.
KOS_DEFINE_ID(IID_KNSNetworkIO, "{B93EE650-D411-4149-A02B-9DC4D4EAC1F1}");

inline constexpr uint32_t KNS_IO_MODE_ASCII = 0x10000;
inline constexpr uint32_t KNS_IO_MODE_BINARY = 0x20000;
inline constexpr uint32_t KNS_IO_MODE_RELOAD = 0x40000;
inline constexpr uint32_t KNS_IO_MODE_NO_CACHE_WRITE = 0x80000;
inline constexpr uint32_t KNS_IO_MODE_SECURE = 0x100000;

inline constexpr uint32_t KNS_IO_ERROR_FAILED = 1;
inline constexpr uint32_t KNS_IO_ERROR_BAD_URL = 5;
inline constexpr uint32_t KNS_IO_ERROR_NOT_SUPPORTED = 9;
// The body is larger than the stream's body limit (SetBodyLimit).
inline constexpr uint32_t KNS_IO_ERROR_TOO_LARGE = 10;

inline constexpr uint32_t KNS_IO_DEFAULT_TIMEOUT_MS = 15000;

class KNSNetworkIO : public KOSIO {
public:
    // The most bytes of a response body the stream accepts (0: no limit, the default). Open
    // fails when the response announces a longer body, before any of it is read; a body that
    // goes beyond it ends Read. Either way the last error is KNS_IO_ERROR_TOO_LARGE. Counts from
    // the next Open.
    virtual void SetBodyLimit(uint64_t bytes) = 0;
};

class KNSNetworkIOFactory : public KOSInterface {
public:
    // A new stream (a KNSNetworkIO) with mode 0x10000, time-out 15000 ms and nothing open; one
    // reference to the caller.
    virtual bool CreateNetworkIO(KOSIO** out) = 0;
};
