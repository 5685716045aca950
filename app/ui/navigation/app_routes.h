#pragma once

// The one place where screens are wired into navigation: the root view's named routes
// (read by MainApp::routes()) and the page builders behind PageLinks. A new screen adds
// its builder to pageBuilders() and, when it has a named route, a line to table().

#include "ui/navigation/navigator.h"
#include "ui/navigation/page_links.h"

namespace AppRoutes {

RouteTable table();
PageLinks::Builders pageBuilders();

} // namespace AppRoutes
