// The editor's tests run against a core loaded from a temporary install, whose services have
// started with the modules the editor needs (the window and graphics modules, the object model
// and the activity wizard stand-in) on the headless display. The bus rendezvous and port are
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

// A test program built with KAVRA_EDITOR_TESTS_WITH_MEDIA runs the multimedia module in its core too.
#ifdef KAVRA_EDITOR_TESTS_WITH_MEDIA
#include "kms/KMSMultimedia.h"
#define KAVRA_EDITOR_TEST_MEDIA_MODULE , "mediakit.so"
#define KAVRA_EDITOR_TEST_MEDIA_SERVICES \
    , IID_KMSMultimediaFactory, IID_KMSMultimediaManager, IID_KMSMultimediaSystem, IID_KMSAudioManager
#else
#define KAVRA_EDITOR_TEST_MEDIA_MODULE
#define KAVRA_EDITOR_TEST_MEDIA_SERVICES
#endif

inline HeadlessTestCore editorCore;

class EditorEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        editorCore.Start("canvasedit", 50000,
                         {"framekit.so", "paintkit.so", "docmodel.so", "activitystandin.so" KAVRA_EDITOR_TEST_MEDIA_MODULE}, 2,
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
