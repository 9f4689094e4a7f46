// Advertising for real: two processes in two network namespaces, joined by a veth pair, see
// each other's services by broadcast on port 46145. Each process is this test program started
// again with KAVRA_LANBEACON_PEER ("<own name>:<result file>"); it advertises its service,
// writes "<name> <address>" of the first service it hears from the other and ends. Skipped where
// user namespaces cannot be made.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "CoreTestHelpers.h"
#include "HeadlessTestCore.h"
#include "KNSNetworkServicesImpl.h"
#include "KNSServiceAdvertiserImpl.h"
#include "KOSModuleImpl.h"
#include "ShellCommand.h"
#include "kdk/KDKCore.h"
#include "kpl/text.h"

namespace {

constexpr GUID kPeerService = kpl::MakeGuid("{3E5D7A91-0C2B-4F6E-9D8A-7B1C2E3F4A5B}");

[[noreturn]] void RunPeer(const std::string& spec)
{
    const size_t colon = spec.find(':');
    const std::string name = spec.substr(0, colon), result = spec.substr(colon + 1);
    HeadlessTestCore core;
    core.Start("lanbeacon-peer", 56200, {}, 2, {});
    if (core.root == nullptr) _exit(2);
    [[maybe_unused]] auto* module = new KOSModuleImpl(core.root); // connects the SDK; kept to the end
    KDKPtr<KNSNetworkServices> network;
    network.Attach(new KNSNetworkServicesImpl());
    KDKPtr<KNSServiceAdvertiserImpl> advertiser;
    advertiser.Attach(KNSServiceAdvertiserImpl::Create(network.Get()));
    if (!advertiser.IsValid()) _exit(3);
    advertiser->Start();
    KNSServiceFactoryImpl* factory = new KNSServiceFactoryImpl(advertiser.Get());
    KDKPtr<KNSService> own;
    if (!factory->CreateService(kpl::FromUtf8(name).c_str(), &kPeerService, 0, nullptr, &own) ||
        !advertiser->Advertise(own.Get()))
        _exit(4);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    std::string heard;
    while (std::chrono::steady_clock::now() < end) {
        advertiser->Tick(); // sends now rather than at the next 2.5 s tick
        KDKPtr<KOSArray> services;
        advertiser->GetServices(&services);
        for (uint32_t i = 0; services.IsValid() && i < services->GetCount(); ++i) {
            KOSInterface* item = nullptr;
            services->GetAt(i, &item);
            auto* service = static_cast<KNSService*>(item);
            KDKPtr<KOSString> text;
            service->GetName(&text);
            const std::string serviceName = kpl::ToUtf8(text->GetBuffer());
            if (service->IsLocal() || serviceName == name) continue;
            const uint32_t a = service->GetAddress();
            heard = serviceName + " " + std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
                    std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
        }
        if (!heard.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // The other side may still be listening: go on sending for a moment.
    for (int i = 0; i < 5; ++i) {
        advertiser->Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::ofstream(result + ".tmp") << heard;
    std::rename((result + ".tmp").c_str(), result.c_str());
    _exit(heard.empty() ? 5 : 0);
}

const bool peerMode = [] {
    if (const char* spec = std::getenv("KAVRA_LANBEACON_PEER")) RunPeer(spec);
    return false;
}();

std::string ReadFile(const std::string& path)
{
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

} // namespace

TEST(AdvertisingBetweenNamespaces, TwoComputersSeeEachOthersServicesByBroadcast)
{
    if (RunCommandStatus("unshare -rn true 2>/dev/null") != 0 ||
        RunCommandStatus("unshare -rn ip link add va type veth peer name vb 2>/dev/null") != 0)
        GTEST_SKIP() << "user and network namespaces with veth links cannot be made here";
    char folder[] = "/tmp/lanbeacon-ns.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    // The program's own path: /proc/<pid>/exe cannot be followed from inside the namespace.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // Namespace A holds va (10.77.0.1); namespace B, made inside it, gets vb (10.77.0.2). Both
    // route everything, the broadcast address included, through their end of the pair.
    std::ofstream(dir + "/run.sh")
        << "cd '" << dir << "' || exit 1\n"
        << "ip link add va type veth peer name vb && ip link set lo up || exit 1\n"
        << "ip addr add 10.77.0.1/24 dev va && ip link set va up && ip route add default dev va || exit 1\n"
        << "unshare -n sh -c 'echo $$ > pid.tmp; mv pid.tmp pid; while [ ! -e ready ]; do sleep 0.02; done;"
        << " ip link set lo up; ip addr add 10.77.0.2/24 dev vb; ip link set vb up; ip route add default dev vb;"
        << " KAVRA_LANBEACON_PEER=B:" << dir << "/B exec " << self << "' &\n"
        << "b=$!\n"
        << "while [ ! -e pid ]; do sleep 0.02; done\n"
        << "ip link set vb netns $(cat pid) && touch ready || exit 1\n"
        << "KAVRA_LANBEACON_PEER=A:" << dir << "/A " << self << "\n"
        << "a=$?\n"
        << "wait $b\n"
        << "exit $(( a + $? ))\n";
    const std::string command = "timeout 30 unshare -rn sh '" + dir + "/run.sh' >'" + dir + "/log' 2>&1";
    const int status = RunCommandStatus(command);
    const std::string heardByA = ReadFile(dir + "/A"), heardByB = ReadFile(dir + "/B"), log = ReadFile(dir + "/log");
    std::system(("rm -rf '" + dir + "'").c_str());
    EXPECT_EQ(status, 0) << log;
    EXPECT_EQ(heardByA, "B 10.77.0.2");
    EXPECT_EQ(heardByB, "A 10.77.0.1");
}
