// KOSEventCommandTriggerImpl<T...>: the trigger callback of a trigger event whose record points at
// objects that must outlive the delivery. It holds one reference to each object and, when the
// event factory reports that the event's last reference is gone, deletes itself and so releases
// them.
//
// Casting such an event:
//   1. build the record, its context fields pointing at the objects;
//   2. new KOSEventCommandTriggerImpl<...>(objects...), handing over the creator's references;
//   3. KOSEventFactory::CreateTriggerEvent(record, trigger, &event), cast, release the event.
// When CreateTriggerEvent fails the trigger is never called: the creator deletes it, which
// releases the objects.
#pragma once

#include <cstddef>
#include <tuple>
#include <utility>

#include "kdk/KDKPtr.h"
#include "kos/KOSEvent.h"

template <class... T>
class KOSEventCommandTriggerImpl final : public KOSEventTriggerCallback {
public:
    // Takes over one reference to each object (none is added); null objects are allowed.
    explicit KOSEventCommandTriggerImpl(T*... objects) { Adopt(std::index_sequence_for<T...>{}, objects...); }
    KOSEventCommandTriggerImpl(const KOSEventCommandTriggerImpl&) = delete;
    KOSEventCommandTriggerImpl& operator=(const KOSEventCommandTriggerImpl&) = delete;

    // Releases every held object.
    ~KOSEventCommandTriggerImpl() override = default;

    // Runs on whichever thread dropped the event's last reference; touches only the trigger.
    void OnTriggered() override { delete this; }

    // The held object number I; borrowed.
    template <std::size_t I>
    auto* Get() const
    {
        return std::get<I>(m_objects).Get();
    }

private:
    template <std::size_t... I>
    void Adopt(std::index_sequence<I...>, T*... objects)
    {
        (std::get<I>(m_objects).Attach(objects), ...);
    }

    std::tuple<KDKPtr<T>...> m_objects;
};
