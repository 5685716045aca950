#pragma once

// The return wizard for one order: a welcome page and five steps over one form. Next and
// previous validate the page they leave; the last step asks for confirmation, builds one
// request line per returned order line and sends them in one call.

#include "ui/forms/form.h"
#include "ui/pages/returns/wizard/rma_steps.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <array>

class QLabel;
class QPushButton;
class QStackedWidget;

class RmaWizard : public QWidget {
    Q_OBJECT
public:
    RmaWizard(qint64 orderId, QString orderName, QWidget *parent = nullptr);

    static constexpr int pageCount = 6;
    int currentStep() const { return _currentStep; }
    Form *form() const { return _form; }
    RmaStep *step(int index) const { return _steps[std::size_t(index)]; }
    QString errorText() const;

    QCoro::Task<void> nextStepClick();
    QCoro::Task<void> previousStepClick();
    QCoro::Task<void> closeClick();
    // Builds the lines from the saved values and sends them; false with the reason shown.
    QCoro::Task<bool> createRma(std::optional<QVariantMap> values);

private:
    static QCoro::Task<void> _next(QPointer<RmaWizard> self);
    static QCoro::Task<void> _previous(QPointer<RmaWizard> self);
    static QCoro::Task<void> _close(QPointer<RmaWizard> self);
    static QCoro::Task<bool> _create(QPointer<RmaWizard> self, std::optional<QVariantMap> values);
    void _jumpToPage();
    void _ensurePage(int index);
    void _showHeader();
    void _setError(const QString &text);

    qint64 _orderId;
    QString _orderName;
    Form *_form;
    int _currentStep = 0;
    std::array<QPointer<RmaStep>, pageCount> _steps{};
    QStackedWidget *_pages;
    QLabel *_title;
    QLabel *_description;
    QLabel *_error;
    QList<QLabel *> _dots;
};

// The success dialog's content; "Go to Home" is its only way out.
class RmaDonePage : public QWidget {
    Q_OBJECT
public:
    explicit RmaDonePage(QWidget *parent = nullptr);
};

// Confirmation content: a title, a text and buttons that close the dialog with their value.
class RmaConfirmView : public QWidget {
    Q_OBJECT
public:
    RmaConfirmView(const QString &title, const QString &text, const QList<QPair<QString, bool>> &buttons,
                   QWidget *parent = nullptr);
};
