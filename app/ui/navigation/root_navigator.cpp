/*
 * Keeps one process-wide guarded pointer to the navigator, so current() returns null once that
 * navigator is destroyed.
 */
#include "ui/navigation/root_navigator.h"

#include "ui/navigation/navigator.h"

namespace {
QPointer<Navigator> &holder()
{
    static QPointer<Navigator> navigator;
    return navigator;
}
} // namespace

Navigator *RootNavigator::current()
{
    return holder().data();
}

void RootNavigator::set(Navigator *navigator)
{
    holder() = navigator;
}
