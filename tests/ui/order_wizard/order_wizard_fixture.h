#pragma once

#include "../../integration/backend_manager_fixture.h"
#include "wait_until.h"
#include "ui/screen_shot.h"

#include "logic/device/firebase_manager.h"
#include "logic/drafts/order_wizard_manager.h"
#include "logic/odoo/odoo_product_manager.h"
#include "ui/forms/form.h"
#include "ui/modals/loading_overlay.h"
#include "ui/modals/open_dialog.h"
#include "ui/navigation/app_routes.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/page_links.h"
#include "ui/pages/order_wizard/order_done_page.h"
#include "ui/pages/order_wizard/order_wizard.h"
#include "ui/pages/order_wizard/order_wizard_surfaces.h"
#include "ui/pages/order_wizard/steps/configurator/product_configurator_widget.h"
#include "ui/pages/order_wizard/steps/medias/product_medias_widget.h"
#include "ui/pages/order_wizard/steps/product_summary_widget.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/fit_label.h"

#include <QDir>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QApplication>
#include <QAccessible>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>


// The wizard in a navigator over a home page, against the devserver's demo data; every
// dialog is answered from `answers` in turn (none left: dismissed) and recorded.
class OrderWizardTest : public DevServerManagerTest {
protected:
    void SetUp() override
    {
        DevServerManagerTest::SetUp();
        AppTheme::install(*qApp);
        // The built-in code lists: template 1 gets a configuration step (its colour and width)
        // and a measurements step (its calf circumference and cover length).
        RouteTable routes;
        routes.insert(QStringLiteral("/"), [](const RouteSettings &) { return named(QStringLiteral("home")); });
        routes.insert(QStringLiteral("/order"), [](const RouteSettings &s) {
            return named(QStringLiteral("order ") + QString::number(s.arguments.toLongLong()));
        });
        nav = std::make_unique<Navigator>(routes);
        nav->setHome(named(QStringLiteral("home")));
        nav->resize(1280, 720);
        nav->show();
        DialogTestHook::set([this](QWidget *view, const DialogOptions &options) {
            const auto *title = view->findChild<FitLabel *>();
            const auto *text = view->findChild<QLabel *>(QStringLiteral("wizardAlertText"));
            dialogs.push_back({view->objectName(), options.isDismissible, title ? title->text() : QString(),
                               text ? text->text() : QString()});
            if (!dialogShot.isEmpty())
                shot(dialogShot, view);
            if (auto *done = qobject_cast<OrderDonePage *>(view))
                doneOrderId = done->orderId();
            if (answers.empty())
                return DialogAnswer::dismiss();
            const DialogAnswer answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        });
    }
    void TearDown() override
    {
        DialogTestHook::clear();
        LoadingOverlay::hide();
        nav.reset();
        QTest::qWait(50);
        DevServerManagerTest::TearDown();
    }
    static QWidget *named(const QString &name)
    {
        auto *label = new QLabel(name);
        label->setObjectName(name);
        return label;
    }

    OrderWizard *open(qint64 templateId, const std::function<void()> &beforeOpen = {})
    {
        const ProductExtended product = waitTask(productManager().getProductExtended(templateId));
        if (beforeOpen)
            beforeOpen();
        PageLinks::builders() = AppRoutes::pageBuilders();
        EXPECT_TRUE(PageLinks::openOrderWizard(nav->currentPage(), product, QStringLiteral("key")));
        auto *wizard = qobject_cast<OrderWizard *>(nav->currentPage());
        EXPECT_TRUE(wizard);
        EXPECT_TRUE(waitUntil([&] { return wizard->screen() != OrderWizard::Screen::loading; }));
        server().clearLog();
        return wizard;
    }
    QStringList codes(const OrderWizard *wizard)
    {
        QStringList out;
        for (const auto &s : wizard->steps())
            out << s.code;
        return out;
    }
    ResponsiveOrderWizardFooter *footer(OrderWizard *w) { return w->findChild<ResponsiveOrderWizardFooter *>(); }
    QString footerLabel(OrderWizard *w) { return footer(w)->state().label; }
    // Picks a colour, and a width where the template has one (template 1), on its configuration step.
    void chooseVariant(const char *colour = "1", const char *width = "3")
    {
        Form *form = Form::find(QString::fromLatin1(OrderWizard::configuratorFormKey));
        form->setValue(QStringLiteral("1"), QString::fromLatin1(colour));
        if (form->field(QStringLiteral("2")))
            form->setValue(QStringLiteral("2"), QString::fromLatin1(width));
    }
    // The next call of model.method answers with this result.
    void answerCall(const char *model, const char *method, const char *result)
    {
        server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", model}, {"method", method}, {"kind", "reply"},
                            {"status", 200},
                            {"body", std::string(R"({"jsonrpc":"2.0","id":null,"result":)") + result + "}"}});
    }
    // The first call of model.method answers normally, the second fails.
    void faultSecondCall(const char *model, const char *method)
    {
        server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", model}, {"method", method}, {"kind", "delay"},
                            {"delay_ms", 0}});
        faultCall(model, method, 1);
    }
    void next(OrderWizard *w)
    {
        waitTask(w->nextStepClick());
        QCoreApplication::processEvents();
    }
    // Types valid measurements of the demo products into the measurements step's empty fields.
    void fillMeasurements()
    {
        Form *form = Form::find(QString::fromLatin1(OrderWizard::measurementsFormKey));
        if (!form)
            return;
        static const std::pair<const char *, const char *> demo[] = {
            {"219", "45"}, {"220", "52"}, {"216", "52.5"}, {"217", "18"}};
        for (const auto &[name, text] : demo)
            if (form->field(QString::fromLatin1(name)) && form->value(QString::fromLatin1(name)).toString().isEmpty())
                form->setValue(QString::fromLatin1(name), QString::fromLatin1(text));
    }
    // Walks forward to a step; on the way the measurements are typed and the photos of the
    // medias step count as supplied.
    void walkTo(OrderWizard *w, int step)
    {
        while (w->currentStep() < step) {
            const int at = w->currentStep();
            if (w->steps()[at].code == QLatin1String("measurements"))
                fillMeasurements();
            if (w->steps()[at].code == QLatin1String("medias"))
                supplyMedias(qobject_cast<ProductMediasWidget *>(w->stepPage(at)));
            next(w);
            if (w->currentStep() == at) {
                ADD_FAILURE() << "stuck on " << w->steps()[at].code.toStdString();
                return;
            }
        }
    }
    void toSummary(OrderWizard *w) { walkTo(w, int(w->steps().size()) - 1); }
    // Waits for the medias step's load, then stores every capture step of the draft as done.
    void supplyMedias(ProductMediasWidget *step)
    {
        ASSERT_TRUE(step);
        ASSERT_TRUE(waitUntil([step] {
            return step->view() != ProductMediasWidget::View::loading
                   && step->view() != ProductMediasWidget::View::notStarted;
        }));
        for (auto &s : orderWizard().draft()->steps)
            s.status = StepStatus::done;
        waitTask(orderWizard().saveIsarOrder());
    }
    std::vector<std::string> methods()
    {
        std::vector<std::string> out;
        for (const Json &c : calls())
            out.push_back(c.value("model", "") + "." + c.value("method", ""));
        return out;
    }
    Json callOf(const std::string &method)
    {
        for (const Json &c : calls())
            if (c.value("method", "") == method)
                return c;
        return Json();
    }
    bool called(const std::string &method) { return !callOf(method).is_null(); }

    // Saves the navigator, with `dialog` drawn centred over a dimmed page when given.
    void shot(const QString &name, QWidget *dialog = nullptr)
    {
        saveScreenShot(nav.get(), QStringLiteral("order_wizard_") + name, dialog);
    }

    QString dialogShot;
    struct Shown {
        QString objectName;
        bool dismissible;
        QString title; // of a view headed by a fitted title
        QString text;  // of a wizard alert
    };
    std::unique_ptr<Navigator> nav;
    std::vector<DialogAnswer> answers;
    std::vector<Shown> dialogs;
    qint64 doneOrderId = 0;
};

inline const DialogAnswer declined = DialogAnswer::with(true);
inline const DialogAnswer confirmRequest = DialogAnswer::with(false);

// Every control that a keyboard or an assistive tool reaches on the shown screen names
// itself, and no two share a name.
inline QStringList duplicateOrMissingNames(QWidget *screen)
{
    QStringList names, faults;
    for (QWidget *w : screen->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(screen) || w->focusPolicy() == Qt::NoFocus
            || !(qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) || qobject_cast<QPlainTextEdit *>(w)))
            continue;
        const QString name = QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
        // A screen reader says "Close" and "CLOSE", "Schließen" and "SCHLIESSEN" alike.
        const QString spoken = name.toCaseFolded().replace(QChar(0x00DF), QStringLiteral("ss"));
        if (name.isEmpty() || names.contains(spoken))
            faults << w->objectName() + QStringLiteral(": '") + name + QStringLiteral("'");
        names << spoken;
    }
    return faults;
}
