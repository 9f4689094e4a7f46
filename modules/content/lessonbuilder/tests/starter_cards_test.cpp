// The shipped starter pack's pictures: the pieces of an activity page are these cards, so each one
// must say what it is: its entity's name (a number's numeral) written on it, and a shape's outline
// drawn on a shape's card.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>

#include "ShellCommand.h"

namespace {

// The entry `entry` of the zip archive `archive` ('[' and ']' taken literally).
std::string Entry(const std::string& archive, const std::string& entry)
{
    std::string pattern;
    for (char c : entry) pattern += (c == '[' || c == ']') ? std::string("\\") + c : std::string(1, c);
    return RunCommand("unzip -p '" + archive + "' '" + pattern + "' 2>/dev/null");
}

// UTF-16LE text after its byte order mark, as ASCII (other characters as '?').
std::string Narrow(const std::string& bytes)
{
    std::string out;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        out += bytes[i + 1] == 0 && static_cast<unsigned char>(bytes[i]) < 0x80 ? bytes[i] : '?';
    return out;
}

TEST(StarterCards, EachCardSaysWhatItIs)
{
    const std::string pack = KAVRA_STARTER_PACK;
    const std::string assets = Entry(pack, "assets.xml"), strings = Entry(pack, "strings[en_us].xml"),
                      facts = Entry(pack, "facts.xml");
    ASSERT_FALSE(assets.empty());
    std::map<std::string, std::string> names;
    const std::regex string(R"re(<STRING NAME="([^"]*)" VALUE="([^"]*)")re");
    for (auto it = std::sregex_iterator(strings.begin(), strings.end(), string); it != std::sregex_iterator(); ++it)
        names[(*it)[1]] = (*it)[2];
    const std::regex asset(R"re(<ASSET ID="[^"]*" NAME="([^"]*)">.*?<DATA_FILE>([^<]*)</DATA_FILE>)re");
    const std::string shapeFact = R"(ATTR="isa" VALUE="SHAPE")";
    size_t cards = 0;
    std::set<std::string> shapes;
    for (auto it = std::sregex_iterator(assets.begin(), assets.end(), asset); it != std::sregex_iterator(); ++it) {
        const std::string key = (*it)[1], file = (*it)[2];
        SCOPED_TRACE(key);
        ASSERT_EQ(names.count(key), 1u) << "no name";
        const std::string card = testing::TempDir() + "starter-card.ink";
        ASSERT_EQ(RunCommandStatus("unzip -p '" + pack + "' '" + file + "' > '" + card + "'"), 0);
        const std::string objects = Entry(card, "objects.xml");
        EXPECT_NE(objects.find("<TEXT "), std::string::npos);
        EXPECT_NE(Narrow(Entry(card, "texts/text1.rtf")).find(" " + names[key] + "\\par}"), std::string::npos)
            << "the card does not read \"" << names[key] << "\"";
        if (facts.find("ENTITY=\"" + key + "\" " + shapeFact) != std::string::npos) {
            shapes.insert(key);
            EXPECT_TRUE(objects.find("<POLYGON ") != std::string::npos || objects.find("<ELLIPSE ") != std::string::npos)
                << "a shape's card without its outline";
        }
        ++cards;
    }
    EXPECT_GE(cards, 150u);
    EXPECT_GE(shapes.size(), 10u) << "the shapes were not recognised";
}

} // namespace
