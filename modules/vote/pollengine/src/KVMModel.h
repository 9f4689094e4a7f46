// The vote model of a process: the database owner, the manager and the serializer registry,
// made and given back together by the module (and by tests without a module).
#pragma once

#include <cstdint>

class KVMSerializerManagerImpl;

// The registry; null outside the model's life.
extern KVMSerializerManagerImpl* KVMSerializers;

// Registers the event type, opens the gradebook database (at `path`, or the user's gradebook
// when null) and makes the manager and the registry. False, with nothing left behind, when the
// database cannot be opened or prepared.
bool KVMStartModel(const char16_t* path = nullptr);
// Releases the bus object, the manager, the registry and the database owner.
void KVMStopModel();
