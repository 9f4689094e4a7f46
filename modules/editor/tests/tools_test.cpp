// The editor tools: the tool table they start from, which settings each tool takes and answers,
// the linked tools and the registry, and the pens and events that follow a change.
#include <cmath>
#include <vector>

#include "KOMMessageManagerImpl.h"
#include "ToolsTest.h"
#include "kdk/KDKMediaFunctions.h"
#include "kom/KOMEditorEvents.h"

namespace {

std::vector<KOS_POINTF> Points(const KOM_PEN_INFO& info)
{
    return info.outline == nullptr ? std::vector<KOS_POINTF>{}
                                   : std::vector<KOS_POINTF>(info.outline, info.outline + info.outlineCount);
}

} // namespace

static bool operator==(const KOS_POINTF& a, const KOS_POINTF& b) { return a.x == b.x && a.y == b.y; }

TEST_F(ToolsTest, AnEmptyHiveGivesTheBuiltInTable)
{
    struct Row {
        uint32_t tool;
        uint32_t kind;
        float width;
        uint32_t lineColor;
        uint8_t transparency;
        uint32_t strokeKind;
        uint32_t lineEnds;
        uint32_t fillColor;
        uint32_t outlineCount;
    };
    const Row rows[] = {
        {KOM_TOOL_PEN, 0x40, 4.0f, 0xFF000000, 255, 0, 0, 0, 0},
        {KOM_TOOL_HIGHLIGHTER, 0x40, 20.0f, 0xFFFFFF00, 127, 0, 0, 0, 0},
        {KOM_TOOL_BRUSH, 0x40, 4.0f, 0xFF000000, 255, 1, 0, 0, 0},
        {KOM_TOOL_ERASER, 0x40, 20.0f, 0xFFFFFFFF, 255, 0, 0, 0, 0},
        {KOM_TOOL_LINE, 1, 4.0f, 0xFF000000, 255, 0, 0, 0, 0},
        {KOM_TOOL_LINE_ARROW_BEGIN, 1, 4.0f, 0xFF000000, 255, 0, 1, 0, 0},
        {KOM_TOOL_LINE_ARROW_END, 1, 4.0f, 0xFF000000, 255, 0, 2, 0, 0},
        {KOM_TOOL_LINE_ARROW_BOTH, 1, 4.0f, 0xFF000000, 255, 0, 3, 0, 0},
        {KOM_TOOL_RECTANGLE, 2, 4.0f, 0xFF000000, 255, 0, 0, 0, 0},
        {KOM_TOOL_ELLIPSE, 4, 4.0f, 0xFF000000, 255, 0, 0, 0, 0},
        {KOM_TOOL_RIGHT_TRIANGLE, 8, 4.0f, 0xFF000000, 255, 0, 0, 0, 3},
        {KOM_TOOL_EQUILATERAL_TRIANGLE, 8, 4.0f, 0xFF000000, 255, 0, 0, 0, 3},
        {KOM_TOOL_FIVE_POINT_STAR, 8, 4.0f, 0xFF000000, 255, 0, 0, 0, 10},
        {KOM_TOOL_HEXAGON, 8, 4.0f, 0xFF000000, 255, 0, 0, 0, 6},
        {KOM_TOOL_PENTAGON, 8, 4.0f, 0xFF000000, 255, 0, 0, 0, 5},
        {KOM_TOOL_TEXT, 0x10, 0.0f, 0, 0, 0, 0, 0, 0},
        {KOM_TOOL_FILL, 0, 0.0f, 0, 0, 0, 0, 0xFF000000, 0},
        {KOM_TOOL_SHAPE_RECOGNITION, 0x40, 4.0f, 0xFF000000, 255, 0, 0, 0, 0},
        {KOM_TOOL_SELECTION, 0, 0.0f, 0, 0, 0, 0, 0, 0},
        {KOM_TOOL_ZOOM_IN, 0, 0.0f, 0, 0, 0, 0, 0, 0},
        {KOM_TOOL_ZOOM_OUT, 0, 0.0f, 0, 0, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.tool);
        const KOM_PEN_INFO info = Info(r.tool);
        EXPECT_EQ(info.kind, r.kind);
        EXPECT_EQ(info.lineWidth, r.width);
        EXPECT_EQ(info.lineColor, r.lineColor);
        EXPECT_EQ(info.transparency, r.transparency);
        EXPECT_EQ(info.strokeKind, r.strokeKind);
        EXPECT_EQ(info.lineStyle, 0u);
        EXPECT_EQ(info.lineEnds, r.lineEnds);
        EXPECT_EQ(info.fillColor, r.fillColor);
        EXPECT_EQ(info.outlineCount, r.outlineCount);
        EXPECT_EQ(info.outline != nullptr, r.outlineCount != 0);
        if (r.tool != KOM_TOOL_TEXT) {
            EXPECT_TRUE(info.fontFace.IsEmpty());
            EXPECT_EQ(info.fontSize, 0.0f);
            EXPECT_EQ(info.alignment, 0u);
        }
    }
    const KOM_PEN_INFO text = Info(KOM_TOOL_TEXT);
    EXPECT_TRUE(text.text.IsEmpty());
    EXPECT_FALSE(text.fontFace.IsEmpty());
    EXPECT_TRUE(text.fontFace == KDKGetDefaultFontName().GetBuffer());
    EXPECT_EQ(text.fontSize, 18.0f);
    EXPECT_EQ(text.fontStyle, 0u);
    EXPECT_EQ(text.textColor, 0xFF000000u);
    EXPECT_EQ(text.alignment, 8u);

    EXPECT_EQ(Points(Info(KOM_TOOL_RIGHT_TRIANGLE)), (std::vector<KOS_POINTF>{{0, 0}, {0, 10}, {10, 10}}));
    EXPECT_EQ(Points(Info(KOM_TOOL_EQUILATERAL_TRIANGLE)), (std::vector<KOS_POINTF>{{5, 0}, {0, 10}, {10, 10}}));
    EXPECT_EQ(Points(Info(KOM_TOOL_HEXAGON)),
              (std::vector<KOS_POINTF>{{1.66f, 0}, {0, 3}, {1.66f, 6}, {5.33f, 6}, {7, 3}, {5.33f, 0}}));
    EXPECT_EQ(Points(Info(KOM_TOOL_PENTAGON)),
              (std::vector<KOS_POINTF>{{4.5f, 0}, {0, 3.33f}, {1.66f, 8.66f}, {7.33f, 8.66f}, {9, 3.33f}}));
    const std::vector<KOS_POINTF> star = Points(Info(KOM_TOOL_FIVE_POINT_STAR));
    ASSERT_EQ(star.size(), 10u);
    EXPECT_EQ(star[4], (KOS_POINTF{2.5f, 12.33f}));
    EXPECT_EQ(star[6], (KOS_POINTF{10.4f, 12.33f}));

    KOM_PEN_INFO none;
    EXPECT_FALSE(tools->GetToolInfo(0x12345, &none));
    EXPECT_EQ(tools->GetCurrentTool(nullptr), KOM_TOOL_SELECTION);
}

TEST_F(ToolsTest, EachToolTakesAndAnswersItsOwnSettings)
{
    // accepted: what SetToolProperties with every bit changes; readable: the getters that answer.
    struct Row {
        uint32_t tool;
        uint32_t accepted;
        uint32_t readable;
    };
    const Row rows[] = {
        {KOM_TOOL_PEN, 0x23, 0x23},
        {KOM_TOOL_HIGHLIGHTER, 0x03, 0x03},
        {KOM_TOOL_BRUSH, 0x23, 0x23},
        {KOM_TOOL_ERASER, 0x01, 0x01},
        {KOM_TOOL_LINE, 0x27, 0x2F},
        {KOM_TOOL_LINE_ARROW_BOTH, 0x27, 0x2F},
        {KOM_TOOL_RECTANGLE, 0x37, 0x37},
        {KOM_TOOL_PENTAGON, 0x37, 0x37},
        {KOM_TOOL_TEXT, 0, 0},
        {KOM_TOOL_FILL, 0x10, 0x10},
        {KOM_TOOL_SHAPE_RECOGNITION, 0x37, 0x37},
        {KOM_TOOL_SELECTION, 0, 0},
        {KOM_TOOL_ZOOM_OUT, 0, 0},
        {0x12345, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.tool);
        float width;
        uint32_t value;
        uint8_t transparency;
        const uint32_t readable = (tools->GetToolLineWidth(r.tool, &width) ? 0x01 : 0) |
                                  (tools->GetToolLineColor(r.tool, &value) ? 0x02 : 0) |
                                  (tools->GetToolLineStyle(r.tool, &value) ? 0x04 : 0) |
                                  (tools->GetToolLineEnds(r.tool, &value) ? 0x08 : 0) |
                                  (tools->GetToolFillColor(r.tool, &value) ? 0x10 : 0) |
                                  (tools->GetToolTransparency(r.tool, &transparency) ? 0x20 : 0);
        EXPECT_EQ(readable, r.readable);

        // Fresh tools for each row, as linked tools change together.
        tools.Attach(KOMEditorToolsImpl::Create());
        KOM_PEN_INFO before;
        const bool known = tools->GetToolInfo(r.tool, &before);
        tools->SetToolProperties(r.tool, 0x3F, 9.0f, 0xFF123456, 3, 3, 0xFF654321, 77);
        KOM_PEN_INFO after;
        EXPECT_EQ(tools->GetToolInfo(r.tool, &after), known);
        if (!known) continue;
        const uint32_t changed = (after.lineWidth != before.lineWidth ? 0x01 : 0) |
                                 (after.lineColor != before.lineColor ? 0x02 : 0) |
                                 (after.lineStyle != before.lineStyle ? 0x04 : 0) |
                                 (after.lineEnds != before.lineEnds ? 0x08 : 0) |
                                 (after.fillColor != before.fillColor ? 0x10 : 0) |
                                 (after.transparency != before.transparency ? 0x20 : 0);
        EXPECT_EQ(changed, r.accepted);
    }
}

TEST_F(ToolsTest, LinkedToolsShareTheirSettingsAndTheirRegistryKey)
{
    SourceTap tap(source.Get());
    uint32_t color = 0;
    tools->SetToolLineColor(KOM_TOOL_PEN, 0xFFFF0000);
    EXPECT_EQ(Info(KOM_TOOL_BRUSH).lineColor, 0xFFFF0000u);
    EXPECT_EQ(Info(KOM_TOOL_HIGHLIGHTER).lineColor, 0xFFFFFF00u);
    EXPECT_EQ(Stored<uint32_t>(u"0x00010001", u"Line Color"), 0xFFFF0000u);

    tools->SetToolFillColor(KOM_TOOL_RECTANGLE, 0xFF00FF00);
    for (uint32_t tool : {KOM_TOOL_LINE, KOM_TOOL_LINE_ARROW_BEGIN, KOM_TOOL_LINE_ARROW_END, KOM_TOOL_LINE_ARROW_BOTH,
                          KOM_TOOL_RECTANGLE, KOM_TOOL_ELLIPSE, KOM_TOOL_RIGHT_TRIANGLE, KOM_TOOL_EQUILATERAL_TRIANGLE,
                          KOM_TOOL_FIVE_POINT_STAR, KOM_TOOL_HEXAGON, KOM_TOOL_PENTAGON, KOM_TOOL_SHAPE_RECOGNITION})
        EXPECT_EQ(Info(tool).fillColor, 0xFF00FF00u) << std::hex << tool;
    EXPECT_EQ(Info(KOM_TOOL_FILL).fillColor, 0xFF000000u);
    tools->SetToolLineWidth(KOM_TOOL_LINE, 7.5f);
    tools->SetToolLineStyle(KOM_TOOL_ELLIPSE, 2);
    EXPECT_EQ(Stored<float>(u"0x00040001", u"Line Width"), 7.5f);
    EXPECT_EQ(Stored<uint32_t>(u"0x00040001", u"Line Style"), 2u);
    EXPECT_EQ(Stored<uint32_t>(u"0x00040001", u"Fill Color"), 0xFF00FF00u);

    // The text tool takes no line colour: its record stays and nothing is cast, but the value is
    // written under its own key.
    const KOM_PEN_INFO text = Info(KOM_TOOL_TEXT);
    tap.Codes();
    tools->SetCurrentTool(KOM_TOOL_TEXT);
    EXPECT_EQ(tap.Codes(), (std::vector<uint32_t>{ToolsCode(0)}));
    tools->SetToolLineColor(KOM_TOOL_TEXT, 0xFF0000FF);
    EXPECT_TRUE(tap.Codes().empty());
    EXPECT_EQ(Info(KOM_TOOL_TEXT).lineColor, text.lineColor);
    EXPECT_EQ(Stored<uint32_t>(u"0x00080001", u"Line Color"), 0xFF0000FFu);

    // A new tools object reads the stored values back, the line and shape tools alike.
    tools.Attach(KOMEditorToolsImpl::Create());
    ASSERT_TRUE(tools.IsValid());
    for (uint32_t tool : {KOM_TOOL_LINE, KOM_TOOL_RECTANGLE, KOM_TOOL_HEXAGON}) {
        const KOM_PEN_INFO info = Info(tool);
        EXPECT_EQ(info.lineWidth, 7.5f) << std::hex << tool;
        EXPECT_EQ(info.lineStyle, 2u);
        EXPECT_EQ(info.fillColor, 0xFF00FF00u);
        EXPECT_EQ(info.lineColor, 0xFF000000u);
    }
    EXPECT_EQ(Info(KOM_TOOL_LINE_ARROW_END).lineEnds, 2u);
    ASSERT_TRUE(tools->GetToolLineColor(KOM_TOOL_BRUSH, &color));
    EXPECT_EQ(color, 0xFFFF0000u);
    EXPECT_EQ(Info(KOM_TOOL_HIGHLIGHTER).lineColor, 0xFFFFFF00u);
    EXPECT_EQ(Info(KOM_TOOL_TEXT).lineColor, 0u); // the text tool is never loaded
}

TEST_F(ToolsTest, TheCurrentToolHasThePenOfItsRecord)
{
    SourceTap tap(source.Get());
    KOMObjectPen* untouched = reinterpret_cast<KOMObjectPen*>(0x1);
    KOMObjectPen* pen = untouched;
    EXPECT_EQ(tools->GetCurrentTool(&pen), KOM_TOOL_SELECTION);
    EXPECT_EQ(pen, untouched);

    // Every tool with a pen kind gets a pen of that kind; the others leave none but still cast.
    for (uint32_t tool : {KOM_TOOL_PEN, KOM_TOOL_HIGHLIGHTER, KOM_TOOL_LINE_ARROW_END, KOM_TOOL_RECTANGLE,
                          KOM_TOOL_ELLIPSE, KOM_TOOL_FIVE_POINT_STAR, KOM_TOOL_TEXT, KOM_TOOL_FILL, KOM_TOOL_SELECTION,
                          KOM_TOOL_ZOOM_IN, KOM_TOOL_SHAPE_RECOGNITION, KOM_TOOL_ERASER}) {
        SCOPED_TRACE(testing::Message() << std::hex << tool);
        tools->SetCurrentTool(tool);
        EXPECT_EQ(tap.Codes(), (std::vector<uint32_t>{ToolsCode(0)}));
        KDKPtr<KOMObjectPen> current;
        EXPECT_EQ(tools->GetCurrentTool(&current), tool);
        const uint32_t kind = Info(tool).kind;
        ASSERT_EQ(current.IsValid(), kind != 0);
        if (kind != 0) {
            EXPECT_EQ(current->GetType(), kind);
        }
    }
    // The same tool again casts nothing; an id without a record is current without a pen or event.
    tools->SetCurrentTool(KOM_TOOL_ERASER);
    tools->SetCurrentTool(0x12345);
    EXPECT_TRUE(tap.Codes().empty());
    pen = untouched;
    EXPECT_EQ(tools->GetCurrentTool(&pen), 0x12345u);
    EXPECT_EQ(pen, untouched);

    // The line pen carries its tool's line ends.
    tools->SetCurrentTool(KOM_TOOL_LINE_ARROW_BOTH);
    KDKPtr<KOMObjectPen> line;
    tools->GetCurrentTool(&line);
    ASSERT_TRUE(line.IsValid());
    EXPECT_EQ(line->GetLineCaps(), 3u);
}

TEST_F(ToolsTest, ChangesReachTheRecordsThePenAndTheListeners)
{
    SourceTap tap(source.Get());
    float width = 0;
    // Widths within 0.0001 of the stored one are no change.
    tools->SetToolProperties(KOM_TOOL_PEN, KOM_PROPERTY_LINE_WIDTH, 4.00005f, 0, 0, 0, 0, 0);
    ASSERT_TRUE(tools->GetToolLineWidth(KOM_TOOL_PEN, &width));
    EXPECT_EQ(width, 4.0f);
    tools->SetToolProperties(KOM_TOOL_PEN, KOM_PROPERTY_LINE_WIDTH, 4.0002f, 0, 0, 0, 0, 0);
    ASSERT_TRUE(tools->GetToolLineWidth(KOM_TOOL_PEN, &width));
    EXPECT_EQ(width, 4.0002f);
    EXPECT_TRUE(tap.Codes().empty()); // not the current tool

    tools->SetCurrentTool(KOM_TOOL_PEN);
    tools->SetCurrentTool(KOM_TOOL_PEN);
    EXPECT_EQ(tap.Codes(), (std::vector<uint32_t>{ToolsCode(0)}));
    KDKPtr<KOMObjectPen> pen;
    tools->GetCurrentTool(&pen);
    ASSERT_TRUE(pen.IsValid());
    pen->SetLineColor(0xFF00FF00);

    // Only the width reaches the pen; the linked brush follows; the value goes to the pens' key.
    tools->SetCurrentToolLineWidth(6.0f);
    EXPECT_EQ(tap.Codes(), (std::vector<uint32_t>{ToolsCode(1)}));
    EXPECT_EQ(pen->GetLineWidth(), 6.0f);
    EXPECT_EQ(pen->GetLineColor(), 0xFF00FF00u);
    EXPECT_EQ(Info(KOM_TOOL_PEN).lineWidth, 6.0f);
    EXPECT_EQ(Info(KOM_TOOL_BRUSH).lineWidth, 6.0f);
    EXPECT_EQ(Stored<float>(u"0x00010001", u"Line Width"), 6.0f);
    // Transparency lives in memory only; an unchanged value still casts for the current tool.
    tools->SetCurrentToolTransparency(90);
    EXPECT_EQ(pen->GetTransparency(), 90u);
    EXPECT_FALSE(Stored<uint32_t>(u"0x00010001", u"Transparency").has_value());
    tools->SetCurrentToolProperties(KOM_PROPERTY_TRANSPARENCY, 0, 0, 0, 0, 0, 90);
    EXPECT_EQ(tap.Codes(), (std::vector<uint32_t>(2, ToolsCode(1))));

    // Line ends change no record; for the current line tool they still cast.
    tools->SetToolLineEnds(KOM_TOOL_PEN, 3);
    EXPECT_TRUE(tap.Codes().empty());
    tools->SetCurrentTool(KOM_TOOL_LINE);
    tap.Codes();
    tools->SetCurrentToolLineEnds(2);
    EXPECT_EQ(tap.Codes(), (std::vector<uint32_t>{ToolsCode(1)}));
    EXPECT_EQ(Info(KOM_TOOL_LINE).lineEnds, 0u);

    // Replacing the selection properties casts code 2 and stores them as given.
    tools->SetSelectionProperties(0x37, 0x12, 2.5f, 0xFF111111, 1, 2, 0xFF222222, 200);
    EXPECT_EQ(tap.Codes(), (std::vector<uint32_t>{ToolsCode(2)}));
    EXPECT_EQ(tools->GetSupportedProperties(), 0x37u);
    EXPECT_EQ(tools->GetValidProperties(), 0x12u);
    EXPECT_EQ(tools->GetLineWidth(), 2.5f);
    EXPECT_EQ(tools->GetFillColor(), 0xFF222222u);
    EXPECT_EQ(tools->GetTransparency(), 200u);
}

TEST_F(ToolsTest, SelectionSettersCastAPropertyEventOnlyOnAChange)
{
    SourceTap tap(source.Get());
    const uint32_t propertyCode = (KOMEventType(KOM_EVENT_OBJECT_MODEL) & 0xFFF) << 16 | 0x500;
    tools->SetLineColor(0xFF336699);
    KDKPtr<KOSEvent> event = tap.Next();
    ASSERT_TRUE(event.IsValid());
    EXPECT_EQ(event->GetType(), propertyCode);
    const auto* record = static_cast<const KOM_PROPERTY_EVENT*>(event->GetData());
    EXPECT_EQ(record->mask, KOM_PROPERTY_LINE_COLOR);
    EXPECT_EQ(record->editorAccessor(record->editor, 1), static_cast<KOMEditor*>(tools.Get()));
    EXPECT_EQ(record->accessor(record->context, 1), source.Get());
    EXPECT_FALSE(tap.Next().IsValid());
    EXPECT_EQ(tools->GetValidProperties(), KOM_PROPERTY_LINE_COLOR);
    EXPECT_EQ(tools->GetSupportedProperties(), 0u);

    tools->SetLineColor(0xFF336699);
    tools->SetLineWidth(0.0f); // the bit was clear: a change although the value is the same
    tools->SetLineWidth(0.00005f);
    tools->SetLineWidth(0.5f);
    tools->SetSupportedProperties(0x3F);
    tools->SetValidProperties(0);
    std::vector<uint32_t> masks;
    for (KDKPtr<KOSEvent> e = tap.Next(); e.IsValid(); e = tap.Next())
        masks.push_back(static_cast<const KOM_PROPERTY_EVENT*>(e->GetData())->mask);
    EXPECT_EQ(masks, (std::vector<uint32_t>{KOM_PROPERTY_LINE_WIDTH, KOM_PROPERTY_LINE_WIDTH}));
    EXPECT_EQ(tools->GetLineWidth(), 0.5f);
    EXPECT_EQ(tools->GetValidProperties(), KOM_PROPERTY_LINE_COLOR | KOM_PROPERTY_LINE_WIDTH);
    EXPECT_EQ(tools->GetSupportedProperties(), 0u);

    // The interfaces it answers.
    for (const GUID* id : {&IID_KOMEditorTools, &IID_KOMEditor, &IID_KOSInterface}) {
        KDKPtr<KOSInterface> face;
        EXPECT_TRUE(tools->QueryInterface(id, reinterpret_cast<void**>(&face)));
        EXPECT_EQ(face.Get(), static_cast<KOSInterface*>(static_cast<KOMEditorTools*>(tools.Get())));
    }
    KDKPtr<KOSInterface> none;
    EXPECT_FALSE(tools->QueryInterface(&IID_KOMSettingsManager, reinterpret_cast<void**>(&none)));
    EXPECT_FALSE(none.IsValid());
}
