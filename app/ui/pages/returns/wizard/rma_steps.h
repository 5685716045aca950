#pragma once

// The steps of the return wizard. Each keeps its fields in the wizard's one form and
// stays alive once built, so its values and loaded lists survive page changes.

#include "model/delivery_address.h"
#include "model/rma_operation.h"
#include "model/rma_problem.h"
#include "model/rma_selectable_order_line.h"
#include "ui/forms/form.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QListWidget;
class QStackedLayout;
class QVBoxLayout;
class FormDropdown;
class FormTextInput;

// What the wizard asks of a step before it moves in either direction.
class RmaStep : public QWidget {
    Q_OBJECT
public:
    RmaStep(Form *form, QWidget *parent);
    // Whether the step may be left.
    virtual bool validateStep();
    // The values live in the form: nothing else to store.
    QCoro::Task<bool> save();

protected:
    // Saves and validates the whole form; logs the values without photo data.
    bool validateForm();
    Form *form() const { return _form; }

private:
    QPointer<Form> _form;
};

class RmaDescriptionWidget : public RmaStep {
    Q_OBJECT
public:
    RmaDescriptionWidget(Form *form, QWidget *parent = nullptr);
};

class RmaDeliveryAddressSelectionWidget : public RmaStep {
    Q_OBJECT
public:
    RmaDeliveryAddressSelectionWidget(Form *form, qint64 orderId, QWidget *parent = nullptr);
    bool validateStep() override;
    void select(int index);
    std::optional<int> selectedIndex() const { return _selectedIndex; }
    QListWidget *list() const { return _list; }
    static QString subtitle(const DeliveryAddress &address);

private:
    static QCoro::Task<> _load(QPointer<RmaDeliveryAddressSelectionWidget> self, qint64 orderId);
    void _show(const QList<DeliveryAddress> &addresses);

    std::optional<int> _selectedIndex;
    QList<DeliveryAddress> _addresses;
    QLabel *_status;
    QLabel *_caption;
    QListWidget *_list;
    QLabel *_refusal;
};

class RmaSelectableProductsWidget : public RmaStep {
    Q_OBJECT
public:
    RmaSelectableProductsWidget(Form *form, qint64 orderId, QWidget *parent = nullptr);
    bool validateStep() override;
    bool hasQuantity() const { return _hasQuantity; }

    // Quantity checks and steps for a line delivered `max` times.
    static std::optional<QString> checkQuantity(const QVariant &value, double max);
    static QString decimalText(double value);
    // The quantity field's new text after minus (-1) or plus (+1); none when it stays.
    static std::optional<QString> step(const QVariant &current, int direction, double max);

private:
    static QCoro::Task<> _loadLines(QPointer<RmaSelectableProductsWidget> self, qint64 orderId);
    static QCoro::Task<> _loadOperations(QPointer<RmaSelectableProductsWidget> self);
    void _showLines(const QList<RmaSelectableOrderLine> &lines);
    void _showOperations();
    QWidget *_row(const RmaSelectableOrderLine &line);

    std::optional<QList<RmaOperation>> _operations;
    QString _operationsError;
    bool _hasQuantity = false;
    QLabel *_status;
    QLabel *_hint;
    QVBoxLayout *_rows;
    QList<QPair<QPointer<QWidget>, QString>> _operationSlots; // holder, field name
};

class RmaDetailsWidget : public RmaStep {
    Q_OBJECT
public:
    RmaDetailsWidget(Form *form, QWidget *parent = nullptr);
    // Also needs the main problem list: without it no line can be built.
    bool validateStep() override;

private:
    static QCoro::Task<> _load(QPointer<RmaDetailsWidget> self, bool others);
    void _showProblems(bool others, const QList<RmaProblem> &problems, const QString &error);
    void _setProblemContent(bool others, QWidget *content);

    QWidget *_problemHolder[2];
};

class RmaPhotosWidget : public RmaStep {
    Q_OBJECT
public:
    RmaPhotosWidget(Form *form, QWidget *parent = nullptr);
    bool validateStep() override { return validateForm(); }

    struct Photo {
        const char *name;
        const char *label;
        const char *description;
    };
    static const Photo photos[8];
};
