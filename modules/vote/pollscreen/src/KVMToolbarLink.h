// What the vote view manager asks of the toolbar bound to it: the toolbar registers itself with
// the manager when it is made and goes away before the manager does. Every call runs on the
// owner window's thread.
#pragma once

#include <cstdint>

class KVMClass;
class KVMStudent;

class KVMToolbarLink {
public:
    virtual ~KVMToolbarLink() = default;
    // Recomputes every control from the manager's state.
    virtual void UpdateState() = 0;
    virtual void AddClass(KVMClass* cls) = 0;
    virtual void RemoveClass(KVMClass* cls) = 0;
    virtual void RenameClass(KVMClass* cls) = 0;
    virtual void SelectClassByName(const char16_t* name) = 0;
    virtual void UpdateAttendance(KVMStudent* student) = 0;
    virtual void RemoveAnsweredStudent(KVMStudent* student) = 0;
    virtual void UpdateRaisedHands() = 0;
    // The number of answers so far (also the completed count of an open self-paced window).
    virtual void SetResponseCount(uint32_t count) = 0;
    virtual void StartTimers() = 0;
    virtual void StopTimers() = 0;
};
