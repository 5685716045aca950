#pragma once

#include <functional>

// Runs the event loop until `done` holds or the time is up; answers `done` at the end.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 15000);
