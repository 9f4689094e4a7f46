// Components: installable units of the suite, each described by a descriptor (a .kcd XML file)
// with a name, a version, descriptive texts, package properties and implementations for sets of
// platforms, with the locations of their package files and the components they depend on.
//
// Descriptor format (element and attribute names upper case, compared exactly):
//   <SOFTPKG NAME="..." VERSION="a,b,c,d">
//     <TITLE>text</TITLE> <ABSTRACT>text</ABSTRACT> <WEBPAGE>text</WEBPAGE>
//     <CMVERSION VALUE="a,b,c,d"/>
//     <PKGINFO><ENTRY KEY="k" VALUE="v"/>...</PKGINFO>     (a later PKGINFO replaces the map)
//     <IMPLEMENTATION>                                       (repeatable, kept in file order)
//       <OS VALUE="WinNT|Win9X|MacOSX|Linux"><OSVERSION VALUE="a,b,c,d"/>...</OS>
//       <PROCESSOR VALUE="x86|x64"/> <LANGUAGE VALUE="..."/> <IMPLTYPE VALUE="..."/>
//       <CODEBASE HREF="url" SHA256="hex"/>...  <MEMSIZE VALUE="n"/> <DISKSIZE VALUE="n"/>
//       <DEPENDENCY ACTION="GROUP|INSTALL"><SOFTPKG NAME="..." VERSION="..."/>...</DEPENDENCY>
//     </IMPLEMENTATION>
//   </SOFTPKG>
// SHA256 (optional; readers that do not know it ignore it) is the package's SHA-256 digest in hex:
// a package that does not match it is not installed. DISKSIZE is the package's size in kilobytes.
// A version text "a,b,c,d" reads major a, minor b, build d, extra c (missing numbers are 0, a
// number outside 32 bits reads 0); versions compare by major, minor, then build.
#pragma once

#include <cstdint>

#include "kos/KOSCollections.h"
#include "kos/KOSString.h"

KOS_DEFINE_ID(IID_KCMComponent, "{58B8B845-3D41-4207-BA6F-4235CE58E7E7}");
KOS_DEFINE_ID(IID_KCMImplementation, "{8DAB454F-C064-4EB1-A101-3C63F62F02FB}");
KOS_DEFINE_ID(IID_KCMDependency, "{95EA4CF8-88F6-42FF-96CC-56B24C903283}");

// Install states (bits; callers may ask for several at once).
inline constexpr uint32_t KCM_STATE_INSTALLED = 1; // in the installed folder
inline constexpr uint32_t KCM_STATE_UPDATE = 2;    // newer than a known one of the same major version
inline constexpr uint32_t KCM_STATE_AVAILABLE = 4; // not installed, or newer with another major version

// Dependency actions.
inline constexpr uint32_t KCM_ACTION_NONE = 0;
inline constexpr uint32_t KCM_ACTION_INSTALL = 1;
inline constexpr uint32_t KCM_ACTION_GROUP = 2;

// Operating-system and processor codes of the fit test.
inline constexpr uint32_t KCM_OS_WINNT = 0;
inline constexpr uint32_t KCM_OS_WIN9X = 1;
inline constexpr uint32_t KCM_OS_MACOSX = 0x100000;
inline constexpr uint32_t KCM_OS_LINUX = 0x200000;
inline constexpr uint32_t KCM_OS_OTHER = 0xFFFFF;
inline constexpr uint32_t KCM_PROCESSOR_X86 = 0;
inline constexpr uint32_t KCM_PROCESSOR_X64 = 1;
inline constexpr uint32_t KCM_PROCESSOR_OTHER = 0xFFFFF;

// A component's version. For the VERSION text "a,b,c,d": major a, minor b, build d, extra c.
struct KCM_VERSION {
    uint32_t major;
    uint32_t minor;
    uint32_t build;
    uint32_t extra;
};

class KCMImplementation;

class KCMComponent : public KOSInterface {
public:
    virtual bool GetFilePath(KOSString** out) = 0;
    virtual bool GetName(KOSString** out) = 0;
    virtual bool GetTitle(KOSString** out) = 0;
    virtual bool GetAbstract(KOSString** out) = 0;
    virtual bool GetWebPage(KOSString** out) = 0;
    // Fills `out` and returns it.
    virtual KCM_VERSION* GetVersion(KCM_VERSION* out) = 0;
    // False (out null) when there is no such key.
    virtual bool GetPackageInfo(const char16_t* key, KOSString** out) = 0;
    virtual uint32_t GetInstallState() = 0;
    // The first implementation that fits the running system; false (out null) when none does.
    virtual bool GetImplementation(KCMImplementation** out) = 0;
    // A new list of every implementation in file order. `flag` has no effect.
    virtual bool GetImplementations(KOSList** out, bool flag) = 0;
    virtual bool HasImplementation() = 0;
};

// The list operations answer a new list of strings (or of KCMDependency); `flag` has no effect.
class KCMImplementation : public KOSInterface {
public:
    // An OS value other than the four names is listed as an empty name.
    virtual bool GetOperatingSystems(KOSList** out, bool flag) = 0;
    // The minimum version texts of "WinNT", "Win9X", "MacOSX" or "Linux"; empty for other names.
    virtual bool GetOSVersions(const char16_t* osName, KOSList** out, bool flag) = 0;
    virtual bool GetProcessors(KOSList** out, bool flag) = 0;
    virtual bool GetLanguages(KOSList** out, bool flag) = 0;
    virtual bool GetImplementationType(KOSString** out) = 0;
    // The package locations in file order: alternatives, tried in turn.
    virtual bool GetCodeBases(KOSList** out, bool flag) = 0;
    virtual bool GetDependencies(KOSList** out, bool flag) = 0;
    virtual int32_t GetDiskSize() = 0;
    virtual int32_t GetMemorySize() = 0;
};

class KCMDependency : public KOSInterface {
public:
    virtual uint32_t GetAction() = 0;
    // A new list of the components the dependency was resolved to (empty before).
    virtual bool GetComponents(KOSList** out, bool flag) = 0;
};
