// What the SDK needs of the window system to attach it to a module: the ids under which the
// window module registers its factory, its manager and its window system. The SDK only holds the
// three services.
//
// The window module takes these declarations over into its own header (with the operations it
// specifies); the SDK then includes that header instead. One interface is never defined twice in
// one deliverable: the change that declares it there deletes it here.
#pragma once

#include "kos/KOSInterface.h"

KOS_DEFINE_ID(IID_KWSWindowFactory, "{C9D51F7E-37FC-4901-BFEF-34713357F069}");
KOS_DEFINE_ID(IID_KWSWindowManager, "{70D7D023-E48E-4282-A570-8389CA61F6C1}");
KOS_DEFINE_ID(IID_KWSWindowSystem, "{44919CBC-7FF4-44F6-A6B1-A19FB31F8857}");

class KWSWindowFactory : public KOSInterface {};
class KWSWindowManager : public KOSInterface {};
class KWSWindowSystem : public KOSInterface {};
