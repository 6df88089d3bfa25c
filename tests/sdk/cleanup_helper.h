/*
 * Lets tests see how often the program's cleanup ran and hook code into it.
 */
#pragma once
#include <functional>

#include "sdk/quaykit.h"

extern int cleanup_calls;
extern std::function<void()> cleanup_hook;
