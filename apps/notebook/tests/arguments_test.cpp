#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KOSCommandLine.h"
#include "KSANotebookArguments.h"
#include "kdk/KDKApplication.h"
#include "kpl/process.h"
#include "kpl/text.h"

namespace {

struct StartCase {
    std::vector<std::u16string> commands;
    uint32_t flags;
    KOM_DEVICE_KEY device;
};

KSA_START_ARGUMENTS ReadCommands(std::vector<std::u16string> commands)
{
    std::vector<char16_t*> pointers;
    for (std::u16string& command : commands) pointers.push_back(command.data());
    KOS_COMMAND_LINE line{0, nullptr, static_cast<uint32_t>(pointers.size()), pointers.data()};
    return KSAReadStartArguments(&line);
}

} // namespace

TEST(NotebookArguments, StartCommandsGiveFlagsAndDevice)
{
    constexpr KOM_DEVICE_KEY none{-1, -1, -1};
    const StartCase cases[] = {
        {{u"CONNECT=0X00000001-0X00000002-0X00000003"}, KSA_START_CONNECT, {1, 2, 3}},
        {{u"CONNECT=0XFFFFFFFF-0x00000002-0X00000003"}, 0, none},
        {{u"CONNECT=0XFFFFFFFF-0X0000000a-0X00000003"}, KSA_START_CONNECT, {-1, 10, 3}},
        // Only a whole "CONNECT=" id counts.
        {{u"CONNECT"}, 0, none},
        {{u"CONNECT="}, 0, none},
        {{u"CONNECT=0X1"}, 0, none},
        {{u"DISCONNECT"}, 0, none},
        {{u"DISCONNECT=0X00000001-0X00000002-0X00000003"}, 0, none},
        {{u"CONNECT=0X00000001-0X00000002-0X00000003X"}, 0, none},
        {{u"CONNECT=0X00000001-0X00000002-0X0000000G"}, 0, none},
        {{u"connect=0X00000001-0X00000002-0X00000003"}, 0, none},
        // The last valid id wins; a malformed one later does not undo it.
        {{u"CONNECT=0X00000001-0X00000002-0X00000003", u"CONNECT=0X00000004-0X00000005-0X00000006", u"CONNECT=0X7"},
         KSA_START_CONNECT,
         {4, 5, 6}},
        {{u"CLEAR_FILENAME"}, KSA_START_CLEAR_FILENAME, none},
        {{u"CLEAR_FILENAME_NOW"}, 0, none},
        {{u"clear_filename"}, 0, none},
        {{u"CLEAR_FILENAME", u"CONNECT=0X00000001-0X00000002-0X00000003"}, KSA_START_CONNECT | KSA_START_CLEAR_FILENAME,
         {1, 2, 3}},
    };
    for (const StartCase& c : cases) {
        const KSA_START_ARGUMENTS read = ReadCommands(c.commands);
        const std::string label(c.commands.front().begin(), c.commands.front().end());
        EXPECT_EQ(read.startFlags, c.flags) << label;
        EXPECT_EQ(read.device.productId, c.device.productId) << label;
        EXPECT_EQ(read.device.deviceId, c.device.deviceId) << label;
        EXPECT_EQ(read.device.netId, c.device.netId) << label;
    }
    EXPECT_EQ(KSAReadStartArguments(nullptr).startFlags, 0u);
}

// A path handed to another notebook arrives as it was: quoted by the notebook, split into the new
// program's arguments by the launcher, rebuilt into a command line by the application shell and
// split by the core.
TEST(NotebookArguments, QuotedPathSplitsBackExactly)
{
    const std::u16string paths[] = {u"/tmp/lesson.ink",      u"/tmp/my lesson.ink", u"/tmp/say \"hi\".ink",
                                    u"/tmp/a\\\"b.ink",      u"/tmp/ends\\",        u"/tmp/\"",
                                    u"/tmp/two\\\\\" q.ink", u"/tmp/\"x\" \\\\y\\", u""};
    for (const std::u16string& path : paths) {
        const std::string label = kpl::ToUtf8(path);
        const std::vector<std::u16string> split = kpl::SplitCommandLine(KDKQuoteArgument(path));
        ASSERT_EQ(split.size(), 1u) << label;
        EXPECT_EQ(split[0], path) << label;
        if (path.empty()) continue; // an empty name reaches the program, which drops it: it names nothing
        std::vector<std::string> argv = {"notebook", kpl::ToUtf8(split[0])};
        std::vector<char*> pointers;
        for (std::string& argument : argv) pointers.push_back(argument.data());
        const std::u16string line = KDKMakeCommandLine(static_cast<int>(pointers.size()), pointers.data());
        KOS_COMMAND_LINE* parsed = KOSParseCommandLine(line.c_str());
        ASSERT_NE(parsed, nullptr) << label;
        EXPECT_EQ(parsed->argumentCount, 1u) << label;
        if (parsed->argumentCount == 1) {
            EXPECT_EQ(std::u16string(parsed->arguments[0]), path) << label;
        }
        KOSFreeCommandLine(parsed);
    }
    EXPECT_EQ(KDKQuoteArgument(u"/tmp/x.ink"), u"\"/tmp/x.ink\"");
}
