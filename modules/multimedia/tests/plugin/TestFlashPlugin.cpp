// A small browser plug-in for the Flash host's tests: it records what the host hands it, paints
// a known pattern into the device context of its window and publishes the three script
// functions the host calls (SendKavraCommand, SetKavraProperty, GetKavraProperty).
//
// Its painting, per third of the width: left opaque 0x336699; middle 0xAAAAAA at alpha 192
// blended over what is there; right nothing.
#include <cstdlib>
#include <cstring>

#include "TestFlashPluginState.h"
#include "kpl/gdi.h"

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

TestFlashPluginState g_state;
NPPluginFuncs* g_table = nullptr;
NPWindow g_window{};

std::string Name(NPIdentifier id)
{
    char* text = g_state.browser->utf8fromidentifier(id);
    std::string name = text != nullptr ? text : "";
    g_state.browser->memfree(text);
    return name;
}

std::string Text(const NPVariant& v)
{
    return v.type == NPVariantType_String ? std::string(v.value.stringValue.UTF8Characters, v.value.stringValue.UTF8Length)
                                          : std::string();
}

bool HasMethod(NPObject*, NPIdentifier id)
{
    const std::string name = Name(id);
    return name == "SendKavraCommand" || name == "SetKavraProperty" || name == "GetKavraProperty";
}

bool Invoke(NPObject*, NPIdentifier id, const NPVariant* args, uint32_t count, NPVariant* result)
{
    const std::string name = Name(id);
    result->type = NPVariantType_Void;
    if (name == "SendKavraCommand" && count == 1) {
        const std::string command = Text(args[0]);
        g_state.commands.push_back(command);
        // "eval:<script>" has the page run the script.
        if (command.rfind("eval:", 0) == 0) {
            NPObject* window = nullptr;
            g_state.browser->getvalue(g_state.instance, NPNVWindowNPObject, &window);
            NPString script{command.c_str() + 5, static_cast<uint32_t>(command.size() - 5)};
            NPVariant answer{};
            g_state.evaluated.push_back(g_state.browser->evaluate(g_state.instance, window, &script, &answer));
            g_state.browser->releasevariantvalue(&answer);
        }
        return true;
    }
    if (name == "SetKavraProperty" && count == 2) {
        g_state.properties[Text(args[0])] = Text(args[1]);
        return true;
    }
    if (name == "GetKavraProperty" && count == 1) {
        switch (g_state.getPropertyAnswer) {
        case 1:
            result->type = NPVariantType_Null;
            break;
        case 2:
            result->type = NPVariantType_Void;
            break;
        case 3:
            result->type = NPVariantType_Int32;
            result->value.intValue = 7;
            break;
        default: {
            const std::string value = g_state.properties[Text(args[0])];
            auto* copy = static_cast<char*>(g_state.browser->memalloc(static_cast<uint32_t>(value.size() + 1)));
            std::memcpy(copy, value.c_str(), value.size() + 1);
            result->type = NPVariantType_String;
            result->value.stringValue = {copy, static_cast<uint32_t>(value.size())};
        }
        }
        return true;
    }
    return false;
}

NPClass g_class{3, nullptr, nullptr, nullptr, HasMethod, Invoke, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

NPError New(NPMIMEType type, NPP instance, uint16_t mode, int16_t argc, char* argn[], char* argv[], NPSavedData*)
{
    ++g_state.created;
    g_state.instance = instance;
    g_state.mime = type;
    g_state.mode = mode;
    g_state.argn.clear();
    g_state.argv.clear();
    for (int i = 0; i < argc; ++i) {
        g_state.argn.emplace_back(argn[i]);
        g_state.argv.emplace_back(argv[i]);
    }
    return NPERR_NO_ERROR;
}

NPError Destroy(NPP, NPSavedData**)
{
    ++g_state.destroyed;
    if (g_state.object != nullptr) g_state.browser->releaseobject(g_state.object);
    g_state.object = nullptr;
    return NPERR_NO_ERROR;
}

NPError SetWindow(NPP, NPWindow* window)
{
    g_window = *window;
    g_state.windowWidth = window->width;
    g_state.windowHeight = window->height;
    g_state.windowType = window->type;
    return NPERR_NO_ERROR;
}

NPError NewStream(NPP, NPMIMEType, NPStream* stream, NPBool, uint16_t* type)
{
    *type = NP_NORMAL;
    g_state.streamUrls.emplace_back(stream->url);
    g_state.streamBytes.emplace_back();
    return NPERR_NO_ERROR;
}

NPError DestroyStream(NPP, NPStream*, NPReason reason)
{
    g_state.destroyReasons.push_back(reason);
    return NPERR_NO_ERROR;
}

int32_t WriteReady(NPP, NPStream*) { return g_state.writeReady; }

int32_t Write(NPP, NPStream*, int32_t offset, int32_t len, void* buffer)
{
    if (g_state.writeAnswer != 0) return g_state.writeAnswer;
    std::string& bytes = g_state.streamBytes.back();
    if (static_cast<size_t>(offset) != bytes.size()) return -1; // the host skipped or repeated bytes
    bytes.append(static_cast<const char*>(buffer), static_cast<size_t>(len));
    return len;
}

void Paint()
{
    auto dc = static_cast<kpl::HDC>(g_window.window);
    kpl::BITMAP bitmap{};
    if (dc == nullptr || kpl::GetObjectW(kpl::GetCurrentObject(dc, kpl::OBJ_BITMAP), sizeof bitmap, &bitmap) == 0 ||
        bitmap.bmBits == nullptr)
        return;
    auto* bits = static_cast<uint32_t*>(bitmap.bmBits);
    const int w = bitmap.bmWidth, h = bitmap.bmHeight < 0 ? -bitmap.bmHeight : bitmap.bmHeight;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t& pixel = bits[static_cast<size_t>(y) * (bitmap.bmWidthBytes / 4) + x];
            if (x < w / 3) {
                pixel = 0x00336699;
            } else if (x < 2 * w / 3) {
                uint32_t out = 0;
                for (int shift = 0; shift <= 16; shift += 8) {
                    const uint32_t under = (pixel >> shift) & 0xFF;
                    out |= ((0xAA * 192 + under * (255 - 192)) / 255) << shift;
                }
                pixel = out;
            }
        }
}

int16_t HandleEvent(NPP, void* event)
{
    const auto* e = static_cast<NPEvent*>(event);
    g_state.events.push_back(*e);
    if (e->event == NP_WM_PAINT) Paint();
    return 1;
}

void URLNotify(NPP, const char*, NPReason, void*) {}

NPError GetValue(NPP instance, int32_t variable, void* value)
{
    if (variable != NPPVpluginScriptableNPObject || !g_state.scriptable) return NPERR_GENERIC_ERROR;
    if (g_state.object == nullptr) g_state.object = g_state.browser->createobject(instance, &g_class);
    g_state.browser->retainobject(g_state.object);
    *static_cast<NPObject**>(value) = g_state.object;
    return NPERR_NO_ERROR;
}

NPError SetValue(NPP, int32_t, void*) { return NPERR_NO_ERROR; }

} // namespace

PLUGIN_EXPORT TestFlashPluginState* KavraTestPluginState() { return &g_state; }

PLUGIN_EXPORT NPError NP_GetEntryPoints(NPPluginFuncs* table)
{
    g_state.pluginSize = table->size;
    g_table = table;
    table->newp = New;
    table->destroy = Destroy;
    table->setwindow = SetWindow;
    table->newstream = NewStream;
    table->destroystream = DestroyStream;
    table->writeready = WriteReady;
    table->write = Write;
    table->event = HandleEvent;
    table->urlnotify = URLNotify;
    table->getvalue = GetValue;
    table->setvalue = SetValue;
    return NPERR_NO_ERROR;
}

PLUGIN_EXPORT NPError NP_Initialize(NPNetscapeFuncs* browser)
{
    ++g_state.initialized;
    g_state.browser = browser;
    g_state.browserSize = browser->size;
    g_state.browserVersion = browser->version;
    return NPERR_NO_ERROR;
}

PLUGIN_EXPORT NPError NP_Shutdown()
{
    ++g_state.shutdowns;
    return NPERR_NO_ERROR;
}

PLUGIN_EXPORT void Flash_DisableLocalSecurity() { ++g_state.securityDisabled; }
