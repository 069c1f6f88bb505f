#pragma once
// Waits for a condition while the calling thread keeps handling its events; never a fixed sleep.

#include <functional>

// True as soon as Predicate holds; false when it still does not after TimeoutMs.
bool WaitUntil(const std::function<bool()>& Predicate, int TimeoutMs = 15000);
