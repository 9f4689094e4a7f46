// Resource packages: zip archives with the extension .krf holding a resource document
// ("resource.xml"), its localized variants ("resource[<locale>].xml") and the entries the document
// names (images, sounds). The resource factory opens a package once, merges the document of the
// current locale into the base document and builds one typed property per table kind through the
// property factory registered for that kind.
//
// Every user-visible text, window layout, image and sound comes from these packages by name: the
// core opens kos_oem.krf and kos_common.krf at start-up, every module its own package and every
// program "app_<name>.krf".
#pragma once

#include "kos/KOSIO.h"
#include "kos/KOSXML.h"

KOS_DEFINE_ID(IID_KOSResourceFactory, "{82F48744-ED27-4B7F-878C-6D425C4CC43F}");
KOS_DEFINE_ID(IID_KOSResourcePropertyManager, "{F18F59C2-B099-433B-BA43-2AF1C38E3560}");
KOS_DEFINE_ID(IID_KOSResourcePropertyFactory, "{05C71F7B-EBE4-49C4-B16A-B416E15E0B8D}");
KOS_DEFINE_ID(IID_KOSResource, "{9BC69AB7-0072-4FBD-B933-75CB1E03EA73}");
KOS_DEFINE_ID(IID_KOSResourceProperty, "{7ECFCF16-F966-434C-B742-92DE03691A66}");

// The property kinds of a resource document: each is the tag of a table below RESOURCE and the
// name its property factory is registered under.
inline constexpr char16_t KOS_RESOURCE_STRINGTABLE[] = u"STRINGTABLE";
inline constexpr char16_t KOS_RESOURCE_WINDOWTABLE[] = u"WINDOWTABLE";
inline constexpr char16_t KOS_RESOURCE_IMAGETABLE[] = u"IMAGETABLE";
inline constexpr char16_t KOS_RESOURCE_AUDIOTABLE[] = u"AUDIOTABLE";

// The name of the base document of every resource package.
inline constexpr char16_t KOS_RESOURCE_DOCUMENT[] = u"resource.xml";

// One typed table of an opened package, made by the factory of its kind.
class KOSResourceProperty : public KOSInterface {
public:
    // A new string naming the property's kind, e.g. "STRINGTABLE".
    virtual bool GetKind(KOSString** out) = 0;
};

// One opened package. Built completely when it is opened; its document and properties never
// change afterwards. Its count is atomic; OpenEntry may be called from several threads.
class KOSResource : public KOSInterface {
public:
    // The property of that kind made when the package was opened, with a reference for the
    // caller; false (out null) when there is none. Properties are never made later: a package
    // opened before a factory was registered has no property of its kind.
    virtual bool GetProperty(const char16_t* kind, KOSResourceProperty** out) = 0;
    // The merged resource document (the same object on every call), with a reference for the
    // caller; false (out null) for a resource that was handed out unopened.
    virtual bool GetResourceDocument(KOSXMLDocument** out) = 0;
    // A new stream positioned on the entry of exactly that name, open for reading; with an
    // empty name a file stream over the whole package. Closing the stream closes the entry.
    // False (out null) when the entry does not exist or the package cannot be read.
    virtual bool OpenEntry(const char16_t* name, KOSIO** out) = 0;
};

// Makes the property of one kind for a resource. Not counted by the manager's callers: the
// manager holds a reference on each registered factory.
class KOSResourcePropertyFactory : public KOSInterface {
public:
    // A new property (one reference) read from the resource's document and entries; false with
    // out null when the resource has no usable table of this factory's kind. Called with the
    // manager's registry lock held.
    virtual bool CreateProperty(KOSResource* resource, KOSResourceProperty** out) = 0;
};

// The registry of property factories, a core service. Safe from any thread.
class KOSResourcePropertyManager : public KOSInterface {
public:
    // Maps `kind` to `factory`, replacing a factory registered before under that kind; always
    // true.
    virtual bool RegisterPropertyFactory(const char16_t* kind, KOSResourcePropertyFactory* factory) = 0;
    // Forgets the kind; always true.
    virtual bool UnregisterPropertyFactory(const char16_t* kind) = 0;
};

// Opens packages, a core service. Safe from any thread; every call opens the package anew.
class KOSResourceFactory : public KOSInterface {
public:
    // `name` is a package file name or path: used as it is when it names an existing file
    // (relative to the process's current folder), otherwise looked for in the install's
    // resources folder. `documentName` is the base document's entry, KOS_RESOURCE_DOCUMENT for
    // every resource package ("manifest.xml" for application manifests). False (out null) when
    // the package cannot be read or holds no loadable document. When not even a path can be
    // formed (no file system, no resources folder) the resource is handed out unopened: it has
    // no document and no properties.
    virtual bool OpenResource(const char16_t* name, const char16_t* documentName, KOSResource** out) = 0;
};
