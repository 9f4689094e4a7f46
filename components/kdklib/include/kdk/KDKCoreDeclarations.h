// Core services that the SDK connects to before the core declares their interfaces: the socket
// factory, the message factory, the message bus and the application manager. The SDK only holds
// them, so each is declared here with its service id and no operations of its own.
//
// Each declaration moves to the core's own header when the core builds the service; the SDK then
// includes that header instead and this file shrinks until it goes. Two different definitions of
// one interface in one deliverable must never exist, so whoever declares one of these in the
// core deletes it here in the same change.
#pragma once

#include "kos/KOSInterface.h"

KOS_DEFINE_ID(IID_KOSSocketFactory, "{62246C43-8458-46AF-962B-31C110297BB7}");
KOS_DEFINE_ID(IID_KOSMessageFactory, "{11BD35E0-BD6C-4B12-A8D1-D0EF87BE0854}");
KOS_DEFINE_ID(IID_KOSMessageBus, "{B96A578E-739E-4D1A-AA8D-8DFFAF9E1DC3}");
KOS_DEFINE_ID(IID_KOSApplicationManager, "{4DC593B1-7F7C-45D7-9477-232F08E74A7F}");

class KOSSocketFactory : public KOSInterface {};
class KOSMessageFactory : public KOSInterface {};
class KOSMessageBus : public KOSInterface {};
class KOSApplicationManager : public KOSInterface {};
