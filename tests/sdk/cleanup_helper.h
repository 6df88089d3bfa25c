#pragma once
#include <functional>

#include "sdk/quaykit.h"

// The kit's tests are a door program of their own: they choose the door
// form with this cleanup (cleanup_helper.cpp, before any test runs).
void cleanup();
extern int cleanup_calls;
extern std::function<void()> cleanup_hook;
