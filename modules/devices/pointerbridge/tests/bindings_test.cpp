// Commands and bindings: the key command syntax, the stored "Commands" and their older layout,
// application commands from manifests, and the effective map a device drives the mouse with.
#include "InteractiveTest.h"

#include "KISApplicationCommandHandler.h"
#include "kpl/text.h"

namespace {

using BindingsTest = InteractiveTest;

KDKPtr<KOSRegistry> CommandsKey()
{
    KDKPtr<KOSRegistry> key;
    KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &key);
    if (!key->Create(KOS_REGISTRY_SECTION_SYSTEM, u"KIS") || !key->CreateChild(u"Interactive Manager") ||
        !key->CreateChild(u"Commands"))
        key.Release();
    return key;
}

void WriteStoredText(KOSRegistry* key, const char16_t* name, const std::u16string& text)
{
    KDKWriteSettingBytes(key, name, text.c_str(), static_cast<uint32_t>((text.size() + 1) * 2));
}

std::u16string StoredText(KOSRegistry* key, const char16_t* name)
{
    KDKPtr<KOSObject> value;
    KDKPtr<KOSData> data;
    if (!key->GetValue(name, &value) || !value->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)))
        return u"<missing>";
    return std::u16string(static_cast<const char16_t*>(data->GetBuffer()), data->GetSize() / 2 - 1);
}

std::u16string Text(KOSString* s) { return s != nullptr ? std::u16string(s->GetBuffer()) : std::u16string(); }

} // namespace

TEST(CommandText, KeyCommandsParse)
{
    struct Case {
        const char16_t* text;
        uint8_t key, alt, ctrl, shift;
    };
    const Case cases[] = {
        {u"KIS_CMD_CTRL_SHIFT_0x1A", 0x1A, 0, 1, 1},
        {u"KIS_CMD_0x93", 0x93, 0, 0, 0},
        {u"KIS_CMD_ALT_1b", 0x1B, 1, 0, 0},
        {u"KIS_CMD_0x1234", 0x34, 0, 0, 0},
        {u"KIS_CMD_CTRL_zz", 0x00, 0, 1, 0}, // a token that does not read is key 0
        {u"KIS_CMD", 0xFF, 0, 0, 0},         // no key: not a key command
        {u"PageApp::PAGE_NEW", 0xFF, 0, 0, 0},
    };
    for (const Case& c : cases) {
        KIS_COMMAND out;
        KISParseCommandText(c.text, out);
        const std::string name(kpl::ToUtf8(c.text));
        EXPECT_EQ(out.key, c.key) << name;
        EXPECT_EQ(out.alt, c.alt) << name;
        EXPECT_EQ(out.ctrl, c.ctrl) << name;
        EXPECT_EQ(out.shift, c.shift) << name;
    }
}

TEST_F(BindingsTest, TheCommandTableHoldsTheBuiltInAndApplicationCommands)
{
    MakeManager(false);
    KDKPtr<KOSString> name;
    ASSERT_TRUE(manager->GetCommand(u"KIS_CMD_0x93", &name));
    EXPECT_EQ(Text(name.Get()), u"Left Click");
    ASSERT_TRUE(manager->GetCommand(u"PageApp::PAGE_NEW:NEW", &name));
    EXPECT_EQ(Text(name.Get()), u"Pages");
    // Bound by default to function button 0 in both families.
    std::u16string text;
    ASSERT_TRUE(manager->GetDefaultBinding(0x00000000, KIS_ACTION{3, 0}, &text));
    EXPECT_EQ(text, u"PageApp::PAGE_NEW:NEW");
    ASSERT_TRUE(manager->GetDefaultBinding(0x01000000, KIS_ACTION{3, 0}, &text));
    EXPECT_EQ(text, u"PageApp::PAGE_NEW:NEW");
    // Not a user binding.
    KDKPtr<KOSString> bound;
    EXPECT_FALSE(manager->GetFunctionCommand(0, &bound));
    // The unassigned command.
    KIS_COMMAND info;
    ASSERT_TRUE(manager->GetCommandInfo(u"", info, KIS_INFO_NAME));
    EXPECT_EQ(info.name, u"STR_CMD_UNASSIGNED");
    EXPECT_EQ(info.key, 0);
    EXPECT_FALSE(manager->GetCommandInfo(u"NoSuch::COMMAND", info, 0));
    // Removing takes the first listing only.
    manager->AddCommand(u"Twice", u"X::Y", nullptr);
    manager->AddCommand(u"Twice", u"X::Y", nullptr);
    manager->RemoveCommand(u"X::Y");
    KDKPtr<KOSList> list;
    ASSERT_TRUE(manager->GetCommands(&list));
    int listed = 0;
    KDKPtr<KOSEnumeration> walk;
    KOSInterface* item = nullptr;
    list->GetEnumeration(&walk);
    while (walk->HasMoreElements() && walk->GetNextElement(&item))
        listed += Text(static_cast<KOSString*>(item)) == u"X::Y" ? 1 : 0;
    EXPECT_EQ(listed, 1);
    EXPECT_FALSE(manager->GetCommand(u"X::Y", &name));
}

TEST_F(BindingsTest, VersionOneCommandsMoveToTheirNewButtons)
{
    {
        KDKPtr<KOSRegistry> commands = CommandsKey();
        ASSERT_TRUE(commands.IsValid());
        WriteStoredText(commands.Get(), u"0x00000000-0x00000004", u"KIS_CMD_0x00");
        // Moves to {0, 0x4}, whose family-0 default is this text: dropped.
        WriteStoredText(commands.Get(), u"0x00000000-0x00000003", u"KIS_CMD_0x00");
        WriteStoredText(commands.Get(), u"0x00000003-0x00000005", u"Gone::COMMAND");
        KDKPtr<KOSRegistry> settings;
        KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &settings);
        settings->Open(KOS_REGISTRY_SECTION_SYSTEM, u"KIS");
        settings->OpenChild(u"Interactive Manager");
        KDKSetSettingValue(settings, u"Version", uint32_t{1});
    }
    MakeManager(false);
    KDKPtr<KOSString> bound;
    ASSERT_TRUE(manager->GetPenCommand(0x8, &bound));
    EXPECT_EQ(Text(bound.Get()), u"KIS_CMD_0x00");
    EXPECT_FALSE(manager->GetPenCommand(0x4, &bound)) << "the dropped value binds nothing";
    EXPECT_FALSE(manager->GetFunctionCommand(0x5, &bound)) << "a text that is no command is ignored";
    KDKPtr<KOSRegistry> commands = CommandsKey();
    EXPECT_EQ(StoredText(commands.Get(), u"0x00000000-0x00000008"), u"KIS_CMD_0x00");
    EXPECT_EQ(StoredText(commands.Get(), u"0x00000000-0x00000004"), u"<missing>");
    EXPECT_EQ(StoredText(commands.Get(), u"0x00000000-0x00000003"), u"<missing>");
    KDKPtr<KOSRegistry> settings;
    KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &settings);
    settings->Open(KOS_REGISTRY_SECTION_SYSTEM, u"KIS");
    settings->OpenChild(u"Interactive Manager");
    uint32_t version = 0;
    ASSERT_TRUE(KDKGetSettingValue(settings, u"Version", version));
    EXPECT_EQ(version, 2u);
}

TEST_F(BindingsTest, AUserBindingOfAButtonHidesTheDefaultsOfItsCombinations)
{
    KDKPtr<KCSDevice> board = Board(201);
    MakeManager();
    for (uint32_t combination : {0x6u, 0xAu, 0xCu, 0xEu})
        manager->SetPenCommand(combination, u"KIS_CMD_0x95", KIS_BIND_DEFAULT);
    // Key commands resolve once they are in the command table; a text that names no command
    // binds nothing yet still hides the defaults of its combinations.
    ASSERT_TRUE(manager->SetPenCommand(0x4, u"KIS_CMD_CTRL_0x1A", 0));
    KISBindingMap map;
    manager->BuildBindingMap(map, KIS_INFO_PARSE);
    EXPECT_TRUE(map.empty());
    manager->AddCommand(u"Ctrl+K", u"KIS_CMD_CTRL_0x1A", nullptr);
    manager->BuildBindingMap(map, KIS_INFO_PARSE);
    EXPECT_EQ(map.size(), 1u) << "without a current device only the user's bindings count";
    EnableWithIdentity(board.Get());
    manager->BuildBindingMap(map, KIS_INFO_PARSE);
    for (int32_t hidden : {0x6, 0xC, 0xE}) EXPECT_EQ(map.count(KIS_ACTION{0, hidden}), 0u) << hidden;
    for (int32_t kept : {0x2, 0x8, 0xA}) EXPECT_EQ(map.count(KIS_ACTION{0, kept}), 1u) << kept;
    const KIS_ACTION buttonA{0, 0x4};
    const KIS_ACTION redStylus{1, static_cast<int32_t>(0xFF0000FF)};
    ASSERT_EQ(map.count(buttonA), 1u);
    EXPECT_EQ(map[buttonA].key, 0x1A);
    EXPECT_EQ(map[buttonA].ctrl, 1);
    EXPECT_TRUE(map[buttonA].text.empty()) << "key commands keep no text in the driving map";
    EXPECT_EQ(map[redStylus].key, 0x93) << "styluses click by default on boards";
    // What is stored is the effective map at the time of the last change.
    manager->SetPenCommand(0x8, u"", 0);
    KDKPtr<KOSRegistry> commands = CommandsKey();
    EXPECT_EQ(StoredText(commands.Get(), u"0x00000000-0x00000004"), u"KIS_CMD_CTRL_0x1A");
    EXPECT_EQ(StoredText(commands.Get(), u"0x00000000-0x00000008"), u"");
    EXPECT_EQ(StoredText(commands.Get(), u"0x00000000-0x00000002"), u"KIS_CMD_0x93");
    // Unbinding the user's button brings back the defaults no other user binding hides.
    manager->SetPenCommand(0x4, nullptr, 0);
    manager->BuildBindingMap(map, KIS_INFO_PARSE);
    EXPECT_EQ(map.count(KIS_ACTION{0, 0x6}), 1u);
    EXPECT_EQ(map.count(KIS_ACTION{0, 0xC}), 0u) << "button B's binding still hides 12";
}

namespace {

// A command callback that records its runs.
class RecordingCommand final : public KISRefCounted<KISCommandCallback> {
public:
    int32_t RunCommand(const char16_t* command, int32_t phase, KCSPen* pen, uint8_t* button) override
    {
        runs.push_back({command, phase, pen, *button});
        return 0;
    }
    struct Run {
        std::u16string command;
        int32_t phase;
        KCSPen* pen;
        uint8_t button;
    };
    std::vector<Run> runs;
};

} // namespace

TEST_F(BindingsTest, TheCommandManagersCommandsRunThroughTheManager)
{
    MakeManager(false);
    KDKPtr<RecordingCommand> command;
    command.Attach(new RecordingCommand);
    manager->AddCommand(u"Recorded", u"Test::RECORD", command.Get());
    KDKPtr<KOSXMLElement> element;
    ASSERT_TRUE(KDKXMLFactory->CreateElement(u"COMMAND", &element));
    element->SetAttribute(u"INTERACTIVE_COMMAND", u"Test::RECORD");
    EXPECT_FALSE(manager->OnCommand(u"KIS_COMMAND", nullptr)) << "nothing happens without an element";
    EXPECT_TRUE(manager->OnCommand(u"KIS_COMMAND", element.Get()));
    ASSERT_EQ(command->runs.size(), 1u);
    EXPECT_EQ(command->runs[0].command, u"Test::RECORD");
    EXPECT_EQ(command->runs[0].phase, KIS_PHASE_BUTTON);
    EXPECT_EQ(command->runs[0].pen, nullptr);
    EXPECT_EQ(command->runs[0].button, 0);
    // Without any device, enabling asks for a calibration that cannot start.
    EXPECT_FALSE(manager->OnCommand(u"KIS_ENABLE_INTERACTIVE", element.Get()));
    EXPECT_FALSE(manager->OnCommand(u"KIS_CALIBRATE_INTERACTIVE", element.Get()));
    manager->RemoveCommand(u"Test::RECORD");
}

TEST_F(BindingsTest, AnApplicationCommandActsOnPenUpAndButtonsOnly)
{
    MakeManager(false);
    KDKPtr<KOSApplication> application;
    ASSERT_TRUE(KDKApplicationManager->GetApplication(u"PageApp", &application));
    KDKPtr<KISApplicationCommandHandler> handler;
    handler.Attach(new KISApplicationCommandHandler(u"_:NEXT", application.Get()));
    uint8_t button = 0;
    EXPECT_EQ(handler->RunCommand(u"PageApp::_:NEXT", KIS_PHASE_DOWN, nullptr, &button), 0);
    EXPECT_EQ(handler->RunCommand(u"PageApp::_:NEXT", KIS_PHASE_MOVE, nullptr, &button), 0);
    // Not running, and "_" launches nothing.
    EXPECT_EQ(handler->RunCommand(u"PageApp::_:NEXT", KIS_PHASE_UP, nullptr, &button), 1);
    KDKPtr<KOSList> instances;
    ASSERT_TRUE(application->GetInstances(&instances));
    EXPECT_TRUE(instances->IsEmpty());
}
