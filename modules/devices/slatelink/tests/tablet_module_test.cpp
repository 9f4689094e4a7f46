// The module as the loader drives it: its name, the systems it needs, and a started module that
// reads a tablet on the bus and runs an express key's command through the command manager.
#include "IdleDeviceSystem.h"
#include "KOSModuleTabletImpl.h"
#include "OverlayRoot.h"
#include "TabletTestSupport.h"
#include "kce/KCECommandManager.h"

namespace {

// A device manager without devices, for the device system the module attaches.
class NoDevices final : public KOSRefCounted<KCSDeviceManager, KOSAtomicCount> {
public:
    NoDevices() { KDKEventFactory->CreateEventSource(nullptr, nullptr, &m_source); }
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KCSDeviceManager, IID_KOSInterface);
    }
    bool GetDevices(uint32_t, uint32_t, KOSList** out, uint32_t) override { return KDKObjectFactory->CreateList(out); }
    bool IsInitialized() override { return true; }
    bool GetEventSource(KOSEventSource** out) override
    {
        *out = m_source.Get();
        (*out)->AddRef();
        return true;
    }

private:
    KDKPtr<KOSEventSource> m_source;
};

// Counts the commands it runs by name.
class CountingCommands final : public KOSRefCounted<KCECommandManager, KOSAtomicCount> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KCECommandManager, IID_KOSInterface);
    }
    bool RegisterCommand(const char16_t*, KCECommandCallback*) override { return false; }
    bool UnregisterCommand(const char16_t*) override { return true; }
    bool GetCommands(KOSList**) override { return false; }
    bool ExecuteCommandFile(const char16_t*) override { return false; }
    bool ExecuteCommand(const char16_t* name, KOSXMLElement*) override
    {
        std::lock_guard lock(mutex);
        names.emplace_back(name);
        return true;
    }
    std::vector<std::u16string> Names()
    {
        std::lock_guard lock(mutex);
        return names;
    }

private:
    std::mutex mutex;
    std::vector<std::u16string> names;
};

template <class T>
KDKPtr<T> Owned(T* object)
{
    KDKPtr<T> held;
    held.Attach(object);
    return held;
}

using TabletModule = TabletTest;

TEST_F(TabletModule, AStartedModuleReadsTabletsAndRunsTheirKeys)
{
    auto tablet = PlugTablet();
    KDKPtr<CountingCommands> commands = Owned(new CountingCommands);
    KDKPtr<OverlayRoot> overlay = Owned(new OverlayRoot(tabletCore.root));
    overlay->Set(IID_KCSDeviceManager, Owned(new NoDevices).Get());
    overlay->Set(IID_KCSPenManager, Owned(new IdlePens).Get());
    overlay->Set(IID_KCSDeviceFactory, Owned(new IdleDeviceFactory).Get());
    overlay->Set(IID_KCSPenFactory, Owned(new IdlePenFactory).Get());
    overlay->Set(IID_KCECommandManager, commands.Get());

    auto* module = new KOSModuleTabletImpl(overlay.Get());
    KDKPtr<KOSString> name;
    ASSERT_TRUE(module->GetName(&name));
    EXPECT_EQ(std::u16string(name->GetBuffer()), u"Tablet Module");
    ASSERT_TRUE(module->Initialize());
    ASSERT_TRUE(module->Start());
    ASSERT_NE(module->Manager(), nullptr);
    EXPECT_EQ(module->Manager()->Devices().Paths(), std::vector<std::string>{plugged.back()});

    tablet->Send(KeyReport(true, 15));
    tablet->Send(KeyReport(false, 15));
    EXPECT_TRUE(WaitUntil([&] { return commands->Names() == std::vector<std::u16string>{u"KOM_SEND_COMMAND"}; }, 20));

    module->Stop();
    EXPECT_EQ(module->Manager(), nullptr);
    module->Uninitialize();
    module->Release();
}

} // namespace
