/*
 * Forwards the locale calls to the shared qorb::Translations instance; setLocale() finishes only
 * once the awaited change there has finished.
 */
#include "ui/widget_ui_context.h"

#include "platform/translations.h"

QLocale WidgetUiContext::deviceLocale() const
{
    return qorb::Translations::instance().deviceLocale();
}

QLocale WidgetUiContext::currentLocale() const
{
    return qorb::Translations::instance().currentLocale();
}

QCoro::Task<void> WidgetUiContext::setLocale(QLocale locale)
{
    co_await qorb::Translations::instance().setLocale(locale);
}
