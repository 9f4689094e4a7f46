// The command manager: registered commands, command files and the system program's own
// commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "KCECommandManagerImpl.h"
#include "KCEFileTypeManagerImpl.h"
#include "KOSCommandHandlerImpl.h"
#include "SystemTestCore.h"
#include "kpl/text.h"

namespace {

namespace fs = std::filesystem;

// Records "<name>:<attribute X>" for every command it receives.
class RecordingCommand final : public KCECommandCallback {
public:
    bool OnCommand(const char16_t* name, KOSXMLElement* command) override
    {
        std::u16string entry = name;
        KDKPtr<KOSString> value;
        if (command != nullptr && command->GetAttribute(u"X", &value) && value.IsValid())
            entry += u":" + std::u16string(value->GetBuffer());
        seen.push_back(kpl::ToUtf8(entry));
        return false; // the manager does not use the answer
    }
    std::vector<std::string> seen;
};

class CommandManagerTest : public SystemTestCore {
protected:
    void SetUp() override
    {
        m_manager.Attach(new KCECommandManagerImpl(Root()));
        ASSERT_TRUE(m_manager->RegisterCommand(u"A", &m_a));
        ASSERT_TRUE(m_manager->RegisterCommand(u"B", &m_b));
    }
    // Writes a command file and runs it.
    bool Run(const std::string& xml)
    {
        const std::string path = Install().Root() + "/commands.kos";
        std::ofstream(path, std::ios::trunc) << xml;
        return m_manager->ExecuteCommandFile(kpl::FromUtf8(path).c_str());
    }

    KDKPtr<KCECommandManagerImpl> m_manager;
    RecordingCommand m_a, m_b;
};

TEST_F(CommandManagerTest, NamesAreRegisteredOnceAndExactly)
{
    RecordingCommand other;
    EXPECT_FALSE(m_manager->RegisterCommand(u"A", &other)) << "the first callback stays";
    EXPECT_TRUE(m_manager->ExecuteCommand(u"A", nullptr));
    EXPECT_FALSE(m_manager->ExecuteCommand(u"a", nullptr)) << "names compare exactly";
    EXPECT_EQ(m_a.seen, std::vector<std::string>{"A"});
    EXPECT_TRUE(other.seen.empty());
    EXPECT_TRUE(m_manager->UnregisterCommand(u"never registered"));
    EXPECT_TRUE(m_manager->UnregisterCommand(u"B"));
    EXPECT_FALSE(m_manager->ExecuteCommand(u"B", nullptr));

    KDKPtr<KOSList> names;
    ASSERT_TRUE(m_manager->GetCommands(&names));
    ASSERT_EQ(names->GetCount(), 1u);
    KOSInterface* first = nullptr;
    ASSERT_TRUE(names->GetHead(&first));
    EXPECT_TRUE(static_cast<KOSString*>(first)->IsEqual(u"A"));
}

TEST_F(CommandManagerTest, CommandFilesRunTheirCommandsInOrder)
{
    struct Case {
        const char* xml;
        bool result;
        std::vector<std::string> a, b;
    };
    const Case cases[] = {
        {"<COMMANDS><COMMAND NAME='A' X='1'/>text<!-- c --><OTHER NAME='A'/><COMMAND NAME='B'/>"
         "<COMMAND NAME='A' X='2'><COMMAND NAME='B'/></COMMAND></COMMANDS>",
         true, {"A:1", "A:2"}, {"B"}},
        // A command nobody registered is skipped, the later ones still run, and the file fails.
        {"<COMMANDS><COMMAND NAME='A'/><COMMAND NAME='NONE'/><COMMAND NAME='B'/></COMMANDS>", false, {"A"}, {"B"}},
        {"<COMMANDS><COMMAND NAME='NONE'/><COMMAND NAME='A'/></COMMANDS>", false, {"A"}, {}},
        {"<COMMANDS><COMMAND X='no name'/></COMMANDS>", false, {}, {}},
        {"<COMMANDS/>", true, {}, {}},
        {"<OTHER><COMMAND NAME='A'/></OTHER>", false, {}, {}},
        {"<COMMANDS><COMMAND NAME='A'/>", false, {}, {}},
        {"", false, {}, {}},
    };
    for (const Case& c : cases) {
        m_a.seen.clear();
        m_b.seen.clear();
        EXPECT_EQ(Run(c.xml), c.result) << c.xml;
        EXPECT_EQ(m_a.seen, c.a) << c.xml;
        EXPECT_EQ(m_b.seen, c.b) << c.xml;
    }
    EXPECT_FALSE(m_manager->ExecuteCommandFile(u"/no/such/file.kos"));
}

TEST_F(CommandManagerTest, CommandFilesBeyondTheirBoundsRunNothing)
{
    auto nested = [](uint32_t levels) {
        std::string inner;
        for (uint32_t i = 0; i < levels; ++i) inner = "<x>" + inner + "</x>";
        return "<COMMANDS><COMMAND NAME='A'/>" + inner + "</COMMANDS>";
    };
    auto elements = [](uint32_t count) {
        std::string xml = "<COMMANDS><COMMAND NAME='A'/>";
        for (uint32_t i = 2; i < count; ++i) xml += "<x/>";
        return xml + "</COMMANDS>";
    };
    const std::string head = "<COMMANDS><COMMAND NAME='A'/><!--";
    const std::string tail = "--></COMMANDS>";
    const struct {
        const char* name;
        std::string xml;
        bool runs;
    } cases[] = {
        {"size at the bound",
         head + std::string(KCECommandManagerImpl::kMaxFileBytes - head.size() - tail.size(), 'x') + tail, true},
        {"size beyond",
         head + std::string(KCECommandManagerImpl::kMaxFileBytes - head.size() - tail.size() + 1, 'x') + tail, false},
        // COMMANDS is level 1.
        {"depth at the bound", nested(KCECommandManagerImpl::kMaxDepth - 1), true},
        {"depth beyond", nested(KCECommandManagerImpl::kMaxDepth), false},
        {"depth far beyond", nested(5000), false},
        {"elements at the bound", elements(KCECommandManagerImpl::kMaxElements), true},
        {"elements beyond", elements(KCECommandManagerImpl::kMaxElements + 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_a.seen.clear();
        EXPECT_EQ(Run(c.xml), c.runs);
        EXPECT_EQ(m_a.seen, c.runs ? std::vector<std::string>{"A"} : std::vector<std::string>{});
    }
}

// A callback may use the manager again while its file runs.
class NestedCommand final : public KCECommandCallback {
public:
    explicit NestedCommand(KCECommandManager* manager) : m_manager(manager) {}
    bool OnCommand(const char16_t*, KOSXMLElement*) override
    {
        m_manager->UnregisterCommand(u"A");
        return m_manager->ExecuteCommand(u"B", nullptr);
    }

private:
    KCECommandManager* m_manager;
};

TEST_F(CommandManagerTest, CommandsMayUseTheManagerWhileAFileRuns)
{
    NestedCommand nested(m_manager.Get());
    ASSERT_TRUE(m_manager->RegisterCommand(u"N", &nested));
    EXPECT_FALSE(Run("<COMMANDS><COMMAND NAME='N'/><COMMAND NAME='A'/></COMMANDS>"));
    EXPECT_TRUE(m_a.seen.empty());
    EXPECT_EQ(m_b.seen, std::vector<std::string>{"B"});
}

TEST_F(CommandManagerTest, CommandFilesOpenThroughTheFileTypeOfKos)
{
    KDKPtr<KCEFileTypeManagerImpl> fileTypes;
    fileTypes.Attach(new KCEFileTypeManagerImpl(Root(), u"/bin/true"));
    ASSERT_TRUE(Root()->RegisterService(&IID_KCEFileTypeManager, fileTypes.Get()));
    KDKPtr<KCECommandManagerImpl> manager;
    manager.Attach(new KCECommandManagerImpl(Root()));
    Root()->UnregisterService(&IID_KCEFileTypeManager);
    RecordingCommand a;
    ASSERT_TRUE(manager->RegisterCommand(u"A", &a));
    const std::string path = Install().Root() + "/Open.KOS";
    std::ofstream(path) << "<COMMANDS><COMMAND NAME='A'/></COMMANDS>";
    EXPECT_TRUE(fileTypes->OpenFile(kpl::FromUtf8(path).c_str()));
    EXPECT_EQ(a.seen, std::vector<std::string>{"A"});
}

TEST_F(CommandManagerTest, TheHandlerRegistersItsCommandsForItsLifetime)
{
    {
        KDKPtr<KOSCommandHandlerImpl> handler;
        handler.Attach(new KOSCommandHandlerImpl(m_manager.Get(), Root()));
        KDKPtr<KOSList> names;
        ASSERT_TRUE(m_manager->GetCommands(&names));
        EXPECT_EQ(names->GetCount(), 5u);
        // Without a settings window or a registered application nothing happens.
        EXPECT_TRUE(Run("<COMMANDS><COMMAND NAME='KOS_SHOW_SETTINGS'/><COMMAND NAME='KOS_APPLICATION'/>"
                        "<COMMAND NAME='KOS_APPLICATION' SYSNAME='nobody'/></COMMANDS>"));
    }
    KDKPtr<KOSList> names;
    ASSERT_TRUE(m_manager->GetCommands(&names));
    EXPECT_EQ(names->GetCount(), 2u);
}

} // namespace
