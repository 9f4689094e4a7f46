// A serializer whose load can be stopped from another thread, found on the serializer by
// QueryInterface. Loads that take long (a file printed and captured page by page) offer it.
#pragma once

#include <atomic>
#include <cstdint>

#include "kom/KOMContainers.h"

KOS_DEFINE_ID(IID_KOMStoppableLoad, "{BBF02AC4-117D-4056-BFA7-481D67C739B0}");

class KOSEventListener;

class KOMStoppableLoad : public KOSInterface {
public:
    // Loads as KOMSerializer::Load does; polls `stop` meanwhile and, once it is set, ends soon
    // with 6 and no document, leaving nothing of the load running.
    virtual uint32_t LoadStoppable(KOSList* documents, const char16_t* path, KOSEventListener* progress,
                                   const std::atomic<bool>* stop) = 0;
};
