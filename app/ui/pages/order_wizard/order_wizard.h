#pragma once

#include "model/product_extended.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class Form;
class OrderStepWizardPage;
class QLabel;
class QPushButton;
class QStackedWidget;
class ResponsiveOrderWizardFooter;

struct OrderWizardStepInfo {
    QString code;
    QString title;
};

// The order wizard page for one product: prepares the steps the product needs, shows
// one at a time, saves each before moving on, confirms the order and shows the done page.
class OrderWizard : public QWidget {
    Q_OBJECT
public:
    explicit OrderWizard(ProductExtended product, QWidget *parent = nullptr);
    ~OrderWizard() override;

    enum class Screen { loading, error, steps };
    Screen screen() const;
    const QList<OrderWizardStepInfo> &steps() const { return _steps; }
    int currentStep() const { return _currentStep; }
    int highestSavedStep() const { return _highestSavedStep; }
    bool isCompleted() const { return _completed; }
    OrderStepWizardPage *stepPage(int index) const;

    // The forms of the configuration, measurements and extras steps, found by these keys
    // while the wizard lives.
    static constexpr const char *configuratorFormKey = "order_wizard_configurator";
    static constexpr const char *measurementsFormKey = "order_wizard_measurements";
    static constexpr const char *productOptionsFormKey = "order_wizard_product_options";
    Form *configuratorForm() const { return _configuratorForm; }
    Form *measurementsForm() const { return _measurementsForm; }
    Form *productOptionsForm() const { return _productOptionsForm; }

    QCoro::Task<void> nextStepClick();
    void previousStepClick();
    void selectStep(int step);
    // A back request: one step back, or the cancel question on the first step.
    void handleBack();
    QCoro::Task<void> retry();

    // Creates the order with its one line when none exists yet; false (after telling the
    // user) when that failed.
    QCoro::Task<bool> ensureOrder();

    static QWidget *buildOrderSuccessDialog(qint64 orderId, QWidget *wizard);

    // Where Tab stops, in order: the header, then what the wizard shows (each step keeps the
    // order it set), then the footer from left to right. Shift+Tab walks it backwards.
    QList<QWidget *> focusOrder() const;

protected:
    bool event(QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QCoro::Task<void> _initWizardAsync();
    QCoro::Task<void> _prepareWizard();
    QCoro::Task<void> _start();
    QCoro::Task<void> _confirm(OrderStepWizardPage *summary);
    QCoro::Task<void> _showCancelDialog();
    void _jumpToPage();
    void _focusStep();
    void _trackWizardAbandoned(const QString &reason);
    void _showScreen();
    void _updateFooter();
    void _watchScrolling(QWidget *page);
    void _applyCollapsed();
    void _discardDraftIfAbandoned();

    ProductExtended _product;
    QList<OrderWizardStepInfo> _steps;
    QList<QPointer<OrderStepWizardPage>> _pages;
    int _currentStep = 0;
    int _highestSavedStep = -1;
    bool _completed = false;
    // An order whose confirmation got no answer: read back before it is confirmed again.
    bool _cancelled = false;
    bool _prepared = false;
    bool _initError = false;
    bool _busy = false;
    bool _starting = false;
    // The stored draft this wizard started; removed on close when it came to nothing.
    std::optional<qint64> _draftLocalId;
    // The manager's token of this wizard, once started: its saves end when it goes.
    std::optional<quint64> _wizardToken;

    QStackedWidget *_screens;
    QStackedWidget *_pagesStack;
    Form *_configuratorForm;
    Form *_measurementsForm;
    Form *_productOptionsForm;
    QWidget *_header;
    QPushButton *_close;
    QLabel *_toolbarTitle;
    QLabel *_title;
    ResponsiveOrderWizardFooter *_footer;
};
