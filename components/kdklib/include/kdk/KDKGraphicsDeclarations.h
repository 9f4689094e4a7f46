// What the SDK needs of the graphics system to attach it to a module: the ids under which the
// graphics module registers its factory and its manager. The SDK only holds the two services.
//
// The graphics module takes these declarations over into its own header (with the operations it
// specifies); the SDK then includes that header instead. One interface is never defined twice in
// one deliverable: the change that declares it there deletes it here.
#pragma once

#include "kos/KOSInterface.h"

KOS_DEFINE_ID(IID_KGSGraphicsFactory, "{7A3BFF08-C56E-48F4-BB28-D686C82D6AB2}");
KOS_DEFINE_ID(IID_KGSGraphicsManager, "{30932A53-F0F8-48DB-BF5B-0BFA4409F48B}");

class KGSGraphicsFactory : public KOSInterface {};
class KGSGraphicsManager : public KOSInterface {};
