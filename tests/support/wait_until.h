#pragma once

#include <functional>

// Runs the event loop until `done` holds or the time is up; answers `done` at the end.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 15000);

// While on, waitUntil sleeps between events, woken every few milliseconds to look again,
// rather than spinning: a test that measures how soon the window answers on a busy machine
// turns it on, so that the wait is not what keeps the window waiting.
void setWaitUntilSleeps(bool sleeps);
