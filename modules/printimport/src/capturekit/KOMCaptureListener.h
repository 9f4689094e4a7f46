// The listener of the print-capture backend: an abstract Unix socket whose peers (the backend of
// each print job) send records of code, length and bytes. Peers of another user are refused;
// the process's own user, root and CUPS's backend user ("lp") are accepted. The print system
// prints for every user, so its connection must first name the job's user (a user record): a
// job of another user is refused, so that nobody can put pages into this user's import by
// naming its listener in a job of theirs. A user record is never delivered. A connection that
// ends (closed, cut in a record, a record over the limit) after its job started and before it
// reported an end counts as a failed job.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "printcapture_abi.h"

class KOMCaptureListener {
public:
    KOMCaptureListener(KOMKitEventSink sink, void* context) : m_sink(sink), m_context(context) {}
    ~KOMCaptureListener() { Close(); }
    KOMCaptureListener(const KOMCaptureListener&) = delete;
    KOMCaptureListener& operator=(const KOMCaptureListener&) = delete;

    // Binds the abstract socket `name` and starts listening; false when it cannot be bound.
    bool Open(const std::string& name);
    // Stops listening; no event reaches the sink after it returns.
    void Close();

    // Reads one connection's records and delivers them (the listener thread runs it for each
    // accepted peer; the fuzz target feeds it a stream). `stop`, when not -1, ends the reading
    // when it becomes readable.
    // With `printSystem` the first record must be a user record naming this process's user.
    void ServeConnection(int fd, uint32_t connection, int stop, bool printSystem = false);

private:
    enum class Peer { Refused, Own, PrintSystem };
    void AcceptLoop();
    Peer PeerOf(int fd) const;

    KOMKitEventSink m_sink;
    void* m_context;
    int m_socket = -1;
    int m_stop = -1;  // an eventfd that ends the thread
    std::thread m_thread;
    uint32_t m_connections = 0;
};

// Connects to the abstract socket `name`; -1 on failure.
int KOMConnectCaptureListener(const std::string& name);
// Writes one record; false when the peer is gone.
bool KOMSendCaptureRecord(int fd, uint32_t code, const uint8_t* data, size_t size);
// Writes one record whose bytes are `head` followed by `body`.
bool KOMSendCaptureRecord(int fd, uint32_t code, const uint8_t* head, size_t headSize, const uint8_t* body,
                          size_t bodySize);
