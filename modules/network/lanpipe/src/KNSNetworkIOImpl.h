// KNSNetworkIOImpl: an HTTP(S) response read as a stream, over libcurl's multi interface. The
// transfer runs only inside Open and Read, on the caller's thread: Read pumps it until bytes are
// buffered, the body ends, or no byte came for the time-out. The write callback pauses the
// transfer while the buffer holds kBufferLimit unread bytes; Read resumes it. Bytes already read
// leave the buffer, so it stays within about twice kBufferLimit whatever the body's length.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "kns/KNSNetworkIO.h"

typedef void CURL;
typedef void CURLM;

class KNSNetworkIOImpl final : public KNSNetworkIO {
public:
    static constexpr size_t kBufferLimit = 256 * 1024;
    static constexpr int kMaxRedirects = 5;

    KNSNetworkIOImpl() = default;

    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    bool GetName(KOSString** out) override;
    uint32_t GetMode() override { return m_mode; }
    bool Open(const char16_t* url, uint32_t mode) override;
    bool Close() override;
    bool IsOpen() override { return m_easy != nullptr; }
    bool SetTimeout(uint32_t milliseconds) override;
    bool GetTimeout(uint32_t* milliseconds) override;
    bool Read(void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done) override;
    bool Write(const void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done) override;
    bool SeekForward(uint32_t, uint32_t*) override { return Unsupported(); }
    bool SeekBackward(uint32_t, uint32_t*) override { return Unsupported(); }
    bool GetPosition(uint32_t*) override { return Unsupported(); }
    bool SetPosition(uint32_t) override { return Unsupported(); }
    bool Flush() override { return Unsupported(); }
    bool GetSize(uint32_t* size) override;
    uint32_t GetLastError() override { return m_lastError; }
    void SetBodyLimit(uint64_t bytes) override { m_bodyLimit = bytes; }

    // The canonical form of `url` (http or https only; with `secure` https only); empty when it
    // cannot be made.
    static std::string Canonical(const char16_t* url, bool secure);

private:
    ~KNSNetworkIOImpl() override;
    bool Unsupported()
    {
        m_lastError = KNS_IO_ERROR_NOT_SUPPORTED;
        return false;
    }
    // A request on `url` with the stream's options, without callbacks.
    CURL* NewRequest(const std::string& url, bool secure) const;
    // The connection test: a request ended at its first body byte; true when a response came
    // within the time-out.
    bool TestConnection(const std::string& url, bool secure) const;
    // Runs the transfer until `ready` holds, it ends, or no byte arrives for the time-out (which
    // ends it as failed). False when it ended or failed before `ready`.
    template <class Ready>
    bool Pump(Ready ready);
    void Finish(bool failed);
    void CloseRequest();

    static size_t OnBody(char* data, size_t size, size_t count, void* self);
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);

    std::atomic<uint32_t> m_count{1};
    uint32_t m_mode = KNS_IO_MODE_ASCII;
    uint32_t m_timeout = KNS_IO_DEFAULT_TIMEOUT_MS;
    uint32_t m_lastError = 0;
    bool m_named = false;
    std::u16string m_name;
    uint64_t m_bodyLimit = 0;

    // The open request.
    CURLM* m_multi = nullptr;
    CURL* m_easy = nullptr;
    std::string m_buffer; // bytes received and not read yet, from m_bufferStart
    size_t m_bufferStart = 0;
    uint64_t m_received = 0;
    bool m_paused = false;
    bool m_headersDone = false; // the final response's headers
    bool m_redirecting = false; // the response being received names a Location
    bool m_ended = false;       // the transfer is over
    bool m_failed = false;      // ... and did not end cleanly
    bool m_overLimit = false;
};

class KNSNetworkIOFactoryImpl final : public KNSNetworkIOFactory {
public:
    KNSNetworkIOFactoryImpl();
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    bool CreateNetworkIO(KOSIO** out) override;

private:
    ~KNSNetworkIOFactoryImpl() override = default;
    std::atomic<uint32_t> m_count{1};
};
