// The vote view module's process-wide state, valid from the module's Initialize (services) and
// Start (settings object) to its Stop and Uninitialize; read on any thread in between.
#pragma once

#include <cstdint>

#include "KVMMessageObject.h"
#include "kdk/KDKPtr.h"
#include "kvd/KVDDevice.h"
#include "kvm/KVMModel.h"

struct KVMVoteViewGlobals {
    // This process hosts the message bus (the system process).
    bool systemProcess = false;
    // Numbers of the event types: vote model, vote device, multimedia, vote view, application.
    uint32_t modelEventType = 0;
    uint32_t deviceEventType = 0;
    uint32_t multimediaEventType = 0;
    uint32_t voteViewEventType = 0;
    uint32_t applicationEventType = 0;
    KDKPtr<KVMManager> model;
    KDKPtr<KVDDeviceManager> devices;
    KDKPtr<KVDDeviceFactory> deviceFactory;
    KDKPtr<KVMMessageObject> settings;
};

KVMVoteViewGlobals& KVMVoteView();

// Reads the event type numbers from the SDK's event factory, in the module's order.
void KVMReadEventTypes(KVMVoteViewGlobals& globals);
