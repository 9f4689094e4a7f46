// The byte layouts of the shared editor state: built values read back, sizes as the desktop's
// other processes expect them, and received bytes that do not fit their layout refused.
#include <gtest/gtest.h>

#include <cstring>

#include "KOMMessageRecords.h"

namespace {

KOMBytes Words(std::initializer_list<uint32_t> words)
{
    KOMBytes out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return out;
}

uint32_t WordAt(const KOMBytes& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

const KOMDocumentKey kA{100, 1};
const KOMDocumentKey kB{200, 7};

} // namespace

TEST(MessageRecords, DocumentOrderLayoutAndReadBack)
{
    struct Case {
        const char* name;
        std::vector<KOMOrderEntry> order;
        size_t size;
    };
    const Case cases[] = {
        {"A declining two, B none", {{kA, {0xA000, 0x9003}}, {kB, {}}}, 4 + 20 + 16},
        {"empty", {}, 20},
        {"one without declined", {{kB, {}}}, 4 + 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KOMBytes bytes = KOMBuildOrder(c.order);
        EXPECT_EQ(bytes.size(), c.size);
        std::vector<KOMOrderEntry> back{{{9, 9}, {1}}};
        ASSERT_TRUE(KOMReadOrder(bytes.data(), static_cast<uint32_t>(bytes.size()), &back));
        EXPECT_EQ(back, c.order);
    }
    // Field by field: A's entry holds k = 2 and both ids, B's starts right after them.
    const KOMBytes bytes = KOMBuildOrder(cases[0].order);
    EXPECT_EQ(WordAt(bytes, 0), 2u);
    EXPECT_EQ(WordAt(bytes, 4), 100u);
    EXPECT_EQ(WordAt(bytes, 12), 2u);
    EXPECT_EQ(WordAt(bytes, 16), 0xA000u);
    EXPECT_EQ(WordAt(bytes, 20), 0x9003u);
    EXPECT_EQ(WordAt(bytes, 24), 200u);
    EXPECT_EQ(WordAt(bytes, 32), 0u);
}

TEST(MessageRecords, OwnersToolsSelectionAndGridSizes)
{
    const KOMBytes none = KOMBuildOwners({});
    EXPECT_EQ(none.size(), 24u);
    std::vector<KOMOwnerEntry> owners{{{1, 2, 3}, kA}};
    ASSERT_TRUE(KOMReadOwners(none.data(), 24, &owners));
    EXPECT_TRUE(owners.empty());
    const std::vector<KOMOwnerEntry> two{{{1, 2, 3}, kA}, {{4, 5, 6}, kB}};
    const KOMBytes both = KOMBuildOwners(two);
    EXPECT_EQ(both.size(), 44u);
    ASSERT_TRUE(KOMReadOwners(both.data(), 44, &owners));
    EXPECT_EQ(owners, two);

    // Value 5: 17 records of 28 bytes; the eraser's carries only its width.
    std::vector<KOMToolRecord> tools;
    for (uint32_t tool : KOM_SHARED_TOOLS) {
        KOMToolRecord r{tool, {KOMToolProperties(tool), 2.5f, 0xFF112233, 4, 5, 0xFF445566, 77}};
        tools.push_back(r);
    }
    const KOMBytes value5 = KOMBuildTools(tools);
    ASSERT_EQ(value5.size(), 480u);
    EXPECT_EQ(WordAt(value5, 0), 17u);
    const size_t eraser = 4 + 28 * 16;
    EXPECT_EQ(WordAt(value5, eraser), KOM_TOOL_ERASER);
    float width;
    std::memcpy(&width, &value5[eraser + 4], 4);
    EXPECT_EQ(width, 2.5f);
    for (size_t at = eraser + 8; at < eraser + 28; ++at) EXPECT_EQ(value5[at], 0) << "byte " << at - eraser;
    const size_t fill = 4 + 28 * 14;
    EXPECT_EQ(WordAt(value5, fill), KOM_TOOL_FILL);
    EXPECT_EQ(WordAt(value5, fill + 4), 0u);  // no width
    EXPECT_EQ(WordAt(value5, fill + 20), 0xFF445566u);
    std::vector<KOMToolRecord> back;
    ASSERT_TRUE(KOMReadTools(value5.data(), 480, &back));
    ASSERT_EQ(back.size(), 17u);
    EXPECT_EQ(back[0].tool, KOM_TOOL_PEN);
    EXPECT_EQ(back[0].values.lineColor, 0xFF112233u);
    EXPECT_EQ(back[0].values.transparency, 77);

    KOMSelectionValue selection{0x3F, {0x12, 1.5f, 0xFF0000FF, 1, 2, 0xFF00FF00, 9}};
    const KOMBytes value7 = KOMBuildSelection(selection);
    ASSERT_EQ(value7.size(), 32u);
    KOMSelectionValue read;
    ASSERT_TRUE(KOMReadSelection(value7.data(), 32, &read));
    EXPECT_EQ(read.supported, 0x3Fu);
    EXPECT_EQ(read.values.mask, 0x12u);
    EXPECT_EQ(read.values.lineColor, 0xFF0000FFu);
    EXPECT_EQ(read.values.fillColor, 0xFF00FF00u);

    const KOMBytes grid = KOMBuildGrid({true, false, true, 12});
    ASSERT_EQ(grid, (KOMBytes{1, 0, 1, 0, 12, 0, 0, 0}));
    KOMGridValue g;
    ASSERT_TRUE(KOMReadGrid(grid.data(), 8, &g));
    EXPECT_EQ(g, (KOMGridValue{true, false, true, 12}));
}

TEST(MessageRecords, CommandAndSelectionNotices)
{
    const KOMBytes plain = KOMBuildCommandNotice(0x2000, nullptr);
    ASSERT_EQ(plain.size(), 12u);
    EXPECT_EQ(plain, (KOMBytes{0, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0}));
    uint32_t command = 0;
    std::u16string parameter = u"x";
    ASSERT_TRUE(KOMReadCommandNotice(plain.data(), 12, &command, &parameter));
    EXPECT_EQ(command, 0x2000u);
    EXPECT_EQ(parameter, u"");
    for (const std::u16string text : {u"a", u"/home/t/week1.ink"}) {
        const KOMBytes notice = KOMBuildCommandNotice(7, text.c_str());
        EXPECT_EQ(notice.size(), 16 + 2 * text.size());
        ASSERT_TRUE(KOMReadCommandNotice(notice.data(), static_cast<uint32_t>(notice.size()), &command, &parameter));
        EXPECT_EQ(parameter, text);
    }

    const KOMBytes selection = KOMBuildSelectionNotice({KOM_PROPERTY_LINE_COLOR, 9.0f, 0xFFABCDEF, 3, 3, 3, 3});
    ASSERT_EQ(selection.size(), 32u);
    EXPECT_EQ(WordAt(selection, 0), 1u);
    EXPECT_EQ(WordAt(selection, 4), 2u);
    EXPECT_EQ(WordAt(selection, 8), 0u); // outside the mask: not written
    EXPECT_EQ(WordAt(selection, 12), 0xFFABCDEFu);
    KOMPenValues values;
    ASSERT_TRUE(KOMReadSelectionNotice(selection.data(), 32, &values));
    EXPECT_EQ(values.mask, KOM_PROPERTY_LINE_COLOR);
    EXPECT_EQ(values.lineColor, 0xFFABCDEFu);
}

// What another process may send that does not fit its layout: every reader refuses it and
// leaves its output as it was.
TEST(MessageRecords, ReceivedBytesThatDoNotFitAreRefused)
{
    KOMBytes orderTooMany = Words({3, 100, 1, 0, 0}); // three entries announced, one present
    KOMBytes orderLongK = Words({1, 100, 1, 5, 0xA000}); // k = 5 with one slot
    KOMBytes orderHugeK = Words({1, 100, 1, 0xFFFFFFFF, 0});
    KOMBytes orderHugeN = Words({0x40000000, 0, 0, 0, 0});
    std::vector<KOMOrderEntry> order{{kA, {1}}};
    for (const KOMBytes* bad : {&orderTooMany, &orderLongK, &orderHugeK, &orderHugeN}) {
        EXPECT_FALSE(KOMReadOrder(bad->data(), static_cast<uint32_t>(bad->size()), &order));
        EXPECT_EQ(order, (std::vector<KOMOrderEntry>{{kA, {1}}}));
    }
    EXPECT_FALSE(KOMReadOrder(nullptr, 0, &order));

    std::vector<KOMOwnerEntry> owners{{{1, 1, 1}, kA}};
    const KOMBytes ownersShort = Words({2, 1, 2, 3, 4, 5}); // two announced, one present
    EXPECT_FALSE(KOMReadOwners(ownersShort.data(), static_cast<uint32_t>(ownersShort.size()), &owners));
    const KOMBytes ownersHuge = Words({0xFFFFFFFF});
    EXPECT_FALSE(KOMReadOwners(ownersHuge.data(), 4, &owners));
    EXPECT_EQ(owners.size(), 1u);

    std::vector<KOMToolRecord> tools;
    const KOMBytes toolsShort = Words({17, KOM_TOOL_PEN, 0, 0, 0, 0, 0, 0});
    EXPECT_FALSE(KOMReadTools(toolsShort.data(), static_cast<uint32_t>(toolsShort.size()), &tools));

    uint32_t word = 42;
    const uint8_t three[3] = {3, 0, 0};
    EXPECT_FALSE(KOMReadU32(three, 3, &word));
    EXPECT_EQ(word, 42u);
    KOMGridValue grid{false, false, false, 9};
    EXPECT_FALSE(KOMReadGrid(three, 3, &grid));
    EXPECT_EQ(grid.spacing, 9u);
    KOMSelectionValue selection;
    const KOMBytes selectionShort = Words({0x3F, 0x3F, 0});
    EXPECT_FALSE(KOMReadSelection(selectionShort.data(), static_cast<uint32_t>(selectionShort.size()), &selection));

    // A command text without its NUL; a notice too short for its kind.
    KOMBytes unterminated = Words({0, 0x2000});
    unterminated.insert(unterminated.end(), {'a', 0, 'b', 0});
    uint32_t command = 5;
    std::u16string parameter = u"kept";
    EXPECT_FALSE(KOMReadCommandNotice(unterminated.data(), static_cast<uint32_t>(unterminated.size()), &command,
                                      &parameter));
    EXPECT_FALSE(KOMReadCommandNotice(unterminated.data(), 8, &command, &parameter));
    EXPECT_EQ(command, 5u);
    EXPECT_EQ(parameter, u"kept");
    KOMPenValues values;
    const KOMBytes selectionNotice = Words({1, 2, 0, 0});
    EXPECT_FALSE(KOMReadSelectionNotice(selectionNotice.data(), 16, &values));
}
