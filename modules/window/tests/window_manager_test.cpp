// The window manager: numbers, listing, announcements and the live count.
#include "FramekitTest.h"
#include "KWSWindowBase.h"

using namespace kpl;

namespace {

// A window object that was never created, so never registered.
class Unregistered final : public KWSWindowBase<KWSWindow> {
public:
    Unregistered() : KWSWindowBase(0) {}
};

KDKPtr<KOSEventCasterControl> ManagerCaster()
{
    KDKPtr<KOSEventCasterControl> caster;
    EXPECT_TRUE(Framekit::host->Manager()->GetEventCaster(&caster));
    return caster;
}

} // namespace

TEST(WindowManager, NumbersAreNeverReusedAndTheLiveCountDropsWhenTheRemovalEventIsReleased)
{
    KWSWindowManagerImpl* manager = Framekit::host->Manager();
    KDKPtr<KOSEventCasterControl> caster = ManagerCaster();
    EventLog log;
    KDKPtr<KOSEvent> heldRemoval;
    log.onEvent = [&](KOSEvent* event) {
        const KOS_EVENT_DATA* data = event->GetData();
        if (KOSEventGroupOf(data->code) == KWS_FAMILY_REGISTRY && KOSEventCodeOf(data->code) == 1) {
            heldRemoval = event; // a listener still holding the event keeps the window counted
        }
    };
    ASSERT_TRUE(caster->AddListener(log.listener.Get()));

    KWSWindow* first = MakeWindow(0, 0, 40, 40);
    const uint32_t firstNumber = first->GetID();
    const uint32_t live = manager->GetLiveCount();
    first->Release();
    Drain();
    ASSERT_TRUE(heldRemoval.IsValid());
    EXPECT_EQ(manager->GetLiveCount(), live);
    heldRemoval.Release();
    EXPECT_EQ(manager->GetLiveCount(), live - 1);

    KWSWindow* second = MakeWindow(0, 0, 40, 40);
    EXPECT_EQ(second->GetID(), firstNumber + 1);
    KWSWindow* stranger = new Unregistered;
    EXPECT_FALSE(manager->RemoveWindow(stranger)); // not registered: nothing is cast
    stranger->Release();
    auto registry = log.Take(KWS_FAMILY_REGISTRY);
    EXPECT_EQ(registry, (std::vector<Seen>{{KWS_FAMILY_REGISTRY, 0}, {KWS_FAMILY_REGISTRY, 1}, {KWS_FAMILY_REGISTRY, 0}}));
    caster->RemoveListener(log.listener.Get());
    log.onEvent = nullptr;
    second->Release();
    Drain();
}

TEST(WindowManager, ListsWindowsByStyleAndRepeatsOnlyStateEvents)
{
    KWSWindowManagerImpl* manager = Framekit::host->Manager();
    KWSWindow* plain = MakeWindow(0, 0, 40, 40);
    KWSWindow* top = MakeWindow(0, 0, 40, 40, KWS_STYLE_VISIBLE | KWS_STYLE_TOPMOST);

    auto listed = [&](uint32_t required, uint32_t excluded, uint32_t kind) {
        KDKPtr<KOSList> list;
        EXPECT_TRUE(manager->GetWindows(required, excluded, &list, kind));
        std::vector<KOSInterface*> out;
        KDKPtr<KOSEnumeration> walk;
        list->GetEnumeration(&walk);
        while (walk->HasMoreElements()) {
            KOSInterface* item = nullptr;
            walk->GetNextElement(&item);
            out.push_back(item);
        }
        return out;
    };
    auto all = listed(0, 0, KWS_WINDOWS_ALL);
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2], static_cast<KOSInterface*>(plain)); // registration order
    EXPECT_EQ(all.back(), static_cast<KOSInterface*>(top));
    EXPECT_TRUE(listed(0, 0, 0).empty());
    auto topMost = listed(KWS_STYLE_VISIBLE | KWS_STYLE_TOPMOST, 0, KWS_WINDOWS_ALL);
    EXPECT_EQ(std::count(topMost.begin(), topMost.end(), static_cast<KOSInterface*>(top)), 1);
    EXPECT_EQ(std::count(topMost.begin(), topMost.end(), static_cast<KOSInterface*>(plain)), 0);
    auto notTop = listed(KWS_STYLE_VISIBLE, KWS_STYLE_TOPMOST, KWS_WINDOWS_ALL);
    EXPECT_EQ(std::count(notTop.begin(), notTop.end(), static_cast<KOSInterface*>(top)), 0);

    KDKPtr<KOSEventCasterControl> caster = ManagerCaster();
    EventLog log;
    caster->AddListener(log.listener.Get());
    ASSERT_TRUE(plain->SetMinimumSize(30, 30));
    KWSRaiseInputEvent(KWS_INPUT_MOUSE_MOVE, 0, 0, 1, 1, plain, CoreOf(plain)->GetCaster());
    EXPECT_EQ(log.Take(KWS_FAMILY_STATE), (std::vector<Seen>{{KWS_FAMILY_STATE, KWS_STATE_MINIMUM_SIZE}}));
    EXPECT_TRUE(log.Take(KWS_FAMILY_INPUT).empty());
    caster->RemoveListener(log.listener.Get());
    plain->Release();
    top->Release();
    Drain();
}
