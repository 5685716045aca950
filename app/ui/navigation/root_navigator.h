#pragma once

#include <QPointer>

class Navigator;

// The navigator of the application proper; absent while the splash or the
// mandatory-update screen shows. Screens and managers navigate through it.
class RootNavigator {
public:
    static Navigator *current();
    static void set(Navigator *navigator);
};
