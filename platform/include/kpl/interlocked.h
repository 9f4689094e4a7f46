// Interlocked operations on 32-bit variables: InterlockedIncrement, InterlockedDecrement and
// InterlockedExchange, sequentially consistent like their Windows counterparts.
#pragma once

#include <atomic>
#include <cstdint>

namespace kpl {

// Returns the new value.
inline int32_t InterlockedIncrement(int32_t* target)
{
    return std::atomic_ref<int32_t>(*target).fetch_add(1) + 1;
}

// Returns the new value.
inline int32_t InterlockedDecrement(int32_t* target)
{
    return std::atomic_ref<int32_t>(*target).fetch_sub(1) - 1;
}

// Stores value and returns the previous one.
inline int32_t InterlockedExchange(int32_t* target, int32_t value)
{
    return std::atomic_ref<int32_t>(*target).exchange(value);
}

// Stores exchange when *target equals comparand; returns the previous value.
inline int32_t InterlockedCompareExchange(int32_t* target, int32_t exchange, int32_t comparand)
{
    std::atomic_ref<int32_t>(*target).compare_exchange_strong(comparand, exchange);
    return comparand;
}

} // namespace kpl
