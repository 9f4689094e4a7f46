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

// Facts a teacher checks in front of the class: what a children's reference says, and an entity
// left out of a topic whose categories do not fit it (an insect's hard outer layer is neither bare
// skin nor fur or a shell; a duck lives on water and flies).
TEST(StarterCards, TheFactsAreWhatAChildrensReferenceSays)
{
    const std::string facts = Entry(KAVRA_STARTER_PACK, "facts.xml");
    ASSERT_FALSE(facts.empty());
    const auto values = [&](const std::string& entity, const std::string& attribute) {
        std::set<std::string> found;
        const std::regex fact("<FACT ENTITY=\"" + entity + "\" ATTR=\"" + attribute + "\" VALUE=\"([^\"]*)\"");
        for (auto it = std::sregex_iterator(facts.begin(), facts.end(), fact); it != std::sregex_iterator(); ++it)
            found.insert((*it)[1]);
        return found;
    };
    struct Case {
        const char *entity, *attribute;
        std::set<std::string> expected;
    };
    const Case cases[] = {
        {"ANT", "LEGS", {"LEGS_6"}},        {"BEE", "LEGS", {"LEGS_6"}},          {"SPIDER", "LEGS", {"LEGS_8"}},
        {"CRAB", "LEGS", {"LEGS_10"}},      {"MONKEY", "LEGS", {"LEGS_4"}},       {"HEN", "LEGS", {"LEGS_2"}},
        {"OCTOPUS", "LEGS", {}},            {"KANGAROO", "LEGS", {}},             {"SEAL", "LEGS", {}},
        {"BUTTERFLY", "COVERING", {}},      {"SPIDER", "COVERING", {}},           {"BEE", "COVERING", {}},
        {"ANT", "COVERING", {}},            {"LADYBIRD", "COVERING", {}},         {"SHARK", "COVERING", {}},
        {"PIG", "COVERING", {}},            {"DOG", "COVERING", {"FUR"}},         {"FROG", "COVERING", {"SKIN"}},
        {"SNAIL", "COVERING", {"SHELL"}},   {"EAGLE", "COVERING", {"FEATHERS"}},  {"DUCK", "HABITAT", {}},
        {"FROG", "HABITAT", {}},            {"CROCODILE", "HABITAT", {}},         {"WHALE", "HABITAT", {"WATER"}},
        {"BEE", "HABITAT", {"AIR"}},        {"DOG", "DIET", {}},                  {"COW", "DIET", {"HERBIVORE"}},
        {"MUSHROOM", "isa", {}},            {"DAISY", "isa", {"PLANT"}},          {"TOMATO", "FOOD_GROUP", {}},
        {"POTATO", "FOOD_GROUP", {}},       {"BUTTER", "FOOD_GROUP", {}},         {"CARROT", "FOOD_GROUP", {"VEGETABLE"}},
        {"TABLE", "MATERIAL", {}},          {"SPOON", "MATERIAL", {}},            {"COIN", "MATERIAL", {"METAL"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(values(c.entity, c.attribute), c.expected) << c.entity << " " << c.attribute;
}

// The wizard's library and pool show the thumbnails at their own size: a lettered name is at least
// 10 pixels high in every line, however long the name (the 5 x 7 font once fell back to its own
// size for names of six letters or more).
TEST(StarterCards, ThumbnailNamesAreLetteredLargeEnoughToRead)
{
    const std::string heights = RunCommand("python3 '" + std::string(KAVRA_LESSONBUILDER_TESTS) +
                                           "/data/lettering_heights.py' '" + std::string(KAVRA_STARTER_PACK) + "'");
    size_t lettered = 0;
    const std::regex line(R"(([A-Z_0-9]+) (\d+)\n)");
    for (auto it = std::sregex_iterator(heights.begin(), heights.end(), line); it != std::sregex_iterator(); ++it) {
        ++lettered;
        EXPECT_GE(std::stoi((*it)[2]), 10) << (*it)[1] << "'s name is lettered too small to read";
    }
    EXPECT_GE(lettered, 100u) << heights;
}

} // namespace
