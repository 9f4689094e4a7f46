// The graphics factory object as the module object sees it: its interfaces as plain KOSInterface
// pointers, so that the module object's code needs no declaration of the factory's interfaces
// (the SDK's module base carries its own placeholders for them).
#pragma once

class KOSInterface;
class KOSResourcePropertyFactory;

struct KGSFactoryFaces {
    KOSInterface* object = nullptr;   // one reference, owned by whoever made it
    KOSInterface* factory = nullptr;  // the KGSGraphicsFactory face
    KOSInterface* manager = nullptr;  // the KGSGraphicsManager face
    KOSResourcePropertyFactory* properties = nullptr;
};

// A new factory object; all members null when it cannot be made.
KGSFactoryFaces KGSNewGraphicsFactory();
void KGSFactoryLoadSharedPackages(const KGSFactoryFaces& faces);
void KGSFactoryReleaseSharedPackages(const KGSFactoryFaces& faces);
