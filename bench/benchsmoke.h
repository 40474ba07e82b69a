#pragma once

// CTest runs every benchmark once in a smoke run (norvi_add_bench sets NORVI_BENCH_SMOKE): each takes the
// smallest workload that still goes through every path it measures and every check it makes, so that a
// broken benchmark fails in seconds. Sizes are read at registration, before main, where the environment
// is already there.

#include <cstdlib>

inline bool benchSmoke()
{
    static const bool smoke = std::getenv("NORVI_BENCH_SMOKE") != nullptr;
    return smoke;
}

// The full run's size, or the smoke run's.
template<class T> T smokeOr(T full, T smoke)
{
    return benchSmoke() ? smoke : full;
}
