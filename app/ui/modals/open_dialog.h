#pragma once

// Usage:
//   QPointer<MyPage> self(this);
//   const std::optional<bool> answer = co_await openDialog<bool>(this, new ConfirmView, {.isDismissible = false});
//   if (!self) co_return;                 // re-check after the await
//   // inside ConfirmView, a button:      closeDialog(this, true);
//
// The view is shown unchanged in a window-modal dialog over the window of `context`
// (no nested event loop); without a context, in an application-modal dialog in the middle
// of the primary screen. The dialog completes with the value it was closed with; a
// dismissible dialog left with Esc or the window's close control completes with none.
// A view that closes with a value of another type also gives none.
// Tests answer dialogs in advance with DialogTestHook instead of showing them.

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <type_traits>

struct DialogOptions {
    bool isDismissible = true;
};

// Shows `view` (the dialog takes it over) and completes with the closing value.
QCoro::Task<std::optional<QVariant>> openDialogValue(QWidget *context, QWidget *view, DialogOptions options = {});

template<typename T>
QCoro::Task<std::optional<T>> openDialog(QWidget *context, QWidget *view, DialogOptions options = {})
{
    const std::optional<QVariant> value = co_await openDialogValue(context, view, options);
    if constexpr (std::is_same_v<T, QVariant>) {
        co_return value;
    } else {
        if (!value || value->metaType() != QMetaType::fromType<T>())
            co_return std::nullopt;
        co_return value->value<T>();
    }
}

// Closes the dialog that holds `from` with `value`; false when `from` is in no dialog.
bool closeDialog(QWidget *from, const QVariant &value = {});

// A test's answer to the next dialogs: a value, or a dismissal.
struct DialogAnswer {
    bool dismissed = false;
    QVariant value;

    static DialogAnswer dismiss() { return {true, {}}; }
    static DialogAnswer with(QVariant value) { return {false, std::move(value)}; }
};

class DialogTestHook {
public:
    // Gets the view (to check what it shows) and the options; the view is deleted after.
    // A dismissal of a dialog that is not dismissible is logged and answers none.
    using Answerer = std::function<DialogAnswer(QWidget *view, const DialogOptions &options)>;

    static void set(Answerer answerer);
    static void clear() { set({}); }
};
