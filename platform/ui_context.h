#pragma once

#include <QCoro/QCoroTask>
#include <QLocale>

namespace qorb {

// What backend code may ask of the view that started it: whether it is still shown,
// and the translation layer's locales.
class UiContext {
public:
    virtual ~UiContext() = default;
    virtual bool isAttached() const = 0;
    virtual QLocale deviceLocale() const = 0;
    virtual QLocale currentLocale() const = 0;
    // Switches the application's locale (loads its translations).
    virtual QCoro::Task<void> setLocale(QLocale locale) = 0;
};

} // namespace qorb
