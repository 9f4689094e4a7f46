// The SDK service pointers: this deliverable's own references to the core services. Every SDK
// class reaches the core through them, never by asking the root again.
//
// They are plain globals of the static SDK library, so each deliverable that links the SDK has
// its own set (the build hides them, as every symbol of a deliverable but its entry points).
// They are written only while no other SDK object of the deliverable exists, and read from any
// thread in between. A null pointer means the service is not connected; code that may run
// unconnected tests the pointer first.
#pragma once

#include "kdk/KDKPtr.h"
#include "kos/KOSObjectFactory.h"

// Makes the SDK's strings and containers. Until it is connected, strings behave as empty
// texts and containers as empty collections that stay empty.
extern KDKPtr<KOSObjectFactory> KDKObjectFactory;
