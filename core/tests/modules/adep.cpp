// A private dependency of test module A, installed in the folder named like the module.
extern "C" __attribute__((visibility("default"))) const char16_t* KOSTestAdepText()
{
    return u"adep";
}
