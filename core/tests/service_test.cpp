// Services, their callbacks and the service manager.
#include "CoreServicesTestEnv.h"
#include "kpl/thread.h"

namespace {

// Records "<name>+" for each start and "<name>-" for each stop it is asked for.
class LoggingCallback final : public KOSServiceCallback {
public:
    LoggingCallback(std::vector<std::string>* log, std::string name) : m_log(log), m_name(std::move(name)) {}
    bool Start() override
    {
        m_log->push_back(m_name + "+");
        return agree;
    }
    bool Stop() override
    {
        m_log->push_back(m_name + "-");
        return agree;
    }

    bool agree = true;

private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

class ServiceTest : public CoreServicesTest {
protected:
    KOSRef<KOSService> NewService(KOSServiceCallback* callback, const char16_t* name = u"Test")
    {
        KOSRef<KOSService> service;
        EXPECT_TRUE(serviceFactory->CreateService(name, u"A test service.", callback, 0, service.out()));
        return service;
    }
    KOSRef<KOSList> Services(uint32_t include, uint32_t exclude)
    {
        KOSRef<KOSList> list;
        EXPECT_TRUE(serviceManager->GetServices(include, exclude, list.out(), 0));
        return list;
    }
    KOSRef<KOSService> SystemServices()
    {
        KOSInterface* head = nullptr;
        Services(0, 0)->GetHead(&head);
        return KOSRef<KOSService>::Hold(static_cast<KOSService*>(head));
    }
};

TEST_F(ServiceTest, SystemServicesIsTheFirstServiceAndManagesTheCallbacks)
{
    KOSRef<KOSService> system = SystemServices();
    ASSERT_TRUE(system);
    EXPECT_EQ(system->GetId(), 0u);
    EXPECT_EQ(system->GetState(), 0x2u);
    KOSRef<KOSString> name, description;
    ASSERT_TRUE(system->GetName(name.out()));
    ASSERT_TRUE(system->GetDescription(description.out()));
    EXPECT_TRUE(name->IsEqual(u"System Services"));
    EXPECT_TRUE(description->IsEqual(u"This service manages system and module services."));
}

TEST_F(ServiceTest, CallbacksStartInOrderAndStopInReverseAndADuplicateIsRefused)
{
    std::vector<std::string> log;
    LoggingCallback a(&log, "a"), b(&log, "b"), c(&log, "c"), late(&log, "late"), removed(&log, "removed");
    for (LoggingCallback* callback : {&a, &b, &c}) EXPECT_TRUE(serviceManager->AddCallback(callback));
    EXPECT_FALSE(serviceManager->AddCallback(&b));
    EXPECT_TRUE(serviceManager->AddCallback(&removed));
    serviceManager->RemoveCallback(&removed); // not started: removed without a stop
    EXPECT_TRUE(log.empty());

    // The fixture's own callbacks (event hosts, timer) run too; only ours are logged.
    StartServices();
    EXPECT_EQ(log, (std::vector<std::string>{"a+", "b+", "c+"}));
    log.clear();
    EXPECT_TRUE(serviceManager->AddCallback(&late)); // started at once
    serviceManager->RemoveCallback(&b);               // stopped at once
    EXPECT_EQ(log, (std::vector<std::string>{"late+", "b-"}));
    log.clear();
    StopServices();
    EXPECT_EQ(log, (std::vector<std::string>{"late-", "c-", "a-"}));
    for (LoggingCallback* callback : {&a, &c, &late}) serviceManager->RemoveCallback(callback);
}

TEST_F(ServiceTest, AServiceCallsItsCallbackOnlyForRealChangesAndCastsThem)
{
    StartServices(); // hosts
    KOSRef<KOSEventHost> host = DefaultHost();
    std::vector<std::string> log;
    LoggingCallback callback(&log, "s");
    KOSRef<KOSService> service = NewService(&callback);
    KOSRef<KOSEventSource> source;
    ASSERT_TRUE(service->GetEventSource(source.out()));
    CodeListener codes;
    host->AddListener(source.get(), codes.listener());

    callback.agree = false;
    EXPECT_TRUE(service->Start()); // refused: still true, still stopped, nothing cast
    EXPECT_FALSE(service->IsRunning());
    callback.agree = true;
    EXPECT_TRUE(service->SetState(0, KOS_SERVICE_RUNNING));
    EXPECT_TRUE(service->IsRunning());
    EXPECT_TRUE(service->Start()); // running: the callback is not asked again
    callback.agree = false;
    EXPECT_TRUE(service->Stop()); // refused: still running
    EXPECT_TRUE(service->IsRunning());
    callback.agree = true;
    EXPECT_TRUE(service->SetState(KOS_SERVICE_RUNNING, 0));
    EXPECT_FALSE(service->IsRunning());
    EXPECT_TRUE(service->Stop()); // stopped: nothing to do
    EXPECT_EQ(log, (std::vector<std::string>{"s+", "s+", "s-", "s-"}));

    ASSERT_TRUE(codes.codes.WaitFor(6));
    EXPECT_EQ(codes.CodesOf(kcore::g_serviceEventType, 1), (std::vector<uint32_t>{0, 1, 2, 0, 1, 3}));
    host->RemoveListener(source.get(), codes.listener());
}

TEST_F(ServiceTest, GetServicesFiltersByStateInRegistrationOrder)
{
    std::vector<std::string> log;
    LoggingCallback callback(&log, "x");
    KOSRef<KOSService> first = NewService(&callback, u"first"), second = NewService(&callback, u"second");
    EXPECT_EQ(second->GetId(), first->GetId() + 1);
    second->Start();

    struct Case {
        uint32_t include, exclude;
        std::vector<KOSService*> expected;
    } cases[] = {
        {0, 0, {SystemServices().get(), first.get(), second.get()}},
        {KOS_SERVICE_RUNNING, 0, {second.get()}},
        {0, KOS_SERVICE_RUNNING, {SystemServices().get(), first.get()}},
        {0x2, 0, {SystemServices().get()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "include " << c.include << " exclude " << c.exclude);
        KOSRef<KOSList> list = Services(c.include, c.exclude);
        std::vector<KOSService*> listed;
        KOSInterface* item = nullptr;
        while (list->TakeHead(&item)) {
            listed.push_back(static_cast<KOSService*>(item));
            item->Release();
        }
        EXPECT_EQ(listed, c.expected);
    }
    second->Stop();
}

TEST_F(ServiceTest, TheManagerAnnouncesRegistrationsAndKeepsAReleasedServiceAliveForItsListeners)
{
    StartServices();
    KOSRef<KOSEventHost> host = DefaultHost();
    KOSRef<KOSEventSource> managerSource;
    ASSERT_TRUE(serviceManager->GetEventSource(managerSource.out()));
    Recorder<std::pair<uint32_t, uint32_t>> seen; // (code, id read from the subject)
    FunctionListener listener([&](KOSEvent* event) {
        auto* record = static_cast<KOS_OBJECT_EVENT_DATA*>(event->GetData());
        auto* service = static_cast<KOSService*>(record->subjectAccessor(record->subject, 1));
        EXPECT_EQ(KOSEventTypeOf(event->GetType()), kcore::g_serviceEventType);
        EXPECT_EQ(KOSEventGroupOf(event->GetType()), 0u);
        seen.Add({KOSEventCodeOf(event->GetType()), service->GetId()});
    });
    host->AddListener(managerSource.get(), listener.listener());
    uint32_t id = 0;
    {
        KOSRef<KOSService> service = NewService(nullptr);
        id = service->GetId();
    } // released before the host delivers
    ASSERT_TRUE(seen.WaitFor(2));
    EXPECT_EQ(seen.Values(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, id}, {1, id}}));
    EXPECT_EQ(Services(0, 0)->GetCount(), 1u); // "System Services" alone
    host->RemoveListener(managerSource.get(), listener.listener());
}

} // namespace
