// The listener of the print-capture backend: an abstract Unix socket whose peers (the backend of
// each print job) send records of code, length and bytes. Peers of another user are refused;
// the process's own user, root and CUPS's backend user ("lp") are accepted. Every connection
// must first claim a job (a claim record: the job's id and its user, as the print system gave
// them to the backend) within a few seconds, and only the job the listener expects is heard: the
// one whose submission gave the expected id, of this process's user, once. Anything else is
// refused, so that nobody can put pages into this user's import by naming its listener in a job
// of theirs (the print system runs their job's backend with their name and their job's id), and
// a job of an earlier import never reaches a later one. A claim
// is never delivered. Connections are served at once, each on a thread of its own, so that idle
// ones hold up none that claims its job. A served connection that stays silent too long is cut,
// and so is one of an earlier expectation when a new one is made. A connection that ends (closed,
// cut, a record over the limit) after its job started and before it reported an end counts as a
// failed job.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

    // From now on only the job ExpectJob names for `key` (the caller's own key of this
    // expectation, not empty) is heard; a claim that comes before the print system has answered
    // the submission waits for its id, within the claim's time limit. Cuts the connection of an
    // earlier expectation.
    void Expect(const std::string& key);
    // The id the submission of the job of `key` returned; ignored when `key` is no longer the
    // expected one.
    void ExpectJob(const std::string& key, uint32_t job);
    // The job of `key` never reached the printer: delivers its start and its failure, when it is
    // still the expected job and no backend has claimed it; no backend is heard for it afterwards.
    void FailExpected(const std::string& key);
    // How long a connection may take to claim its job, and stay silent once served (ms).
    void SetLimits(int claimMs, int silenceMs);

    // Reads records from `fd` and delivers them, as for a claimed job (the fuzz target feeds it a
    // stream). `stop`, when not -1, ends the reading when it becomes readable.
    void ServeRecords(int fd, uint32_t connection, int stop);

private:
    enum class Peer { Refused, Own, PrintSystem };
    void AcceptLoop();
    Peer PeerOf(int fd) const;
    void ServeConnection(int fd, uint32_t connection);
    // The expectation number the claim in `data` was accepted under; 0 when it is refused.
    uint64_t AcceptClaim(const uint8_t* data, size_t size, int64_t deadlineMs);
    void Serve(int fd, uint32_t connection, int stop, uint64_t generation);

    KOMKitEventSink m_sink;
    void* m_context;
    int m_socket = -1;
    int m_stop = -1;  // an eventfd that ends the thread
    std::thread m_thread;
    std::atomic<uint32_t> m_connections{0};
    // The connections being served, each on its thread (the accepting thread's alone), at most
    // kMaxConnections at once: more are closed at once.
    struct Served {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    static constexpr size_t kMaxConnections = 64;
    std::list<Served> m_served;

    std::mutex m_expectLock;
    std::condition_variable m_expectChanged;
    std::string m_key;            // the expectation's key; empty when none is expected
    uint32_t m_job = 0;           // its id, 0 until known
    std::atomic<uint64_t> m_generation{0};  // counts the expectations
    bool m_closing = false;
    std::vector<uint64_t> m_serving;  // the expectation of each connection being served
    std::atomic<int> m_claimMs{5000};
    std::atomic<int> m_silenceMs{120000};
};

// Connects to the abstract socket `name`; -1 on failure.
int KOMConnectCaptureListener(const std::string& name);
// Writes the claim of job `job` (the connection's first record); false when the peer is gone.
bool KOMSendCaptureClaim(int fd, uint32_t job, const std::string& user);
// Writes one record; false when the peer is gone.
bool KOMSendCaptureRecord(int fd, uint32_t code, const uint8_t* data, size_t size);
// Writes one record whose bytes are `head` followed by `body`.
bool KOMSendCaptureRecord(int fd, uint32_t code, const uint8_t* head, size_t headSize, const uint8_t* body,
                          size_t bodySize);
