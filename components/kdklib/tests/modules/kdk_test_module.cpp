// The SDK's test module libraries, one per KDK_TEST_MODULE_<name> definition:
//   P provides kKDKTestIdP and tolerates a missing help system; it has no package.
//   U provides kKDKTestIdU, requires kKDKTestIdP and opens its package kdk_test_module.krf.
#include "KDKTestModule.h"

namespace {

KDKTestModuleConfig Config()
{
    KDKTestModuleConfig config;
#if defined(KDK_TEST_MODULE_P)
    config.name = u"P";
    config.flags = KDK_SYSTEM_HELP | (KDK_SYSTEM_HELP << 16);
    config.provided = {kKDKTestIdP};
#elif defined(KDK_TEST_MODULE_U)
    config.name = u"U";
    config.package = u"kdk_test_module.krf";
    config.provided = {kKDKTestIdU};
    config.required = {kKDKTestIdP};
#else
#error "define KDK_TEST_MODULE_<name>"
#endif
    return config;
}

} // namespace

extern "C" __attribute__((visibility("default"))) bool KOSLoadModule(KOSRoot* root, KOSModule** module)
{
    *module = new (std::nothrow) KDKTestModule(root, Config());
    return *module != nullptr;
}
