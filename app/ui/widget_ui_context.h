#pragma once

#include "platform/ui_context.h"

#include <QPointer>
#include <QWidget>

#include <memory>

// The UI context of a view: attached while the widget lives; locales from the translation layer.
class WidgetUiContext : public qorb::UiContext {
public:
    explicit WidgetUiContext(QWidget *widget) : _widget(widget) {}
    static std::shared_ptr<qorb::UiContext> of(QWidget *widget) { return std::make_shared<WidgetUiContext>(widget); }

    bool isAttached() const override { return !_widget.isNull(); }
    QLocale deviceLocale() const override;
    QLocale currentLocale() const override;
    QCoro::Task<void> setLocale(QLocale locale) override;

private:
    QPointer<QWidget> _widget;
};
