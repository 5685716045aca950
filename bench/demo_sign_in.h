#pragma once

// The application's services signed in to the development backend as its demo user, over an
// application environment (tests/support) set up by the caller.

#include "wait_task.h"

#include "logic/service_registry.h"
#include "logic/session/odoo_manager.h"
#include "logic/settings_manager.h"

#include <cstdio>

namespace qorb::bench {

// Loads the settings and signs in; false (with a line on stderr) when the sign-in fails.
inline bool signInAsDemo()
{
    waitTask(settings().load());
    odoo().init();
    if (waitTask(odoo().login(nullptr, QStringLiteral("demo"), QStringLiteral("demo@qorb.example"))))
        return true;
    std::fprintf(stderr, "sign-in failed\n");
    return false;
}

} // namespace qorb::bench
