/*
 * Wraps a view in a modal dialog and lets a coroutine wait for the value it is closed with.
 * openDialogValue creates a completion shared with the ModalDialog and awaits it; closeDialog, a
 * dismissal or the dialog's destruction completes it. When a test answerer is set, no dialog is
 * made and the answerer's reply is returned instead. The view belongs to this code from the call
 * on and is deleted on each path.
 */
#include "ui/modals/open_dialog.h"

#include "platform/completion.h"
#include "ui/widgets/step_press_gate.h"

#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QLayout>
#include <QLoggingCategory>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

Q_LOGGING_CATEGORY(lcDialogs, "qorb.ui.dialogs")

namespace {

using DialogCompletion = qorb::Completion<QVariant>;

// A static inside the function is built on first use, whatever the order of static initialisation.
// An empty function means that real dialogs are shown.
DialogTestHook::Answerer &testAnswerer()
{
    static DialogTestHook::Answerer answerer;
    return answerer;
}

// A window-modal dialog around one view. Esc and the close control dismiss it only
// when it is dismissible; closeDialog() ends it with a value.
class ModalDialog : public QDialog {
public:
    ModalDialog(QWidget *window, QWidget *view, DialogOptions options, std::shared_ptr<DialogCompletion> completion)
        : QDialog(window), _options(options), _completion(std::move(completion))
    {
        setObjectName(QStringLiteral("modalDialog"));
        setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowFlag(Qt::WindowContextHelpButtonHint, false);
        if (!options.isDismissible)
            setWindowFlag(Qt::WindowCloseButtonHint, false);
        setWindowTitle(view->windowTitle().isEmpty() ? QCoreApplication::applicationName() : view->windowTitle());
        setAccessibleName(windowTitle());
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
    }
    // Covers a dialog destroyed without being closed, for example together with its window: the
    // waiting coroutine still gets an end. After finishWith() this is a second call, so the first
    // completion has to be the one that counts.
    ~ModalDialog() override { _completion->complete(std::nullopt); }

    // Sized to its content within the area (the window, or the screen without one), 40 in
    // from its sides and 24 from its top and bottom, at the height its wrapped texts need for
    // that width, and centred on it.
    void fitInto(const QRect &area)
    {
        // An area of 1000 x 700 leaves at most 920 x 652. The lower bound of 1 holds for areas
        // smaller than the insets.
        const int maxWidth = std::max(1, area.width() - 2 * kInsetX);
        const int maxHeight = std::max(1, area.height() - 2 * kInsetY);
        // The dialog is not shown yet, so the layout is brought up to date before its hints are
        // read.
        layout()->activate();
        // std::clamp needs its lower bound not above the upper one, hence the inner min: a minimum
        // width of 1000 with only 920 available becomes 920.
        const int width = std::clamp(sizeHint().width(), std::min(minimumSizeHint().width(), maxWidth), maxWidth);
        // Without wrapped content, or when no height results, the plain size hint is used below.
        const int wanted = hasHeightForWidth() ? heightForWidth(width) : -1;
        const int height = std::clamp(wanted > 0 ? wanted : sizeHint().height(),
                                      std::min(minimumSizeHint().height(), maxHeight), maxHeight);
        setMaximumSize(maxWidth, maxHeight);
        resize(width, height);
        move(area.center() - QPoint(width / 2, height / 2));
    }

    void finishWith(const QVariant &value)
    {
        // The value goes in before done(), because closing leads to deletion and the destructor
        // completes with none.
        _completion->complete(value);
        done(Accepted);
    }

    void reject() override
    {
        // Esc arrives here; leaving out the base call keeps the dialog open.
        if (!_options.isDismissible)
            return;
        _completion->complete(std::nullopt);
        QDialog::reject();
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // Removing the close button only takes away the control. A close request can still come
        // from the system, and it is refused until there is an answer.
        if (!_options.isDismissible && !_completion->isDone()) {
            event->ignore();
            return;
        }
        _completion->complete(std::nullopt);
        QDialog::closeEvent(event);
    }

private:
    static constexpr int kInsetX = 40;
    static constexpr int kInsetY = 24;
    DialogOptions _options;
    std::shared_ptr<DialogCompletion> _completion;
};

// The view lives only until the answerer returns, so an answerer must not keep the pointer.
std::optional<QVariant> answerForTest(QWidget *view, const DialogOptions &options)
{
    const DialogAnswer answer = testAnswerer()(view, options);
    delete view;
    if (!answer.dismissed)
        return answer.value;
    if (!options.isDismissible)
        qCWarning(lcDialogs) << "A test dismissed a dialog that cannot be dismissed";
    return std::nullopt;
}

} // namespace

void DialogTestHook::set(Answerer answerer)
{
    testAnswerer() = std::move(answerer);
}

QCoro::Task<std::optional<QVariant>> openDialogValue(QWidget *context, QWidget *view, DialogOptions options)
{
    if (testAnswerer())
        co_return answerForTest(view, options);
    QWidget *window = context ? context->window() : nullptr;
    // The dialog is a top-level window and is placed in global coordinates, so the window's area
    // is mapped to them.
    QRect area = window ? QRect(window->mapToGlobal(QPoint(0, 0)), window->size()) : QRect();
    if (!window) {
        QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen) {
            qCWarning(lcDialogs) << "No screen to show a dialog on";
            delete view;
            co_return std::nullopt;
        }
        area = screen->availableGeometry();
    }
    auto completion = std::make_shared<DialogCompletion>();
    auto *dialog = new ModalDialog(window, view, options, completion);
    // Sized and placed before it opens, so that it does not appear elsewhere first and then jump.
    dialog->fitInto(area);
    dialog->open();
    // What brought it up (a press, most often a double one) is no answer to it.
    StepPressGate::holdPresses(dialog);
    // This coroutine holds its own share of the completion, so the value outlives the dialog,
    // which deletes itself on closing.
    co_return co_await completion->wait();
}

// Climbs from the widget through its parents and ends the nearest dialog only; a dialog further
// out stays open.
bool closeDialog(QWidget *from, const QVariant &value)
{
    for (QWidget *w = from; w; w = w->parentWidget()) {
        // ModalDialog declares no Q_OBJECT, so qobject_cast is not available for it.
        if (auto *dialog = dynamic_cast<ModalDialog *>(w)) {
            dialog->finishWith(value);
            return true;
        }
    }
    qCWarning(lcDialogs) << "closeDialog outside a dialog";
    return false;
}
