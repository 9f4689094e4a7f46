// KOSSocketIOImpl: a stream over a connected socket, open for reading and writing from its
// creation until Close. Its name is the socket's local address "a.b.c.d:port". Open, time-outs,
// positions, sizes and Flush are not supported.
//
// Read receives once and hands out the whole elements that came (receiving again only while not
// even one whole element is there); the bytes of a partial element stay in the stream and come
// first at the next Read. Write sends until every element is out or the socket fails.
#pragma once

#include <string>

#include "KOSRefCounted.h"
#include "kos/KOSSocket.h"

class KOSSocketIOImpl final : public KOSRefCounted<KOSIO> {
public:
    // A stream holding one reference to `socket`; null when it cannot be allocated.
    static KOSSocketIOImpl* Create(KOSSocket* socket);
    ~KOSSocketIOImpl() override;

    bool QueryInterface(const GUID* id, void** out) override;
    bool GetName(KOSString** out) override;
    uint32_t GetMode() override { return KOS_IO_READ | KOS_IO_WRITE; }
    bool Open(const char16_t*, uint32_t) override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    // Releases the socket, which closes when its last reference goes.
    bool Close() override;
    bool IsOpen() override { return m_socket != nullptr; }
    bool SetTimeout(uint32_t) override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    bool GetTimeout(uint32_t*) override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    bool Read(void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done) override;
    bool Write(const void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done) override;
    bool SeekForward(uint32_t, uint32_t*) override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    bool SeekBackward(uint32_t, uint32_t*) override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    bool GetPosition(uint32_t*) override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    bool SetPosition(uint32_t) override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    bool Flush() override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    bool GetSize(uint32_t*) override { return Fail(KOS_IO_ERROR_NOT_ALLOWED); }
    uint32_t GetLastError() override { return m_lastError; }

    // The stream error for a socket error code.
    static uint32_t MapSocketError(uint32_t code);

private:
    explicit KOSSocketIOImpl(KOSSocket* socket) : m_socket(socket) {}
    bool Fail(uint32_t code)
    {
        m_lastError = code;
        return false;
    }
    // Checks the stream state and the byte count for a transfer of count elements.
    bool Prepare(uint32_t modeBit, uint32_t elementSize, uint32_t count, uint32_t* bytes);

    KOSSocket* m_socket; // counted; null after Close
    std::string m_pending; // received bytes of an element not yet handed out
    uint32_t m_lastError = KOS_IO_ERROR_NONE;
};
