// The document serializer module in a core started the way a program starts it: activated with
// the object model, it files its five serializers and runs the converter while the core runs; the
// printer's set-up goes on beside the start.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "CoreTestHelpers.h"
#include "HeadlessTestCore.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMTypes.h"
#include "kpl/text.h"

namespace {

TEST(DocumentSerializerModule, FilesItsSerializersWithTheObjectModel)
{
    // No scheduler answers here: the printer's set-up is skipped and Initialize goes on.
    EnvGuard server("CUPS_SERVER", ::testing::TempDir() + "/no-cups-here.sock");
    HeadlessTestCore core;
    core.Start("printimport", 56100, {"paintkit.so", "mediakit.so", "docmodel.so", "printimport.so"}, 2,
               {IID_KOMSerializerManager, IID_KOMSerializer}, [](TemporaryInstall& install) {
                   std::filesystem::copy(std::string(KAVRA_STAGE_DIR) + "/system/printimport",
                                         install.Install() + "/system/printimport",
                                         std::filesystem::copy_options::recursive);
               });
    ASSERT_NE(core.root, nullptr);
    KDKPtr<KOMSerializerManager> manager = RootService<KOMSerializerManager>(core.root, IID_KOMSerializerManager);
    ASSERT_TRUE(manager.IsValid());
    const struct {
        const char16_t* extension;
        const char16_t* description;
        uint32_t capabilities;
    } formats[] = {{u"doc", u"Word (doc)", 1},
                   {u"docx", u"Word (docx)", 1},
                   {u"ppt", u"Power Point (ppt)", 1},
                   {u"pptx", u"Power Point (pptx)", 1},
                   {u"pdf", u"Acrobat (pdf)", 7}};
    for (const auto& f : formats) {
        KDKPtr<KOMSerializer> serializer;
        ASSERT_TRUE(manager->GetSerializer(f.extension, &serializer)) << kpl::ToUtf8(f.extension);
        KDKPtr<KOSString> description;
        ASSERT_TRUE(serializer->GetDescription(&description));
        EXPECT_EQ(std::u16string(description->GetBuffer()), f.description);
        EXPECT_EQ(serializer->GetCapabilities(), f.capabilities);
    }

    // The converter runs: a file that is not there fails at once, without printing.
    KDKPtr<KOMSerializer> pdf;
    ASSERT_TRUE(manager->GetSerializer(u"pdf", &pdf));
    const std::string missing = core.install->Install() + "/absent.pdf";
    EXPECT_EQ(pdf->Load(nullptr, kpl::FromUtf8(missing).c_str(), nullptr, nullptr, 0), 6u);
    pdf.Release();
    manager.Release();
    core.Stop();
}

// A print server on a local socket that takes connections and never answers.
class SilentPrintServer {
public:
    SilentPrintServer()
    {
        path = ::testing::TempDir() + "/silent-cups-" + std::to_string(getpid()) + ".sock";
        unlink(path.c_str());
        m_listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listener, 8);
        m_thread = std::thread([this] { Serve(); });
    }
    ~SilentPrintServer()
    {
        Close();
        m_thread.join();
        unlink(path.c_str());
    }
    // Ends every connection: a request still waiting fails.
    void Close() { m_closing = true; }

    std::string path;
    std::atomic<bool> connected{false};

private:
    void Serve()
    {
        std::vector<int> connections;
        while (!m_closing) {
            pollfd p{m_listener, POLLIN, 0};
            if (poll(&p, 1, 20) == 1) {
                const int c = accept(m_listener, nullptr, nullptr);
                if (c >= 0) connections.push_back(c);
                connected = true;
            }
        }
        for (int c : connections) close(c);
        close(m_listener);
    }

    int m_listener = -1;
    std::atomic<bool> m_closing{false};
    std::thread m_thread;
};

TEST(DocumentSerializerModule, TheStartDoesNotWaitForThePrintServer)
{
    SilentPrintServer server;
    EnvGuard cups("CUPS_SERVER", server.path);
    // Should the start wait for the server after all, the server goes away after a while, so
    // that the test ends and tells.
    std::atomic<bool> started{false}, rescued{false};
    std::thread watchdog([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!started && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!started) {
            rescued = true;
            server.Close();
        }
    });
    HeadlessTestCore core;
    core.Start("printimport", 56120, {"paintkit.so", "mediakit.so", "docmodel.so", "printimport.so"}, 2,
               {IID_KOMSerializerManager, IID_KOMSerializer}, [](TemporaryInstall& install) {
                   std::filesystem::copy(std::string(KAVRA_STAGE_DIR) + "/system/printimport",
                                         install.Install() + "/system/printimport",
                                         std::filesystem::copy_options::recursive);
               });
    started = true;
    watchdog.join();
    EXPECT_FALSE(rescued) << "the start waited for the print server";
    ASSERT_NE(core.root, nullptr);
    KDKPtr<KOMSerializerManager> manager = RootService<KOMSerializerManager>(core.root, IID_KOMSerializerManager);
    ASSERT_TRUE(manager.IsValid());
    KDKPtr<KOMSerializer> pdf;
    EXPECT_TRUE(manager->GetSerializer(u"pdf", &pdf));
    // The set-up asks the server all the same, beside the start.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!server.connected && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(server.connected);
    server.Close();
    pdf.Release();
    manager.Release();
    core.Stop();
}

}  // namespace
