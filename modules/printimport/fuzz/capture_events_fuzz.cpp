// The bytes as the stream a backend sends the print-capture listener: every record is delivered
// within its stated length or the connection ends; an unfinished job ends as failed, once.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "KOMCaptureListener.h"

namespace {

struct Seen {
    bool started = false, ended = false;
};

void Sink(void* context, uint32_t, uint32_t code, const uint8_t*, size_t size)
{
    auto* seen = static_cast<Seen*>(context);
    if (size > KOM_KIT_MAX_RECORD || seen->ended) abort();
    if (code == KOM_KIT_JOB_STARTED) seen->started = true;
    if (code == KOM_KIT_JOB_FINISHED || code == KOM_KIT_JOB_FAILED) seen->ended = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 0;
    std::thread writer([&] {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = send(pair[1], data + done, size - done, MSG_NOSIGNAL);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(pair[1]);
    });
    Seen seen;
    KOMCaptureListener listener(&Sink, &seen);
    listener.ServeRecords(pair[0], 1, -1);
    close(pair[0]);
    writer.join();
    if (seen.started && !seen.ended) abort();
    return 0;
}
