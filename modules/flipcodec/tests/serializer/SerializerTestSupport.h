// What the serializer's tests share: the core's strings, containers, streams, geometry and
// graphics made in the test program, the document object factory, and a helper that builds
// flipchart objects from object records.
#pragma once

#include <gtest/gtest.h>

#include <QDataStream>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "FlipchartWriter.h"
#include "KGSGraphicsFactoryImpl.h"
#include "KOMGlobals.h"
#include "KOMObjectFactoryImpl.h"
#include "KOSEventFactoryImpl.h"
#include "KOSGeometryFactoryImpl.h"
#include "KOSIOFactoryImpl.h"
#include "KOSObjectFactoryImpl.h"
#include "KOSSystemImpl.h"
#include "KOSThreadFactoryImpl.h"
#include "KOSXMLFactoryImpl.h"
#include "KPSObjectRegistry.h"
#include "KPSObjectStream.h"
#include "KPSRtfText.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"

class FlipchartCoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The install, the user's folders and the process's private temporary folder are folders
        // of the test's own.
        char pattern[] = "/tmp/flipchart-core-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        runtime = pattern;
        for (const char* variable : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
            setenv(variable, pattern, 1);
        KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
        KDKIOFactory.Attach(KOSIOFactoryImpl::Create());
        KOSSystemImpl* system = KOSSystemImpl::Create();
        system->SetUp(std::u16string(runtime.begin(), runtime.end()).c_str());
        KDKSystem.Attach(system);
        KDKXMLFactory.Attach(KOSXMLFactoryImpl::Create());
        KDKEventFactory.Attach(KOSEventFactoryImpl::Create());
        KDKThreadFactory.Attach(KOSThreadFactoryImpl::Create());
        KDKGeometryFactory.Attach(KOSGeometryFactoryImpl::Create());
        KDKGraphicsFactory.Attach(new KGSGraphicsFactoryImpl());
        KOMResolveEventTypes();
        objects.Attach(KOMObjectFactoryImpl::Create());
        KOMModuleFactory = objects.Get();
        ASSERT_TRUE(KPSEnsureGuiApplication());
    }
    void TearDown() override
    {
        KOMModuleFactory = nullptr;
        objects.Release();
        KDKGraphicsFactory.Release();
        KDKGeometryFactory.Release();
        KDKThreadFactory.Release();
        KDKEventFactory.Release();
        KDKXMLFactory.Release();
        KDKSystem.Release();
        KDKIOFactory.Release();
        KDKObjectFactory.Release();
        std::filesystem::remove_all(runtime);
    }

    static inline KDKPtr<KOMObjectFactoryImpl> objects;
    std::string runtime;
};

inline ::testing::Environment* const kFlipchartCoreEnvironment =
    ::testing::AddGlobalTestEnvironment(new FlipchartCoreEnvironment);

// Reads top-level object records into the registry and answers the first.
template <typename T = KPSPrometheanObject>
T* MakeObject(KPSObjectRegistry& registry, std::initializer_list<QByteArray> objects)
{
    QByteArray bytes = flipchart::ObjectStream(objects);
    QDataStream in(bytes);
    in.setByteOrder(QDataStream::LittleEndian);
    const size_t before = registry.Objects().size();
    KPSReadObjectStream(in, registry);
    return registry.Objects().size() > before ? dynamic_cast<T*>(registry.Objects()[before].get()) : nullptr;
}
