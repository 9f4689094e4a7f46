// The editor commands other programs send by name: KOM_SEND_COMMAND and KOM_CHANGE_TOOL.
#include "MessageManagerTest.h"

#include "KOMCommandTable.h"
#include "kom/KOMEditorEvents.h"

namespace {

class CommandsTest : public MessageManagerTest {
protected:
    void SetUp() override
    {
        MessageManagerTest::SetUp();
        ASSERT_NE(Make(1), nullptr);
        table.Fill();
    }
    KDKPtr<KOSXMLElement> Command(std::initializer_list<std::pair<const char16_t*, const char16_t*>> attributes)
    {
        KDKPtr<KOSXMLElement> element;
        EXPECT_TRUE(KDKXMLFactory->CreateElement(u"COMMAND", &element));
        for (const auto& [name, value] : attributes) element->SetAttribute(name, value);
        return element;
    }
    // The command ids sent since the last call.
    std::vector<uint32_t> Sent()
    {
        std::vector<uint32_t> ids;
        for (KDKPtr<KOSEvent> e = Object()->NextCast(); e.IsValid(); e = Object()->NextCast())
            if (e->GetType() == 0) ids.push_back(reinterpret_cast<const KOM_COMMAND_EVENT*>(e->GetData())->command);
        return ids;
    }
    KOMCommandTable table;
};

} // namespace

TEST_F(CommandsTest, SendCommandTakesExactNamesOnly)
{
    EXPECT_EQ(table.Count(), 55u);
    struct Case {
        const char16_t* id;
        std::vector<uint32_t> sent;
    };
    const Case cases[] = {
        {u"PAGE_NEW", {0x2000}}, {u"8192", {}},  {u"page_new", {}}, {u"", {}},
        {u"SCREEN_CAPTURE", {0xA000}}, {u"FIXED_ASPECT_RATIO", {0xE002}}, {u"OPEN", {0x0}},
    };
    for (const Case& c : cases) {
        KOMRunSendCommand(table, Tools(), Command({{u"ID", c.id}}).Get());
        EXPECT_EQ(Sent(), c.sent) << std::string(c.id, c.id + std::char_traits<char16_t>::length(c.id));
    }
    KOMRunSendCommand(table, Tools(), Command({}).Get());
    KOMRunSendCommand(table, nullptr, Command({{u"ID", u"PAGE_NEW"}}).Get());
    EXPECT_TRUE(Sent().empty());
}

TEST_F(CommandsTest, ChangeToolParsesAndRoutesItsValues)
{
    float width = 0;
    uint32_t color = 0;
    uint8_t transparency = 0;
    Tools()->SetCurrentTool(KOM_TOOL_HIGHLIGHTER);
    ASSERT_TRUE(Tools()->GetToolLineColor(KOM_TOOL_PEN, &color));
    const uint32_t penColor = color;

    // A tool name: its properties change and it becomes current; the rest stay.
    KOMRunChangeTool(Tools(), Command({{u"TOOL", u"PEN"}, {u"LINE_WIDTH", u"3.5"}}).Get());
    EXPECT_EQ(Tools()->GetCurrentTool(nullptr), KOM_TOOL_PEN);
    ASSERT_TRUE(Tools()->GetToolLineWidth(KOM_TOOL_PEN, &width));
    EXPECT_EQ(width, 3.5f);
    ASSERT_TRUE(Tools()->GetToolLineColor(KOM_TOOL_PEN, &color));
    EXPECT_EQ(color, penColor);

    struct Case {
        const char16_t* attribute;
        const char16_t* text;
        uint32_t lineColor; // of the current tool (the pen) afterwards
        uint8_t transparency;
    };
    const Case cases[] = {
        {u"TRANSPARENCY", u"300", penColor, 44},
        {u"LINE_COLOR", u"red", 0xFF000000, 44},
        {u"LINE_COLOR", u"ff0000", 0x00FF0000, 44},
        {u"LINE_COLOR", u"  0x12ab zz", 0x000012AB, 44},
        {u"TRANSPARENCY", u"-1", 0x000012AB, 255},
        {u"TRANSPARENCY", u"abc", 0x000012AB, 0},
    };
    for (const Case& c : cases) {
        KOMRunChangeTool(Tools(), Command({{c.attribute, c.text}}).Get());
        ASSERT_TRUE(Tools()->GetToolLineColor(KOM_TOOL_PEN, &color));
        ASSERT_TRUE(Tools()->GetToolTransparency(KOM_TOOL_PEN, &transparency));
        EXPECT_EQ(color, c.lineColor) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        EXPECT_EQ(transparency, c.transparency);
    }

    // "pen" names no tool: the width goes to the current tool (the highlighter now)...
    Tools()->SetCurrentTool(KOM_TOOL_HIGHLIGHTER);
    KOMRunChangeTool(Tools(), Command({{u"TOOL", u"pen"}, {u"LINE_WIDTH", u"7"}}).Get());
    EXPECT_EQ(Tools()->GetCurrentTool(nullptr), KOM_TOOL_HIGHLIGHTER);
    ASSERT_TRUE(Tools()->GetToolLineWidth(KOM_TOOL_HIGHLIGHTER, &width));
    EXPECT_EQ(width, 7.0f);
    ASSERT_TRUE(Tools()->GetToolLineWidth(KOM_TOOL_PEN, &width));
    EXPECT_EQ(width, 3.5f);
    // ...or to the selection under the selection tool.
    Tools()->SetCurrentTool(KOM_TOOL_SELECTION);
    KOMRunChangeTool(Tools(), Command({{u"TOOL", u"pen"}, {u"LINE_WIDTH", u"9"}, {u"FILL_COLOR", u"ff"}}).Get());
    EXPECT_EQ(Tools()->GetLineWidth(), 9.0f);
    EXPECT_EQ(Tools()->GetFillColor(), 0xFFu);
    EXPECT_EQ(Tools()->GetValidProperties() & (KOM_PROPERTY_LINE_WIDTH | KOM_PROPERTY_FILL_COLOR),
              KOM_PROPERTY_LINE_WIDTH | KOM_PROPERTY_FILL_COLOR);

    // Only TOOL: the eraser becomes current and no property changes; a fill colour on the pen
    // changes nothing, as the pen takes none.
    ASSERT_TRUE(Tools()->GetToolLineWidth(KOM_TOOL_ERASER, &width));
    const float eraserWidth = width;
    KOMRunChangeTool(Tools(), Command({{u"TOOL", u"ERASER"}}).Get());
    EXPECT_EQ(Tools()->GetCurrentTool(nullptr), KOM_TOOL_ERASER);
    ASSERT_TRUE(Tools()->GetToolLineWidth(KOM_TOOL_ERASER, &width));
    EXPECT_EQ(width, eraserWidth);
    KOMRunChangeTool(Tools(), Command({{u"TOOL", u"PEN"}, {u"FILL_COLOR", u"ff00ff00"}}).Get());
    EXPECT_FALSE(Tools()->GetToolFillColor(KOM_TOOL_PEN, &color));
}
