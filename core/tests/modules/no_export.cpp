// A library in the system folder that is not a module: it has no KOSLoadModule.
extern "C" __attribute__((visibility("default"))) int KOSTestNotAModule()
{
    return 1;
}
