#pragma once

#include "platform/observable.h"

#include <QString>

#include <functional>
#include <optional>

// The id of OdooManager::session while a user is signed in (nothing after a logout or
// an expiry), and a subscription to its changes that follows every later login.
std::optional<QString> currentBackendSessionId();
qorb::Subscription listenBackendSessionId(std::function<void(const std::optional<QString> &)> listener);
