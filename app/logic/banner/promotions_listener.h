#pragma once

#include "platform/observable.h"

#include <QLoggingCategory>
#include <QString>

// Listens to the remote promotion setting. It only logs and reads the value: no promotion
// is shown on this build.
class PromotionsListener {
public:
    PromotionsListener(qorb::Observable<QString> &promoSplashHome, const QLoggingCategory &log);

    void handleValue(const QString &value);
    // How many values were read (tests).
    int valuesSeen() const { return _valuesSeen; }

private:
    const QLoggingCategory &_log;
    qorb::Subscription _subscription;
    int _valuesSeen = 0;
};
