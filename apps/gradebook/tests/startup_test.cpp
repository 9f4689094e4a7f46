// The program's callback: the command lines it is handed, and the main window without a vote
// model.
#include "GradebookWindowTest.h"
#include "KDKApplicationCallbackImpl.h"

namespace {

class RecordingMainWindow final : public KSAGradebookMainWindow {
public:
    explicit RecordingMainWindow(std::vector<std::string>* log) : m_log(log) {}
    bool ImportArchive(const char16_t* path) override
    {
        m_log->push_back("import " + Narrow(path));
        return false;
    }
    void Close() override { m_log->push_back("close"); }

private:
    std::vector<std::string>* m_log;
};

struct CommandLine {
    std::vector<std::u16string> files, commands;
    std::vector<char16_t*> filePointers, commandPointers;
    KOS_COMMAND_LINE record{};

    CommandLine(std::vector<std::u16string> f, std::vector<std::u16string> c) : files(std::move(f)), commands(std::move(c))
    {
        for (auto& text : files) filePointers.push_back(text.data());
        for (auto& text : commands) commandPointers.push_back(text.data());
        record = {static_cast<uint32_t>(files.size()), filePointers.data(), static_cast<uint32_t>(commands.size()),
                  commandPointers.data()};
    }
};

using StartupTest = GradebookMainTest;
using CallbackTest = GradebookModelTest;

} // namespace

TEST_F(CallbackTest, CommandLinesReachTheMainWindow)
{
    std::vector<std::string> log;
    KDKApplicationCallbackImpl callback([&log] { return std::make_unique<RecordingMainWindow>(&log); });
    CommandLine start({u"/tmp/a.kva", u"/tmp/notes.txt"}, {});
    ASSERT_TRUE(callback.OnAppStart(&start.record));
    EXPECT_EQ(log, (std::vector<std::string>{"import /tmp/a.kva", "import /tmp/notes.txt"}));
    log.clear();
    EXPECT_TRUE(callback.OnAppCommand(nullptr));
    const struct {
        std::vector<std::u16string> files, commands;
        std::vector<std::string> expected;
    } cases[] = {
        {{}, {u"close"}, {}},
        {{}, {u"CLOSE"}, {"close"}},
        {{}, {u"TOGGLE", u"CLOSE "}, {}},
        {{u"/tmp/b.kva", u"/tmp/c.kva"}, {u"CLOSE"}, {"import /tmp/b.kva", "import /tmp/c.kva", "close"}},
    };
    for (const auto& c : cases) {
        log.clear();
        CommandLine line(c.files, c.commands);
        EXPECT_TRUE(callback.OnAppCommand(&line.record));
        EXPECT_EQ(log, c.expected);
    }
    EXPECT_TRUE(callback.OnAppStop());
    EXPECT_EQ(callback.MainWindow(), nullptr);
}

TEST_F(StartupTest, WithoutTheVoteModelTheWindowOpensEmpty)
{
    KDKPtr<KVMClass> math = NewClass(u"Math");
    KDKPtr<KVMManager> model = KSAVoteManager;
    KSAVoteManager.Release();
    Open();
    KSAVoteManager = model;
    EXPECT_EQ(window->GetView(), 1);
    EXPECT_EQ(Grid()->GetRowCount(), 1u) << "the header row alone";
    EXPECT_FALSE(window->ClassDropDown()->IsEnabled());
    // Unattached: a class made now does not show.
    KDKPtr<KVMClass> art = NewClass(u"Art");
    Settle();
    EXPECT_EQ(Grid()->GetRowCount(), 1u);
    EXPECT_TRUE(window->IsCommandEnabled(KSA_COMMAND_ADD_CLASS));
}
