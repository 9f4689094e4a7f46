// The settings manager and the device manager: the defaults, which changes are cast, handed to
// the message manager and to the recovery manager, and the interfaces they answer.
#include "FakeDeviceOperations.h"
#include "FakeDocumentManager.h"
#include "MessageManagerTest.h"
#include "SourceTap.h"

namespace {

// Counts the recovery manager's thread checks.
class CountingRecoveryManager final : public KOMEditorCounted<KSARecoveryManager> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return Answer(this, id, out, IID_KOSInterface); }
    bool IsRecoveryFile(const char16_t*) override { return false; }
    void OfferRecovery(KOMDocumentManager*) override {}
    void AttachDocument(KOMDocumentManager*, KOMDocumentObject*) override {}
    void DetachDocument(KOMDocumentObject*) override {}
    void SetModified(KOMDocumentObject*, bool) override {}
    void UpdateThread(bool stopping) override { checks.push_back(stopping); }
    std::vector<bool> checks;
};

class ProductClass final : public KOMEditorCounted<UnusedClassOperations> {
public:
    explicit ProductClass(uint32_t product) : m_product(product) {}
    bool QueryInterface(const GUID* id, void** out) override { return Answer(this, id, out, IID_KOSInterface); }
    uint32_t GetStyle() override { return 0; }
    uint32_t GetProductID() override { return m_product; }

private:
    uint32_t m_product;
};

// A device with the three ids that name it to the message manager.
class NamedDevice final : public KOMEditorCounted<UnusedDeviceOperations> {
public:
    NamedDevice(uint32_t product, uint32_t device, uint32_t net) : m_device(device), m_net(net)
    {
        if (product != 0) m_class.Attach(new ProductClass(product));
    }
    bool QueryInterface(const GUID* id, void** out) override { return Answer(this, id, out, IID_KOSInterface); }
    uint32_t GetStyle() override { return 0; }
    bool IsConnected() override { return true; }
    uint32_t GetRelationship() override { return 0; }
    uint32_t GetDeviceID() override { return m_device; }
    uint32_t GetNetID() override { return m_net; }
    bool GetChildren(KOSArray** out, uint32_t) override { return None(out); }
    bool GetDeviceClass(KCSDeviceClass** out) override
    {
        *out = m_class.Get();
        if (*out == nullptr) return false;
        (*out)->AddRef();
        return true;
    }

private:
    KDKPtr<KCSDeviceClass> m_class;
    uint32_t m_device, m_net;
};

class SettingsTest : public MessageManagerTest {
protected:
    void SetUp() override
    {
        MessageManagerTest::SetUp();
        recovery = new CountingRecoveryManager();
        KOMEditorModule().recoveryManager.Attach(recovery);
        ASSERT_TRUE(Settings()->GetEventSource(&source));
    }
    uint32_t SettingsCode(uint32_t code) const { return (KOMEventType(KOM_EVENT_SETTINGS) & 0xFFF) << 16 | code; }

    CountingRecoveryManager* recovery = nullptr;
    KDKPtr<KOSEventSource> source;
};

} // namespace

TEST_F(SettingsTest, StartsWithTheDefaults)
{
    KOMSettingsManager* s = Settings();
    const bool values[] = {s->GetAntialiasing(),    s->GetAutoRecovery(),      s->GetAudioFeedback(),
                           s->GetFullScreenBorder(), s->GetConnectOnNew(),      s->GetWakeOnWrite(),
                           s->GetAutoDownloadInk(),  s->GetClearLocalStorage(), s->GetTrashCan(),
                           s->GetOverrideLaunchButton()};
    const bool defaults[] = {s->GetDefaultAntialiasing(),    s->GetDefaultAutoRecovery(),
                             s->GetDefaultAudioFeedback(),   s->GetDefaultFullScreenBorder(),
                             s->GetDefaultConnectOnNew(),    s->GetDefaultWakeOnWrite(),
                             s->GetDefaultAutoDownloadInk(), s->GetDefaultClearLocalStorage(),
                             s->GetDefaultTrashCan(),        s->GetDefaultOverrideLaunchButton()};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(values[i], i != 9) << i;
        EXPECT_EQ(defaults[i], i != 9) << i;
    }
    EXPECT_TRUE(s->GetSnapToGrid());
    EXPECT_TRUE(s->GetSnapToAngle());
    EXPECT_FALSE(s->GetDisplayGrid());
    EXPECT_EQ(s->GetGridSpacing(), 5u);

    KDKPtr<KOSInterface> face;
    EXPECT_TRUE(s->QueryInterface(&IID_KOMSettingsManager, reinterpret_cast<void**>(&face)));
    EXPECT_FALSE(s->QueryInterface(&IID_KOMDeviceManager, reinterpret_cast<void**>(&face)));
    EXPECT_FALSE(face.IsValid());
}

TEST_F(SettingsTest, OnlyChangesAreCastAndHandedOn)
{
    KOMMessageManagerImpl* manager = Make(1);
    ASSERT_NE(manager, nullptr);
    SourceTap tap(source.Get());
    Object()->TakeSentIds();

    // The same ten values and the same grid: nothing at all.
    Settings()->SetNotebookSettings(true, true, true, true, true, true, true, true, true, false, nullptr);
    Settings()->SetGridSettings(true, true, false, 5, nullptr);
    EXPECT_TRUE(tap.Codes().empty());
    EXPECT_TRUE(recovery->checks.empty());
    EXPECT_TRUE(Object()->TakeSentIds().empty());

    // A change made here reaches the recovery manager and the bus, and is cast.
    Settings()->SetNotebookSettings(true, false, true, true, true, true, true, true, true, false, nullptr);
    EXPECT_FALSE(Settings()->GetAutoRecovery());
    EXPECT_EQ(recovery->checks, (std::vector<bool>{false}));
    EXPECT_EQ(tap.Codes(), (std::vector<uint32_t>{SettingsCode(0)}));
    EXPECT_EQ(Object()->TakeSentIds(), (std::vector<uint32_t>{KOM_VALUE_NOTEBOOK_SETTINGS}));

    // A change the message manager applies is stored and cast, not sent back.
    Settings()->SetGridSettings(false, true, true, 12, manager);
    EXPECT_FALSE(Settings()->GetSnapToGrid());
    EXPECT_TRUE(Settings()->GetDisplayGrid());
    EXPECT_EQ(Settings()->GetGridSpacing(), 12u);
    EXPECT_EQ(tap.Codes(), (std::vector<uint32_t>{SettingsCode(1)}));
    EXPECT_TRUE(Object()->TakeSentIds().empty());
    Settings()->SetGridSettings(false, true, true, 13, nullptr);
    EXPECT_EQ(tap.Codes(), (std::vector<uint32_t>{SettingsCode(1)}));
    EXPECT_EQ(Object()->TakeSentIds(), (std::vector<uint32_t>{KOM_VALUE_GRID_SETTINGS}));
    EXPECT_EQ(recovery->checks.size(), 1u);

    // Without a message manager the setters store and cast only.
    KOMEditorModule().messageManager.Release();
    Settings()->SetNotebookSettings(false, false, false, false, false, false, false, false, false, true, nullptr);
    EXPECT_TRUE(Settings()->GetOverrideLaunchButton());
    EXPECT_EQ(tap.Codes(), (std::vector<uint32_t>{SettingsCode(0)}));
    EXPECT_EQ(recovery->checks.size(), 2u);
}

TEST_F(SettingsTest, TheDeviceManagerAsksTheMessageManager)
{
    KOMDeviceManager* devices = KOMEditorModule().deviceManager.Get();
    ASSERT_NE(devices, nullptr);
    EXPECT_FALSE(devices->IsDeviceInUse(nullptr));
    ASSERT_NE(Make(1), nullptr);
    EXPECT_FALSE(devices->IsDeviceInUse(nullptr));
    KDKPtr<KOSEventSource> own;
    EXPECT_TRUE(devices->GetEventSource(&own));
    EXPECT_TRUE(own.IsValid());
    KDKPtr<KOSInterface> face;
    EXPECT_TRUE(devices->QueryInterface(&IID_KOMDeviceManager, reinterpret_cast<void**>(&face)));
    EXPECT_FALSE(devices->QueryInterface(&IID_KOMSettingsManager, reinterpret_cast<void**>(&face)));
}

TEST_F(SettingsTest, ADeviceIsInUseWhileADocumentHoldsItsProductDeviceAndNetIds)
{
    KOMMessageManager* manager = Make(1);
    ASSERT_NE(manager, nullptr);
    KOMDeviceManager* devices = KOMEditorModule().deviceManager.Get();
    KDKPtr<NamedDevice> bar, sameIdsOtherProduct, classless;
    bar.Attach(new NamedDevice(0x00010002, 7, 3));
    sameIdsOtherProduct.Attach(new NamedDevice(0x00030001, 7, 3));
    classless.Attach(new NamedDevice(0, 7, 3));

    FakeDocumentManager document;
    EXPECT_FALSE(devices->IsDeviceInUse(bar.Get()));
    manager->AttachDevice(&document, KOM_DEVICE_ID{0x00010002, 7, 3});
    EXPECT_TRUE(devices->IsDeviceInUse(bar.Get()));
    EXPECT_FALSE(devices->IsDeviceInUse(sameIdsOtherProduct.Get()));
    EXPECT_FALSE(devices->IsDeviceInUse(classless.Get()));
    manager->AttachDevice(&document, KOM_DEVICE_ID{0, 7, 3});
    EXPECT_TRUE(devices->IsDeviceInUse(classless.Get()));
    manager->DetachDevice(&document, KOM_DEVICE_ID{0x00010002, 7, 3});
    EXPECT_FALSE(devices->IsDeviceInUse(bar.Get()));
}
