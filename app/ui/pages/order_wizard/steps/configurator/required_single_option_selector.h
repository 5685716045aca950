#pragma once

#include "model/product_attribute.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

class Form;

// Chooses by itself the only value of a required attribute with exactly one value: once
// per form, after the current event, only while the field is an empty choice field.
class RequiredSingleOptionSelector : public QObject {
    Q_OBJECT
public:
    explicit RequiredSingleOptionSelector(QObject *parent = nullptr) : QObject(parent) {}
    void schedule(const QList<ProductAttribute> &attributes, const QString &formKey, std::function<bool()> isMounted);

    bool isScheduled() const { return _scheduled; }

private:
    void _pass(const QString &formKey, const std::function<bool()> &isMounted);

    std::vector<std::pair<QString, ProductAttribute>> _pending;
    QSet<QString> _applied;
    QPointer<Form> _lastForm;
    bool _scheduled = false;
};
