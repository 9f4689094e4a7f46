// Feeds arbitrary bytes as a vote base unit's side of the link into ReadEvent, in every
// assessment state the protocol reaches on its own: it must hand out only blocks whose size fits
// their count, and never read or write outside its buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "KBSVoteProtocolImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "VotePadLink.h"
#include "kdk/KDKCore.h"

namespace {

class FuzzClock final : public KBSVoteClock {
public:
    void Sleep(uint32_t) override {}
    uint32_t Now() override { return now += 7; }
    void Seed(uint32_t) override {}
    uint32_t Random() override { return 3; }
    uint32_t now = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzClock clock;
    // The simulated unit identifies itself and acknowledges the start; the bytes follow.
    SimVoteUnit unit;
    KDKPtr<VotePadIO> io;
    io.Attach(new VotePadIO(unit));
    KDKPtr<VotePadLink> link;
    link.Attach(new VotePadLink(io.Get()));
    KDKPtr<KBSVoteProtocolImpl> protocol;
    protocol.Attach(new KBSVoteProtocolImpl(&clock));
    uint32_t unitCode = 0, deviceId = 0;
    if (!protocol->Setup(link.Get(), &unitCode, &deviceId, nullptr, nullptr)) return 0;
    const uint32_t start[] = {KBS_VOTE_START_ASSESSMENT, 48, 0x20600, 2, 4, 1, 4, 0, 1, 2, 0, 0};
    protocol->SendCommand(start);
    io->Send(std::vector<uint8_t>(data, data + size));
    for (int i = 0; i < 4096 && !io->in.empty(); ++i) {
        uint32_t* block = nullptr;
        const uint32_t code = protocol->ReadEvent(&block);
        if ((code == 0) != (block == nullptr)) abort();
        if (code == KBS_VOTE_EVENT_RESPONSES && block[1] != 16 * block[2] + 12) abort();
        protocol->FreeEvent(block);
        if (code == KBS_VOTE_EVENT_LINK_LOST) break;
    }
    return 0;
}
