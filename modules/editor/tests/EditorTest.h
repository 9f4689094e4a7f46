// The editor's tests run against a core loaded from a temporary install, whose services have
// started with the modules the editor needs (the window and graphics modules, the object model
// and the activity wizard with the modules it requires) on the headless display. The bus rendezvous and port are
// private to the test program. Each test reconnects this program's SDK (a module object under
// test disconnects it when it goes) and leaves the editor's module-wide state empty.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "KOMEditorGlobals.h"
#include "HeadlessTestCore.h"
#include "TemporaryInstall.h"
#include "TestEnvironment.h"
#include "kdk/KDKCore.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kic/KICActivityWizard.h"
#include "kom/KOMTypes.h"
#include "kos/KOSCore.h"
#include "kpl/display.h"
#include "kpl/named.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"

// The multimedia module is there for the activity wizard; a test program built with
// KAVRA_EDITOR_TESTS_WITH_MEDIA also has the core start its services.
#ifdef KAVRA_EDITOR_TESTS_WITH_MEDIA
#include "kms/KMSMultimedia.h"
#define KAVRA_EDITOR_TEST_MEDIA_SERVICES \
    , IID_KMSMultimediaFactory, IID_KMSMultimediaManager, IID_KMSMultimediaSystem, IID_KMSAudioManager
#else
#define KAVRA_EDITOR_TEST_MEDIA_SERVICES
#endif

inline HeadlessTestCore editorCore;

class EditorEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        editorCore.Start("canvasedit", 50000,
                         {"framekit.so", "paintkit.so", "docmodel.so", "mediakit.so", "helpview.so", "assetmodel.so",
                          "packstore.so", "lessonbuilder.so"},
                         2,
                         {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory,
                          IID_KGSGraphicsManager, IID_KOMObjectFactory, IID_KOMSerializerManager,
                          IID_KOMInkRecognitionManager, IID_KICActivityWizardFactory KAVRA_EDITOR_TEST_MEDIA_SERVICES});
    }
    void TearDown() override
    {
        KDKDisconnectCore();
        editorCore.Stop();
    }
};

inline const bool kEditorEnvironmentAdded = [] {
    ::testing::AddGlobalTestEnvironment(new EditorEnvironment);
    return true;
}();

// Stands `service` in for the core's service `id` while it lives; the core's own (such as the
// multimedia factory of the module the activity wizard brings) is registered again after.
class StandInService {
public:
    StandInService(const GUID& id, KOSInterface* service) : m_id(id)
    {
        if (editorCore.root->GetService(&id, &m_previous) && m_previous.IsValid())
            editorCore.root->UnregisterService(&id);
        m_registered = editorCore.root->RegisterService(&id, service);
    }
    ~StandInService()
    {
        if (m_registered) editorCore.root->UnregisterService(&m_id);
        if (m_previous.IsValid()) editorCore.root->RegisterService(&m_id, m_previous.Get());
    }
    StandInService(const StandInService&) = delete;
    StandInService& operator=(const StandInService&) = delete;
    bool Registered() const { return m_registered; }

private:
    GUID m_id;
    KDKPtr<KOSInterface> m_previous;
    bool m_registered = false;
};

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(editorCore.root, nullptr);
        ASSERT_TRUE(KDKConnectCore(editorCore.root, nullptr) || KDKEventFactory.IsValid());
        KOMResolveEditorEventTypes();
    }
    void TearDown() override { KOMClearEditorModule(); }
};
