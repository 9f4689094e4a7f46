// The module object of canvasedit over the test core's root, seen through a root that hides or
// adds services: what Initialize registers in the system process and elsewhere, and that a
// failed or undone Initialize leaves nothing behind.
#include <mutex>

#include "EditorTest.h"
#include "KOSModuleImpl.h"
#include "OverlayRoot.h"
#include "kce/KCECommandManager.h"

namespace {

// A command manager that records what the module asks of it and keeps the callbacks.
class RecordingCommandManager final : public KOSRefCounted<KCECommandManager, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KCECommandManager, IID_KOSInterface);
    }
    bool RegisterCommand(const char16_t* name, KCECommandCallback* callback) override
    {
        calls.push_back(u"+" + std::u16string(name));
        if (callbacks.count(name) != 0 || std::u16string(name) == refuse) return false;
        callbacks[name] = callback;
        return true;
    }
    bool UnregisterCommand(const char16_t* name) override
    {
        calls.push_back(u"-" + std::u16string(name));
        callbacks.erase(name);
        return true;
    }
    bool GetCommands(KOSList** out) override
    {
        *out = nullptr;
        return false;
    }
    bool ExecuteCommandFile(const char16_t*) override { return false; }
    bool ExecuteCommand(const char16_t* name, KOSXMLElement* command) override
    {
        auto it = callbacks.find(name);
        if (it == callbacks.end()) return false;
        it->second->OnCommand(name, command);
        return true;
    }
    std::vector<std::u16string> calls;
    std::map<std::u16string, KCECommandCallback*> callbacks;
    std::u16string refuse;
};

const GUID* const kEditorServices[] = {&IID_KOMObjectViewFactory, &IID_KOMSettingsManager, &IID_KOMEditorTools,
                                       &IID_KOMClipboardManager,  &IID_KOMDeviceManager,  &IID_KOMWindowManager};

std::vector<GUID> Ids(KOSList* list)
{
    std::vector<GUID> ids;
    KDKPtr<KOSEnumeration> e;
    if (list == nullptr || !list->GetEnumeration(&e)) return ids;
    while (e->HasMoreElements()) {
        KOSInterface* item = nullptr;
        e->GetNextElement(&item);
        GUID id;
        std::memcpy(&id, static_cast<KOSData*>(item)->GetBuffer(), sizeof id);
        ids.push_back(id);
    }
    return ids;
}

bool Contains(const std::vector<GUID>& ids, const GUID& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

class EditorModuleTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        root.Attach(new OverlayRoot(editorCore.root));
        commands.Attach(new RecordingCommandManager());
    }
    void TearDown() override
    {
        if (module != nullptr) {
            if (initialized) module->Uninitialize();
            module->Release();
        }
        root.Release();
        KDKConnectCore(editorCore.root, nullptr);
        EditorTest::TearDown();
    }
    void Make(uint32_t flags)
    {
        root->flags = flags;
        module = new KOSModuleImpl(root.Get());
    }
    // Which editor services the core's root holds.
    static std::vector<bool> Registered()
    {
        std::vector<bool> held;
        for (const GUID* id : kEditorServices) {
            KOSInterface* service = nullptr;
            held.push_back(editorCore.root->GetService(id, &service));
            if (service != nullptr) service->Release();
        }
        return held;
    }

    KDKPtr<OverlayRoot> root;
    KDKPtr<RecordingCommandManager> commands;
    KOSModuleImpl* module = nullptr;
    bool initialized = false;
};

} // namespace

TEST_F(EditorModuleTest, SystemProcessWithoutTheObjectModel)
{
    for (const GUID* id : {&IID_KOMObjectFactory, &IID_KOMSerializerManager, &IID_KOMInkRecognitionManager})
        root->Set(*id, nullptr);
    root->Set(IID_KCECommandManager, commands.Get());
    Make(KOS_CORE_SYSTEM_PROCESS);
    EXPECT_TRUE(module->IsSystemProcess());

    KDKPtr<KOSList> required, optional, provided;
    ASSERT_TRUE(module->GetRequiredInterfaces(&required, 0));
    ASSERT_TRUE(module->GetOptionalInterfaces(&optional, 0));
    ASSERT_TRUE(module->GetProvidedInterfaces(&provided, 0));
    EXPECT_FALSE(Contains(Ids(required.Get()), IID_KOMSerializerManager));
    EXPECT_TRUE(Contains(Ids(required.Get()), IID_KICActivityWizardFactory));
    EXPECT_TRUE(Contains(Ids(required.Get()), IID_KWSWindowSystem));
    EXPECT_TRUE(Contains(Ids(optional.Get()), IID_KOMSerializerManager));
    std::vector<GUID> expected;
    for (const GUID* id : kEditorServices) expected.push_back(*id);
    EXPECT_EQ(Ids(provided.Get()), expected);

    initialized = module->Initialize();
    ASSERT_TRUE(initialized);
    EXPECT_EQ(module->Commands().Count(), 55u);
    EXPECT_EQ(Registered(), (std::vector<bool>{false, true, true, false, true, true}));
    EXPECT_EQ(commands->calls, (std::vector<std::u16string>{u"+KOM_CHANGE_TOOL", u"+KOM_SEND_COMMAND"}));
    KDKPtr<KOSString> name;
    ASSERT_TRUE(module->GetName(&name));
    EXPECT_EQ(std::u16string(name->GetBuffer()), u"Object View");

    // The two commands reach the editor tools through the command manager.
    KDKPtr<KOSXMLElement> command;
    ASSERT_TRUE(KDKXMLFactory->CreateElement(u"COMMAND", &command));
    command->SetAttribute(u"TOOL", u"ERASER");
    EXPECT_TRUE(commands->ExecuteCommand(u"KOM_CHANGE_TOOL", command.Get()));
    EXPECT_EQ(KOMEditorModule().editorTools->GetCurrentTool(nullptr), KOM_TOOL_ERASER);
    module->OnCommand(u"kom_change_tool", nullptr); // other names are ignored

    initialized = false;
    EXPECT_TRUE(module->Uninitialize());
    EXPECT_EQ(Registered(), std::vector<bool>(6, false));
    EXPECT_EQ(commands->calls.size(), 4u);
    EXPECT_TRUE(commands->callbacks.empty());
}

TEST_F(EditorModuleTest, ClientWithoutTheSerializerManagerHoldsNothing)
{
    root->Set(IID_KOMSerializerManager, nullptr);
    root->Set(IID_KCECommandManager, commands.Get());
    Make(2);
    KDKPtr<KOSList> required;
    ASSERT_TRUE(module->GetRequiredInterfaces(&required, 0));
    EXPECT_TRUE(Contains(Ids(required.Get()), IID_KOMSerializerManager));
    EXPECT_TRUE(Contains(Ids(required.Get()), IID_KICActivityWizardFactory));

    EXPECT_FALSE(module->Initialize());
    EXPECT_EQ(Registered(), std::vector<bool>(6, false));
    const KOMEditorState& state = KOMEditorModule();
    EXPECT_FALSE(state.objectFactory.IsValid());
    EXPECT_FALSE(state.recognitionManager.IsValid());
    EXPECT_FALSE(state.activityWizardFactory.IsValid());
    EXPECT_FALSE(state.settingsManager.IsValid());
    EXPECT_FALSE(state.editorTools.IsValid());
    EXPECT_TRUE(commands->calls.empty());
}

TEST_F(EditorModuleTest, ClientWithoutCommandManagerRegistersAllSixAndUnregistersNoCommand)
{
    root->Set(IID_KCECommandManager, nullptr);
    Make(2);
    initialized = module->Initialize();
    ASSERT_TRUE(initialized);
    EXPECT_EQ(Registered(), std::vector<bool>(6, true));
    const KOMEditorState& state = KOMEditorModule();
    EXPECT_TRUE(state.activityWizardFactory.IsValid());
    EXPECT_NE(state.editorObjectType, 0u);
    EXPECT_EQ(state.clipboardFormat & 0xFFFF0000u, 0xFFFF0000u);
    EXPECT_NE(state.windowCommandIds[0], state.windowCommandIds[1]);
    EXPECT_TRUE(state.recoveryManager.IsValid());

    // A command manager that appears later is not asked to drop names it never gave.
    root->Set(IID_KCECommandManager, commands.Get());
    initialized = false;
    EXPECT_TRUE(module->Uninitialize());
    EXPECT_TRUE(commands->calls.empty());
    EXPECT_EQ(Registered(), std::vector<bool>(6, false));
}

TEST_F(EditorModuleTest, ARefusedCommandFailsInitializeAndOnlyItsOwnNameIsGivenBack)
{
    commands->refuse = u"KOM_SEND_COMMAND";
    root->Set(IID_KCECommandManager, commands.Get());
    Make(2);
    EXPECT_FALSE(module->Initialize());
    EXPECT_EQ(commands->calls,
              (std::vector<std::u16string>{u"+KOM_CHANGE_TOOL", u"+KOM_SEND_COMMAND", u"-KOM_CHANGE_TOOL"}));
    EXPECT_EQ(Registered(), std::vector<bool>(6, false));
}
