// The help service: which topics it opens, and that the desktop's opener gets the topic's
// absolute path as its one argument. A stand-in opener first on PATH records what it was given.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "KDKHelpServiceImpl.h"
#include "kdk/KDKPtr.h"

namespace fs = std::filesystem;

namespace {

class HelpService : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string root = ::testing::TempDir() + "helpview.XXXXXX";
        ASSERT_NE(mkdtemp(root.data()), nullptr);
        m_root = root;
        fs::create_directories(m_root / "help/Customizing");
        fs::create_directories(m_root / "bin");
        std::ofstream(m_root / "help/Customizing/Notebook Settings.htm") << "<html></html>";
        std::ofstream(m_root / "secret.htm") << "outside";
        std::ofstream(m_root / "bin/xdg-open") << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << (m_root / "opened.tmp").string()
                                               << "'\nmv '" << (m_root / "opened.tmp").string() << "' '"
                                               << (m_root / "opened").string() << "'\n";
        fs::permissions(m_root / "bin/xdg-open", fs::perms(0755));
        const char* path = std::getenv("PATH");
        m_oldPath = path != nullptr ? path : "";
        SetPath((m_root / "bin").string() + ":" + m_oldPath);
        m_service.Attach(new KDKHelpServiceImpl((m_root / "help").string()));
    }
    void TearDown() override
    {
        SetPath(m_oldPath);
        fs::remove_all(m_root);
    }
    static void SetPath(const std::string& path) { setenv("PATH", path.c_str(), 1); }

    // What the opener recorded, once it has written it; empty after the deadline.
    std::string Opened()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(m_root / "opened")) {
            if (std::chrono::steady_clock::now() > end) return {};
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::stringstream text;
        text << std::ifstream(m_root / "opened").rdbuf();
        return text.str();
    }

    fs::path m_root;
    std::string m_oldPath;
    KDKPtr<KDKHelpServiceImpl> m_service;
};

TEST_F(HelpService, AnInstalledTopicGoesToTheOpenerAsOneAbsolutePath)
{
    ASSERT_TRUE(m_service->ShowTopic(u"Customizing/Notebook Settings.htm"));
    EXPECT_EQ(Opened(), (m_root / "help/Customizing/Notebook Settings.htm").string() + "|");
}

TEST_F(HelpService, TopicsOutsideTheHelpFolderOrMissingOpenNothing)
{
    const char16_t* refused[] = {
        u"",                                  // no topic
        u"Customizing/Missing.htm",           // not installed
        u"Customizing",                       // a folder
        u"../secret.htm",                     // climbs out of the help folder
        u"Customizing/../../secret.htm",
        u"/etc/passwd",                       // absolute
    };
    for (const char16_t* topic : refused) {
        SCOPED_TRACE(std::string(topic, topic + std::char_traits<char16_t>::length(topic)));
        EXPECT_TRUE(m_service->TopicPath(topic).empty());
        EXPECT_FALSE(m_service->ShowTopic(topic));
    }
    EXPECT_FALSE(m_service->ShowTopic(nullptr));
    EXPECT_FALSE(fs::exists(m_root / "opened.tmp"));
    EXPECT_FALSE(fs::exists(m_root / "opened"));
}

TEST_F(HelpService, WithoutAnOpenerOnThePathTheAnswerIsFalse)
{
    SetPath((m_root / "help").string() + ":relative/bin");
    EXPECT_FALSE(m_service->ShowTopic(u"Customizing/Notebook Settings.htm"));
}

TEST_F(HelpService, AnswersItsOwnIdAndTheBaseId)
{
    for (const GUID* id : {&IID_KDKHelpService, &IID_KOSInterface}) {
        KDKPtr<KOSInterface> answer;
        ASSERT_TRUE(m_service->QueryInterface(id, reinterpret_cast<void**>(&answer)));
        EXPECT_EQ(answer.Get(), static_cast<KOSInterface*>(m_service.Get()));
    }
    void* other = reinterpret_cast<void*>(1);
    const GUID unknown{};
    EXPECT_FALSE(m_service->QueryInterface(&unknown, &other));
    EXPECT_EQ(other, nullptr);
}

} // namespace
