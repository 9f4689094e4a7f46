// The message manager: the shared state it keeps in the registry, the document order that routes
// commands, the device owners, and the values and notices it receives from other processes.
#include "MessageManagerTest.h"

#include "KOMEditorEventCasting.h"
#include "SourceTap.h"

namespace {

std::vector<uint8_t> Utf16(const std::u16string& text)
{
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

uint32_t ValueCode(uint32_t code) { return (KOMEventType(KOM_EVENT_DOCUMENT) & 0xFFF) << 16 | 0x300 | code; }

} // namespace

TEST_F(MessageManagerTest, RecentFilesKeepTheFourNewestAndPersist)
{
    KOMMessageManagerImpl* manager = Make(1);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(factory.valueIds, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    KDKPtr<KOSEventSource> source;
    ASSERT_TRUE(manager->GetEventSource(&source));
    SourceTap tap(source.Get());
    Object()->TakeSentIds();

    for (const char16_t* path : {u"/n/1.ink", u"/n/2.ink", u"/n/3.ink", u"/n/4.ink", u"/n/5.ink"})
        manager->AddRecentFile(path);
    EXPECT_EQ(manager->RecentFiles(), (std::vector<std::u16string>{u"/n/5.ink", u"/n/4.ink", u"/n/3.ink", u"/n/2.ink"}));
    EXPECT_EQ(Object()->TakeSentIds(), (std::vector<uint32_t>(5, KOM_VALUE_RECENT_FILES)));
    EXPECT_EQ(tap.Codes(), (std::vector<uint32_t>(5, ValueCode(0))));

    // The first again: nothing changes, nothing is sent or cast.
    manager->AddRecentFile(u"/n/5.ink");
    EXPECT_TRUE(Object()->TakeSentIds().empty());
    EXPECT_TRUE(tap.Codes().empty());
    // A listed one moves to the front; one differing in case is another entry.
    manager->AddRecentFile(u"/n/3.ink");
    manager->AddRecentFile(u"/n/4.INK");
    EXPECT_EQ(manager->RecentFiles(), (std::vector<std::u16string>{u"/n/4.INK", u"/n/3.ink", u"/n/5.ink", u"/n/4.ink"}));
    manager->RemoveRecentFile(u"/n/3.ink");
    manager->RemoveRecentFile(u"/n/none.ink");
    EXPECT_EQ(Object()->TakeSentIds().size(), 3u);

    std::vector<uint8_t> expected = Utf16(u"/n/4.INK|/n/5.ink|/n/4.ink");
    expected.insert(expected.end(), {0, 0});
    EXPECT_EQ(Stored(u"Recent File List"), expected);
    KDKPtr<KOSList> list;
    ASSERT_TRUE(KDKObjectFactory->CreateList(&list));
    manager->GetRecentFiles(list.Get());
    EXPECT_EQ(list->GetCount(), 3u);

    // Another process's value 0 reloads the list from the registry.
    Store(u"Recent File List", Utf16(u"/x/a.ink||/x/b.ink")); // no final NUL: read to the end
    EXPECT_TRUE(manager->SetValue(KOM_VALUE_RECENT_FILES, nullptr, 0));
    EXPECT_EQ(manager->RecentFiles(), (std::vector<std::u16string>{u"/x/a.ink", u"/x/b.ink"}));
    EXPECT_EQ(tap.Codes(), (std::vector<uint32_t>(4, ValueCode(0))));
}

TEST_F(MessageManagerTest, SettingsFromTheRegistry)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char16_t*, std::vector<uint8_t>>> stored;
        uint32_t bits;
        KOMGridValue grid;
    };
    const Case cases[] = {
        {"nothing stored", {}, 0x103CF, {true, true, false, 5}},
        // The older 4-byte form covers 0x1FF: audio feedback and antialiasing on, the rest of
        // 0x1FF off; trash can, launch button override and border keep their values.
        {"4-byte settings 0x3", {{u"Settings", {3, 0, 0, 0}}}, 0x10203, {true, true, false, 5}},
        {"8-byte settings", {{u"Settings", {0x00, 0x04, 0, 0, 0xFF, 0x07, 0x01, 0}}}, 0x400, {true, true, false, 5}},
        // Too short to hold a word: carries nothing.
        {"2-byte settings", {{u"Settings", {3, 0}}}, 0x103CF, {true, true, false, 5}},
        {"flags without spacing",
         {{u"Snap To Grid", {0}}, {u"Snap To Angle", {1}}, {u"Display Grid", {1}}},
         0x103CF,
         {false, true, true, 5}},
        {"spacing", {{u"Grid Spacing", {12, 0, 0, 0}}}, 0x103CF, {true, true, false, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (const auto& [name, bytes] : c.stored) Store(name, bytes);
        KOMMessageManagerImpl* manager = Make(0);
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(Settings()->GetSettingBits(), c.bits);
        EXPECT_EQ(Settings()->GetSnapToGrid(), c.grid.snapToGrid);
        EXPECT_EQ(Settings()->GetSnapToAngle(), c.grid.snapToAngle);
        EXPECT_EQ(Settings()->GetDisplayGrid(), c.grid.displayGrid);
        EXPECT_EQ(Settings()->GetGridSpacing(), c.grid.spacing);
        // The host writes complete values back.
        const uint32_t bits = c.bits & KOM_SETTINGS_VALID_BITS;
        EXPECT_EQ(Stored(u"Settings"), (std::vector<uint8_t>{static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                                                             static_cast<uint8_t>(bits >> 16), 0, 0xFF, 0x07, 0x01, 0}));
        EXPECT_EQ(Stored(u"Grid Spacing"), (std::vector<uint8_t>{static_cast<uint8_t>(c.grid.spacing), 0, 0, 0}));
        TearDown();
    }
    SetUp();
}

TEST_F(MessageManagerTest, SettingsChangesReachTheRegistryOnlyThroughTheHost)
{
    KOMMessageManagerImpl* client = Make(1);
    ASSERT_NE(client, nullptr);
    Object()->TakeSentIds();
    Settings()->SetGridSettings(true, false, true, 9, nullptr);
    EXPECT_EQ(Object()->TakeSentIds(), (std::vector<uint32_t>{KOM_VALUE_GRID_SETTINGS}));
    EXPECT_TRUE(Stored(u"Grid Spacing").empty());

    // A grid value received from another process is applied without being sent back; the host
    // saves it.
    KOMMessageManagerImpl* host = Make(0);
    ASSERT_NE(host, nullptr);
    Object()->TakeSentIds();
    const KOMBytes grid = KOMBuildGrid({false, false, true, 7});
    EXPECT_TRUE(host->SetValue(KOM_VALUE_GRID_SETTINGS, grid.data(), 8));
    EXPECT_EQ(Settings()->GetGridSpacing(), 7u);
    EXPECT_FALSE(Settings()->GetSnapToGrid());
    EXPECT_TRUE(Object()->TakeSentIds().empty());
    EXPECT_EQ(Stored(u"Grid Spacing"), (std::vector<uint8_t>{7, 0, 0, 0}));
    const KOMBytes bits = KOMBuildU32(0x3);
    EXPECT_TRUE(host->SetValue(KOM_VALUE_NOTEBOOK_SETTINGS, bits.data(), 4));
    EXPECT_EQ(Settings()->GetSettingBits(), 0x3u);
    EXPECT_EQ(Stored(u"Settings"), (std::vector<uint8_t>{3, 0, 0, 0, 0xFF, 0x07, 0x01, 0}));
}

TEST_F(MessageManagerTest, CommandsGoToTheFrontDocumentThatDoesNotDeclineThem)
{
    KOMMessageManagerImpl* manager = Make(1);
    ASSERT_NE(manager, nullptr);
    FakeDocumentManager a({KOM_COMMAND_SCREEN_CAPTURE}), b;
    // With an empty order every document takes a routed command.
    EXPECT_TRUE(manager->IsCommandTarget(&a, KOM_COMMAND_UNDO));
    EXPECT_TRUE(manager->IsCommandTarget(&b, KOM_COMMAND_UNDO));
    EXPECT_TRUE(manager->IsFrontDocument(&b));

    manager->BringDocumentToFront(&b);
    manager->BringDocumentToFront(&a);
    EXPECT_TRUE(manager->IsFrontDocument(&a));
    EXPECT_FALSE(manager->IsFrontDocument(&b));
    EXPECT_TRUE(manager->IsCommandTarget(&b, KOM_COMMAND_SCREEN_CAPTURE));
    EXPECT_FALSE(manager->IsCommandTarget(&a, KOM_COMMAND_SCREEN_CAPTURE));
    EXPECT_TRUE(manager->IsCommandTarget(&a, KOM_COMMAND_UNDO));
    EXPECT_FALSE(manager->IsCommandTarget(&b, KOM_COMMAND_UNDO));
    // Value 6 as it is sent: A first with its declined id, B without.
    std::vector<KOMOrderEntry> order;
    const std::vector<uint8_t> value6 = Object()->sent.back().second;
    ASSERT_TRUE(KOMReadOrder(value6.data(), static_cast<uint32_t>(value6.size()), &order));
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0].document, manager->KeyOf(&a));
    EXPECT_EQ(order[0].declined, (std::vector<uint32_t>{KOM_COMMAND_SCREEN_CAPTURE}));
    EXPECT_TRUE(order[1].declined.empty());

    // Every document declining: nobody is the target.
    b.declined = {KOM_COMMAND_SCREEN_CAPTURE};
    manager->BringDocumentToFront(&b);
    EXPECT_FALSE(manager->IsCommandTarget(&a, KOM_COMMAND_SCREEN_CAPTURE));
    EXPECT_FALSE(manager->IsCommandTarget(&b, KOM_COMMAND_SCREEN_CAPTURE));

    // Another process's document in front; once that process ends, the next query drops it.
    const KOMBytes shared = KOMBuildOrder({{{4242, 1}, {}}, {manager->KeyOf(&a), {}}});
    ASSERT_TRUE(manager->SetValue(KOM_VALUE_DOCUMENT_ORDER, shared.data(), static_cast<uint32_t>(shared.size())));
    running.insert(4242);
    EXPECT_FALSE(manager->IsFrontDocument(&a));
    running.erase(4242);
    Object()->TakeSentIds();
    EXPECT_TRUE(manager->IsFrontDocument(&a));
    EXPECT_EQ(manager->Order().size(), 1u);
    EXPECT_EQ(Object()->TakeSentIds(), (std::vector<uint32_t>{KOM_VALUE_DOCUMENT_ORDER}));

    manager->RemoveDocument(&a);
    EXPECT_TRUE(manager->Order().empty());
}

TEST_F(MessageManagerTest, DevicesMoveBetweenDocumentsAndEndedProcessesLoseThem)
{
    KOMMessageManagerImpl* manager = Make(0);
    ASSERT_NE(manager, nullptr);
    KDKPtr<KOSEventSource> devices;
    ASSERT_TRUE(KOMEditorModule().deviceManager->GetEventSource(&devices));
    SourceTap deviceTap(devices.Get());
    FakeDocumentManager a, b;
    const KOM_DEVICE_ID bar{0x10, 2, 3};
    manager->AttachDevice(&a, bar);
    EXPECT_TRUE(manager->IsDeviceAttached(&a, bar));
    EXPECT_TRUE(manager->IsDeviceAttached(nullptr, bar));
    manager->AttachDevice(&b, bar);
    EXPECT_FALSE(manager->IsDeviceAttached(&a, bar));
    EXPECT_TRUE(manager->IsDeviceAttached(&b, bar));
    Object()->TakeSentIds();
    manager->DetachDevice(&a, bar); // not the owner: nothing
    EXPECT_TRUE(manager->IsDeviceAttached(&b, bar));
    EXPECT_TRUE(Object()->TakeSentIds().empty());
    const uint32_t listCode = (KOMEventType(KOM_EVENT_DEVICE_LIST) & 0xFFF) << 16 | 1;
    EXPECT_EQ(deviceTap.Codes(), (std::vector<uint32_t>{listCode, listCode}));

    // Another process's owner table arrives; the end of that process clears its entries.
    const KOMBytes owners = KOMBuildOwners({{{1, 1, 1}, {4242, 3}}, {bar, manager->KeyOf(&b)}});
    ASSERT_TRUE(manager->SetValue(KOM_VALUE_DEVICE_OWNERS, owners.data(), static_cast<uint32_t>(owners.size())));
    EXPECT_EQ(manager->Owners().size(), 2u);
    manager->DetachDevice(&b, bar);
    EXPECT_EQ(manager->Owners().size(), 1u);
}

// Values and notices from other processes: what fits is applied without being echoed; what does
// not fit its layout is refused and changes nothing.
TEST_F(MessageManagerTest, ReceivedValuesAreCheckedThenAppliedWithoutEcho)
{
    KOMMessageManagerImpl* manager = Make(1);
    ASSERT_NE(manager, nullptr);
    FakeDocumentManager a({KOM_COMMAND_UNDO});
    manager->BringDocumentToFront(&a);
    manager->AttachDevice(&a, {1, 2, 3});
    Object()->TakeSentIds();

    const KOMBytes tool = KOMBuildU32(KOM_TOOL_HIGHLIGHTER);
    EXPECT_TRUE(manager->SetValue(KOM_VALUE_CURRENT_TOOL, tool.data(), 4));
    EXPECT_EQ(Tools()->GetCurrentTool(nullptr), KOM_TOOL_HIGHLIGHTER);
    std::vector<KOMToolRecord> records{{KOM_TOOL_PEN, {}}, {KOM_TOOL_ERASER, {}}};
    records[0].values = {KOM_PROPERTY_ALL, 6.0f, 0xFF0000FF, 0, 0, 0xFF00FF00, 40};
    records[1].values = {KOM_PROPERTY_ALL, 30.0f, 0xFF0000FF, 0, 0, 0, 0};
    const KOMBytes tools = KOMBuildTools(records);
    EXPECT_TRUE(manager->SetValue(KOM_VALUE_TOOL_PROPERTIES, tools.data(), static_cast<uint32_t>(tools.size())));
    float width = 0;
    uint32_t color = 0;
    ASSERT_TRUE(Tools()->GetToolLineWidth(KOM_TOOL_ERASER, &width));
    EXPECT_EQ(width, 30.0f);
    EXPECT_FALSE(Tools()->GetToolLineColor(KOM_TOOL_ERASER, &color)); // the eraser has a width only
    ASSERT_TRUE(Tools()->GetToolLineColor(KOM_TOOL_PEN, &color));
    EXPECT_EQ(color, 0xFF0000FFu);
    const KOMBytes selection = KOMBuildSelection({0x3F, {0x2, 0, 0xFF00FF00, 0, 0, 0, 0}});
    EXPECT_TRUE(manager->SetValue(KOM_VALUE_SELECTION_PROPERTIES, selection.data(), 32));
    EXPECT_EQ(Tools()->GetLineColor(), 0xFF00FF00u);
    EXPECT_TRUE(Object()->TakeSentIds().empty()); // values 4, 5 and 7 are not sent back
    // The same changes made here are sent.
    Tools()->SetCurrentTool(KOM_TOOL_PEN);
    EXPECT_EQ(Object()->TakeSentIds(), (std::vector<uint32_t>{KOM_VALUE_CURRENT_TOOL}));

    const std::vector<KOMOrderEntry> orderBefore = manager->Order();
    const std::vector<KOMOwnerEntry> ownersBefore = manager->Owners();
    const uint32_t bitsBefore = Settings()->GetSettingBits();
    const uint8_t shortBytes[3] = {1, 0, 0};
    const KOMBytes badOrder = {2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0};
    const KOMBytes badOwners = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    EXPECT_FALSE(manager->SetValue(KOM_VALUE_DOCUMENT_ORDER, badOrder.data(), static_cast<uint32_t>(badOrder.size())));
    EXPECT_FALSE(manager->SetValue(KOM_VALUE_DEVICE_OWNERS, badOwners.data(), static_cast<uint32_t>(badOwners.size())));
    for (uint32_t id : {KOM_VALUE_NOTEBOOK_SETTINGS, KOM_VALUE_GRID_SETTINGS, KOM_VALUE_CURRENT_TOOL,
                        KOM_VALUE_TOOL_PROPERTIES, KOM_VALUE_DOCUMENT_ORDER, KOM_VALUE_SELECTION_PROPERTIES})
        EXPECT_FALSE(manager->SetValue(id, shortBytes, 3)) << "value " << id;
    EXPECT_FALSE(manager->SetValue(8, tool.data(), 4));
    KDKPtr<KOSData> none;
    EXPECT_FALSE(manager->GetValue(8, &none));
    EXPECT_EQ(manager->Order(), orderBefore);
    EXPECT_EQ(manager->Owners(), ownersBefore);
    EXPECT_EQ(Settings()->GetSettingBits(), bitsBefore);
    EXPECT_EQ(Tools()->GetCurrentTool(nullptr), KOM_TOOL_PEN);
}

TEST_F(MessageManagerTest, NoticesBecomeCommandsAndSelectionChanges)
{
    KOMMessageManagerImpl* manager = Make(1);
    ASSERT_NE(manager, nullptr);
    KDKPtr<KOSEventSource> own;
    ASSERT_TRUE(manager->GetEventSource(&own));
    SourceTap tap(own.Get());

    // A command sent here is cast on the object's source as a code-0 request, which becomes a
    // 12-byte notice.
    manager->SendCommand(KOM_COMMAND_PAGE_NEW, nullptr);
    KDKPtr<KOSEvent> request = Object()->NextCast();
    ASSERT_TRUE(request.IsValid());
    EXPECT_EQ(request->GetType(), 0u);
    KDKPtr<KOSData> notice;
    ASSERT_TRUE(manager->CreateNotificationData(request.Get(), &notice));
    const KOMBytes expected = KOMBuildCommandNotice(KOM_COMMAND_PAGE_NEW, nullptr);
    ASSERT_EQ(notice->GetSize(), 12u);
    EXPECT_EQ(std::memcmp(notice->GetBuffer(), expected.data(), 12), 0);

    // A received command notice is cast here as a group-4 command event with an empty text, and
    // handed back as the request event.
    KDKPtr<KOSEvent> back;
    ASSERT_TRUE(manager->CreateNotificationEvent(notice->GetBuffer(), 12, &back));
    EXPECT_EQ(back->GetType(), 0u);
    KDKPtr<KOSEvent> command = tap.Next();
    ASSERT_TRUE(command.IsValid());
    const auto* record = reinterpret_cast<const KOM_COMMAND_EVENT*>(command->GetData());
    EXPECT_EQ(record->code, (KOMEventType(KOM_EVENT_DOCUMENT) & 0xFFF) << 16 | 0x400);
    EXPECT_EQ(record->command, KOM_COMMAND_PAGE_NEW);
    ASSERT_NE(record->parameter, nullptr);
    EXPECT_EQ(std::u16string(record->parameter->GetBuffer()), u"");

    // A selection notice with the mask 0x2 changes only the line colour and is not sent back.
    const uint32_t validBefore = Tools()->GetValidProperties();
    const KOMBytes selection = KOMBuildSelectionNotice({KOM_PROPERTY_LINE_COLOR, 9.0f, 0xFFABCDEF, 0, 0, 0, 0});
    KDKPtr<KOSEvent> local;
    ASSERT_TRUE(manager->CreateNotificationEvent(selection.data(), 32, &local));
    EXPECT_EQ(Tools()->GetLineColor(), 0xFFABCDEFu);
    EXPECT_EQ(Tools()->GetValidProperties(), validBefore | KOM_PROPERTY_LINE_COLOR);
    EXPECT_NE(Tools()->GetLineWidth(), 9.0f);
    EXPECT_FALSE(Object()->NextCast().IsValid());
    const auto* localRecord = reinterpret_cast<const KOM_SELECTION_PROPERTIES_EVENT*>(local->GetData());
    EXPECT_EQ(localRecord->context, nullptr);
    EXPECT_EQ(localRecord->lineWidth, 0.0f);
    EXPECT_EQ(localRecord->lineColor, 0xFFABCDEFu);
    // Made here, the same change is cast for the other processes.
    Tools()->SetLineWidth(4.0f);
    KDKPtr<KOSEvent> mine = Object()->NextCast();
    ASSERT_TRUE(mine.IsValid());
    KDKPtr<KOSData> mineNotice;
    ASSERT_TRUE(manager->CreateNotificationData(mine.Get(), &mineNotice));
    KOMPenValues values;
    ASSERT_TRUE(KOMReadSelectionNotice(mineNotice->GetBuffer(), mineNotice->GetSize(), &values));
    EXPECT_EQ(values.mask, KOM_PROPERTY_LINE_WIDTH);
    EXPECT_EQ(values.lineWidth, 4.0f);

    // Malformed notices: refused, nothing cast.
    tap.Codes();
    const uint8_t unterminated[12] = {0, 0, 0, 0, 0, 0x20, 0, 0, 'a', 0, 'b', 0};
    const uint8_t unknown[4] = {7, 0, 0, 0};
    KDKPtr<KOSEvent> refused;
    EXPECT_FALSE(manager->CreateNotificationEvent(unterminated, 12, &refused));
    EXPECT_FALSE(manager->CreateNotificationEvent(unknown, 4, &refused));
    EXPECT_FALSE(manager->CreateNotificationEvent(selection.data(), 20, &refused));
    EXPECT_FALSE(manager->CreateNotificationEvent(unknown, 2, &refused));
    EXPECT_TRUE(tap.Codes().empty());
    EXPECT_EQ(Tools()->GetLineWidth(), 4.0f);
}
