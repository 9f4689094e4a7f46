// The browser plug-in interface as the Flash host speaks it: the records, numbers and function
// tables of the published Netscape plug-in interface, in the flavour where the plug-in is asked
// for its entry points before it is initialised and paints into a device context handed in its
// window record. Declared here from the published interface's description; only what the host
// and its test plug-in use.
#pragma once

#include <cstdint>

extern "C" {

using NPError = int16_t;
using NPBool = uint8_t;
using NPReason = int16_t;
using NPMIMEType = char*;

// Errors.
inline constexpr NPError NPERR_NO_ERROR = 0;
inline constexpr NPError NPERR_GENERIC_ERROR = 1;
inline constexpr NPError NPERR_INVALID_INSTANCE_ERROR = 2;
inline constexpr NPError NPERR_STREAM_NOT_SEEKABLE = 13;

// Stream end reasons.
inline constexpr NPReason NPRES_DONE = 0;
inline constexpr NPReason NPRES_NETWORK_ERR = 1;

// Stream types and instance modes.
inline constexpr uint16_t NP_NORMAL = 1;
inline constexpr uint16_t NP_EMBED = 1;

// The window kinds of NPWindow::type.
inline constexpr int32_t NPWindowTypeDrawable = 2;

// Plug-in values asked with NPP_GetValue.
inline constexpr int32_t NPPVpluginWindowBool = 3;
inline constexpr int32_t NPPVpluginScriptableNPObject = 15;

// Browser values asked with NPN_GetValue.
inline constexpr int32_t NPNVxDisplay = 1;
inline constexpr int32_t NPNVxtAppContext = 2;
inline constexpr int32_t NPNVnetscapeWindow = 3;
inline constexpr int32_t NPNVjavascriptEnabledBool = 4;
inline constexpr int32_t NPNVasdEnabledBool = 5;
inline constexpr int32_t NPNVisOfflineBool = 6;
inline constexpr int32_t NPNVserviceManager = 10;
inline constexpr int32_t NPNVDOMElement = 11;
inline constexpr int32_t NPNVDOMWindow = 12;
inline constexpr int32_t NPNVWindowNPObject = 15;
inline constexpr int32_t NPNVPluginElementNPObject = 16;
inline constexpr int32_t NPNVSupportsWindowless = 17;

// The window messages the host sends with NPP_HandleEvent.
inline constexpr uint16_t NP_WM_SETFOCUS = 7;
inline constexpr uint16_t NP_WM_KILLFOCUS = 8;
inline constexpr uint16_t NP_WM_PAINT = 15;
inline constexpr uint16_t NP_WM_KEYDOWN = 256;
inline constexpr uint16_t NP_WM_KEYUP = 257;
inline constexpr uint16_t NP_WM_CHAR = 258;
inline constexpr uint16_t NP_WM_MOUSEMOVE = 512;
inline constexpr uint16_t NP_WM_LBUTTONDOWN = 513;
inline constexpr uint16_t NP_WM_LBUTTONUP = 514;
inline constexpr uint16_t NP_WM_LBUTTONDBLCLK = 515;
inline constexpr uint16_t NP_WM_MBUTTONDOWN = 519;
inline constexpr uint16_t NP_WM_MBUTTONUP = 520;
inline constexpr uint16_t NP_WM_MBUTTONDBLCLK = 521;
inline constexpr uint32_t NP_MK_LBUTTON = 0x1;
inline constexpr uint32_t NP_MK_SHIFT = 0x4;
inline constexpr uint32_t NP_MK_CONTROL = 0x8;
inline constexpr uint32_t NP_MK_MBUTTON = 0x10;

struct NPP_t {
    void* pdata; // the plug-in's
    void* ndata; // the browser's
};
using NPP = NPP_t*;

struct NPRect {
    uint16_t top;
    uint16_t left;
    uint16_t bottom;
    uint16_t right;
};

struct NPWindow {
    void* window; // the memory device context the plug-in paints into
    int32_t x;
    int32_t y;
    uint32_t width;
    uint32_t height;
    NPRect clipRect;
    int32_t type;
};

struct NPEvent {
    uint16_t event;
    uint32_t wParam;
    uint32_t lParam;
};

struct NPStream {
    void* pdata;
    void* ndata;
    const char* url;
    uint32_t end;
    uint32_t lastmodified;
    void* notifyData;
    const char* headers;
};

struct NPSavedData {
    int32_t len;
    void* buf;
};

struct NPPrint;

// Scripting.
using NPIdentifier = void*;
struct NPObject;
struct NPClass;

struct NPString {
    const char* UTF8Characters;
    uint32_t UTF8Length;
};

enum NPVariantType : uint32_t {
    NPVariantType_Void = 0,
    NPVariantType_Null = 1,
    NPVariantType_Bool = 2,
    NPVariantType_Int32 = 3,
    NPVariantType_Double = 4,
    NPVariantType_String = 5,
    NPVariantType_Object = 6,
};

struct NPVariant {
    NPVariantType type;
    union {
        bool boolValue;
        int32_t intValue;
        double doubleValue;
        NPString stringValue;
        NPObject* objectValue;
    } value;
};

using NPAllocateFunctionPtr = NPObject* (*)(NPP, NPClass*);
using NPDeallocateFunctionPtr = void (*)(NPObject*);
using NPInvalidateFunctionPtr = void (*)(NPObject*);
using NPHasMethodFunctionPtr = bool (*)(NPObject*, NPIdentifier);
using NPInvokeFunctionPtr = bool (*)(NPObject*, NPIdentifier, const NPVariant*, uint32_t, NPVariant*);
using NPInvokeDefaultFunctionPtr = bool (*)(NPObject*, const NPVariant*, uint32_t, NPVariant*);
using NPHasPropertyFunctionPtr = bool (*)(NPObject*, NPIdentifier);
using NPGetPropertyFunctionPtr = bool (*)(NPObject*, NPIdentifier, NPVariant*);
using NPSetPropertyFunctionPtr = bool (*)(NPObject*, NPIdentifier, const NPVariant*);
using NPRemovePropertyFunctionPtr = bool (*)(NPObject*, NPIdentifier);
using NPEnumerationFunctionPtr = bool (*)(NPObject*, NPIdentifier**, uint32_t*);
using NPConstructFunctionPtr = bool (*)(NPObject*, const NPVariant*, uint32_t, NPVariant*);

struct NPClass {
    uint32_t structVersion;
    NPAllocateFunctionPtr allocate;
    NPDeallocateFunctionPtr deallocate;
    NPInvalidateFunctionPtr invalidate;
    NPHasMethodFunctionPtr hasMethod;
    NPInvokeFunctionPtr invoke;
    NPInvokeDefaultFunctionPtr invokeDefault;
    NPHasPropertyFunctionPtr hasProperty;
    NPGetPropertyFunctionPtr getProperty;
    NPSetPropertyFunctionPtr setProperty;
    NPRemovePropertyFunctionPtr removeProperty;
    NPEnumerationFunctionPtr enumerate;
    NPConstructFunctionPtr construct;
};

struct NPObject {
    NPClass* _class;
    uint32_t referenceCount;
};

// The plug-in's functions, filled by NP_GetEntryPoints.
struct NPPluginFuncs {
    uint16_t size;
    uint16_t version;
    NPError (*newp)(NPMIMEType, NPP, uint16_t mode, int16_t argc, char* argn[], char* argv[], NPSavedData*);
    NPError (*destroy)(NPP, NPSavedData**);
    NPError (*setwindow)(NPP, NPWindow*);
    NPError (*newstream)(NPP, NPMIMEType, NPStream*, NPBool seekable, uint16_t* type);
    NPError (*destroystream)(NPP, NPStream*, NPReason);
    void (*asfile)(NPP, NPStream*, const char*);
    int32_t (*writeready)(NPP, NPStream*);
    int32_t (*write)(NPP, NPStream*, int32_t offset, int32_t len, void* buffer);
    void (*print)(NPP, NPPrint*);
    int16_t (*event)(NPP, void* event);
    void (*urlnotify)(NPP, const char* url, NPReason, void* notifyData);
    void* javaClass;
    NPError (*getvalue)(NPP, int32_t variable, void* value);
    NPError (*setvalue)(NPP, int32_t variable, void* value);
};

// The browser's functions handed to NP_Initialize, in the interface's order.
struct NPNetscapeFuncs {
    uint16_t size;
    uint16_t version;
    NPError (*geturl)(NPP, const char* url, const char* target);
    NPError (*posturl)(NPP, const char* url, const char* target, uint32_t len, const char* buf, NPBool file);
    NPError (*requestread)(NPStream*, void* rangeList);
    NPError (*newstream)(NPP, NPMIMEType, const char* target, NPStream**);
    int32_t (*write)(NPP, NPStream*, int32_t len, void* buffer);
    NPError (*destroystream)(NPP, NPStream*, NPReason);
    void (*status)(NPP, const char* message);
    const char* (*uagent)(NPP);
    void* (*memalloc)(uint32_t size);
    void (*memfree)(void* pointer);
    uint32_t (*memflush)(uint32_t size);
    void (*reloadplugins)(NPBool);
    void* (*getJavaEnv)();
    void* (*getJavaPeer)(NPP);
    NPError (*geturlnotify)(NPP, const char* url, const char* target, void* notifyData);
    NPError (*posturlnotify)(NPP, const char* url, const char* target, uint32_t len, const char* buf, NPBool file,
                             void* notifyData);
    NPError (*getvalue)(NPP, int32_t variable, void* value);
    NPError (*setvalue)(NPP, int32_t variable, void* value);
    void (*invalidaterect)(NPP, NPRect*);
    void (*invalidateregion)(NPP, void* region);
    void (*forceredraw)(NPP);
    NPIdentifier (*getstringidentifier)(const char* name);
    void (*getstringidentifiers)(const char** names, int32_t count, NPIdentifier* out);
    NPIdentifier (*getintidentifier)(int32_t value);
    bool (*identifierisstring)(NPIdentifier);
    char* (*utf8fromidentifier)(NPIdentifier);
    int32_t (*intfromidentifier)(NPIdentifier);
    NPObject* (*createobject)(NPP, NPClass*);
    NPObject* (*retainobject)(NPObject*);
    void (*releaseobject)(NPObject*);
    bool (*invoke)(NPP, NPObject*, NPIdentifier, const NPVariant*, uint32_t, NPVariant*);
    bool (*invokeDefault)(NPP, NPObject*, const NPVariant*, uint32_t, NPVariant*);
    bool (*evaluate)(NPP, NPObject*, NPString*, NPVariant*);
    bool (*getproperty)(NPP, NPObject*, NPIdentifier, NPVariant*);
    bool (*setproperty)(NPP, NPObject*, NPIdentifier, const NPVariant*);
    bool (*removeproperty)(NPP, NPObject*, NPIdentifier);
    bool (*hasproperty)(NPP, NPObject*, NPIdentifier);
    bool (*hasmethod)(NPP, NPObject*, NPIdentifier);
    void (*releasevariantvalue)(NPVariant*);
    void (*setexception)(NPObject*, const char* message);
    void (*pushpopupsenabledstate)(NPP, NPBool);
    void (*poppopupsenabledstate)(NPP);
    bool (*enumerate)(NPP, NPObject*, NPIdentifier**, uint32_t*);
    void (*pluginthreadasynccall)(NPP, void (*)(void*), void*);
    bool (*construct)(NPP, NPObject*, const NPVariant*, uint32_t, NPVariant*);
    NPError (*getvalueforurl)(NPP, int32_t variable, const char* url, char** value, uint32_t* len);
    NPError (*setvalueforurl)(NPP, int32_t variable, const char* url, const char* value, uint32_t len);
    NPError (*getauthenticationinfo)(NPP, const char* protocol, const char* host, int32_t port, const char* scheme,
                                     const char* realm, char** username, uint32_t* ulen, char** password,
                                     uint32_t* plen);
};

// The plug-in library's exports.
using NP_GetEntryPointsFunc = NPError (*)(NPPluginFuncs*);
using NP_InitializeFunc = NPError (*)(NPNetscapeFuncs*);
using NP_ShutdownFunc = NPError (*)();
using Flash_DisableLocalSecurityFunc = void (*)();

} // extern "C"

// The sizes and version the host announces in its tables.
inline constexpr uint16_t KMS_NP_BROWSER_FUNCS_SIZE = 196;
inline constexpr uint16_t KMS_NP_BROWSER_FUNCS_VERSION = 22;
inline constexpr uint16_t KMS_NP_PLUGIN_FUNCS_SIZE = 60;
