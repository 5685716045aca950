#pragma once

// The return wizard for one order: a welcome page and five steps over one form. Next and
// previous validate the page they leave; the last step asks for confirmation, builds one
// request line per returned order line and sends them in one call.

#include "ui/forms/form.h"
#include "ui/pages/returns/wizard/rma_steps.h"
#include "ui/widgets/step_press_gate.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QLabel;
class QScrollArea;
class QPushButton;
class QStackedWidget;
class Navigator;

class RmaWizard : public QWidget {
    Q_OBJECT
public:
    RmaWizard(qint64 orderId, QString orderName, QWidget *parent = nullptr);

    static constexpr int pageCount = 6;
    int currentStep() const { return _currentStep; }
    // True while the page on screen is scrolled away from its top.
    bool isCollapsed() const { return _isCollapsed; }
    Form *form() const { return _form; }
    RmaStep *step(int index) const { return _steps[std::size_t(index)]; }
    QString errorText() const;

    QCoro::Task<void> nextStepClick();
    QCoro::Task<void> previousStepClick();
    QCoro::Task<void> closeClick();
    // Builds the lines from the saved values and sends them; false with the reason shown.
    QCoro::Task<bool> createRma(std::optional<QVariantMap> values);

    // What Tab walks through, in order: close, the page's controls top to bottom, previous, next.
    QList<QWidget *> focusOrder() const;

protected:
    bool focusNextPrevChild(bool next) override;

private:
    static QCoro::Task<void> _next(QPointer<RmaWizard> self);
    static QCoro::Task<void> _previous(QPointer<RmaWizard> self);
    static QCoro::Task<void> _close(QPointer<RmaWizard> self);
    static QCoro::Task<bool> _create(QPointer<RmaWizard> self, std::optional<QVariantMap> values);
    static QCoro::Task<void> _send(QPointer<RmaWizard> self, std::shared_ptr<std::optional<bool>> created);
    void _jumpToPage();
    void _ensurePage(int index);
    void _showHeader();
    void _setError(const QString &text);
    void _setCollapsed(bool collapsed);
    QWidget *_wrapPage(QWidget *page, int index);

    qint64 _orderId;
    QString _orderName;
    Form *_form;
    int _currentStep = 0;
    std::array<QPointer<RmaStep>, pageCount> _steps{};
    QStackedWidget *_pages;
    std::array<QScrollArea *, pageCount> _scrolls{};
    bool _isCollapsed = false;
    int _shownPage = -1;
    QWidget *_toolbarTitle;
    QPushButton *_closeButton;
    QPushButton *_previousButton;
    QPushButton *_nextButton;
    QLabel *_title;
    QLabel *_description;
    QLabel *_error;
    QList<QLabel *> _dots;
    // Next and Previous take presses once the step they act on has been shown.
    StepPressGate _gate;
};

// The success dialog's content; "Go to Home" is its only way out.
class RmaDonePage : public QWidget {
    Q_OBJECT
public:
    // "Go to Home" takes `navigator` back to its home route.
    explicit RmaDonePage(Navigator *navigator = nullptr, QWidget *parent = nullptr);

private:
    QPointer<Navigator> _navigator;
};

// Confirmation content: a title, a text and buttons that close the dialog with their value.
class RmaConfirmView : public QWidget {
    Q_OBJECT
public:
    RmaConfirmView(const QString &title, const QString &text, const QList<QPair<QString, bool>> &buttons,
                   QWidget *parent = nullptr);
    // The button answering `answer` first runs `work` with every button disabled; the
    // dialog stays open, and cannot be dismissed, until the work ends.
    void setWork(bool answer, std::function<QCoro::Task<void>()> work);
    bool isWorking() const { return _working; }
    // The button answering `answer` has the focus and answers Enter when the dialog opens.
    void setDefaultAnswer(bool answer);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    static QCoro::Task<void> _run(QPointer<RmaConfirmView> self, std::function<QCoro::Task<void>()> work, bool answer);
    QList<QPair<QPushButton *, bool>> _buttons;
    std::function<QCoro::Task<void>()> _work;
    bool _workAnswer = false;
    bool _working = false;
    std::optional<bool> _defaultAnswer;
};
