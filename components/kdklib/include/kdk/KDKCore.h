// The SDK service pointers: this deliverable's own references to the core services. Every SDK
// class reaches the core through them, never by asking the root again.
//
// They are plain globals of the static SDK library, so each deliverable that links the SDK has
// its own set (the build hides them, as every symbol of a deliverable but its entry points).
// KDKConnectCore fills them and KDKDisconnectCore empties them, both on the thread that makes and
// destroys the deliverable's KDKModule, while no other SDK object of the deliverable exists; any
// thread reads them in between. A null pointer means the service is not connected; code that may
// run unconnected tests the pointer first.
//
// The SDK never changes the process's C locale, which is shared by every thread: numbers are
// written and read with a point through the platform's formatter, which does not depend on it,
// and the core, not each deliverable, sets the process's locale when it is created.
#pragma once

#include "kos/KOSApplication.h"
#include "kos/KOSMessageBus.h"
#include "kos/KOSMessageObject.h"
#include "kos/KOSSocket.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSDebug.h"
#include "kos/KOSEvent.h"
#include "kos/KOSGeometry.h"
#include "kos/KOSIO.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSResource.h"
#include "kos/KOSRoot.h"
#include "kos/KOSService.h"
#include "kos/KOSStringTable.h"
#include "kos/KOSSystem.h"
#include "kos/KOSThread.h"
#include "kos/KOSXML.h"

// The root the deliverable was connected with, as its KOSRoot interface.
extern KDKPtr<KOSRoot> KDKRoot;

// Makes the SDK's strings and containers. Until it is connected, strings behave as empty
// texts and containers as empty collections that stay empty.
extern KDKPtr<KOSObjectFactory> KDKObjectFactory;
extern KDKPtr<KOSEventFactory> KDKEventFactory;
extern KDKPtr<KOSThreadFactory> KDKThreadFactory;
extern KDKPtr<KOSServiceFactory> KDKServiceFactory;
extern KDKPtr<KOSIOFactory> KDKIOFactory;
extern KDKPtr<KOSResourceFactory> KDKResourceFactory;
extern KDKPtr<KOSGeometryFactory> KDKGeometryFactory;
extern KDKPtr<KOSXMLFactory> KDKXMLFactory;
extern KDKPtr<KOSSocketFactory> KDKSocketFactory;
extern KDKPtr<KOSMessageFactory> KDKMessageFactory;
extern KDKPtr<KOSSystem> KDKSystem;
extern KDKPtr<KOSThreadManager> KDKThreadManager;
extern KDKPtr<KOSServiceManager> KDKServiceManager;
extern KDKPtr<KOSMessageBus> KDKMessageBus;
extern KDKPtr<KOSApplicationManager> KDKApplicationManager;
extern KDKPtr<KOSDebug> KDKDebug;

// The atomic counter of the deliverable's objects that are shared between threads: their AddRef
// and Release go through its Increment and Decrement. Made by the connection, not looked up.
extern KDKPtr<KOSThreadExchange> KDKThreadExchange;

// The deliverable's own resource package and its string table, opened by KDKConnectCore when it
// is given a package name, else by KDKModule::InitializeImpl.
extern KDKPtr<KOSResource> KDKModuleResource;
extern KDKPtr<KOSStringTable> KDKModuleStringTable;

// Connects this deliverable's SDK to the core of `root`; `packageName` (a package file name such
// as "canvasedit.krf", found as the resource factory finds packages) may be null. Every pointer
// is given back before it is filled again, so connecting twice leaks nothing. False when the root
// does not answer the KOSRoot id (nothing is fetched), when a core service is missing (the
// services found stay connected until KDKDisconnectCore; no counter and no package then), when
// no counter can be made, or when a package name was given and the package or its string table
// is missing. Logs nothing: the log may be the missing service.
bool KDKConnectCore(KOSRoot* root, const char16_t* packageName);

// Gives back every core service pointer above, the root last.
void KDKDisconnectCore();
