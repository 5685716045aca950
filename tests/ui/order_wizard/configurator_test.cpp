/*
 * Tests the first step of the order wizard, from its layout and visibility rules to the order it
 * writes at the backend. Rule tests call static functions on made-up attributes; other tests build
 * the step alone around a form, or open the whole wizard and press Next against a test server. A
 * typical wizard test chooses values, plants a fault or an answer, queues the reply to the coming
 * dialog, presses Next, then reads the server's call log and the recorded dialogs. That order
 * matters: faults and replies must be in place before Next, and the log is cleared just before the
 * press under study.
 */
#include "order_wizard_fixture.h"
#include "ui/exit_question.h"

#include "logic/odoo/odoo_model_call.h"
#include "platform/translations.h"
#include "ui/forms/form_fields.h"
#include "ui/pages/order_wizard/steps/configurator/required_single_option_selector.h"

#include <QComboBox>

#include <cctype>
#include <fstream>

namespace {

// Builds an attribute whose code is "C" plus its id, so id 10 is listed as "C10" in the option
// settings. Its id written as text is also the name of its form field.
ProductAttribute attribute(qint64 id, const char *type, const char *name, QList<qint64> values, bool required = false)
{
    ProductAttribute a;
    a.id = id;
    a.code = QStringLiteral("C") + QString::number(id);
    a.displayName = QString::fromLatin1(name);
    a.name = a.displayName;
    a.displayType = QString::fromLatin1(type);
    a.required = required;
    for (qint64 v : values) {
        ProductAttributeValue value;
        value.id = v;
        value.name = QStringLiteral("Value ") + QString::number(v);
        a.values.append(value);
    }
    return a;
}

// A radio and a select next to each other share one row when their names are short. Two controls
// belong together when their pairing keys are equal, and an empty key means no partner.
TEST(ConfiguratorRules, ShortRadioAndSelectNeighboursPairAndGetTheirWidths)
{
    const ProductAttribute radio = attribute(1, "radio", "Side", {1, 2});
    const ProductAttribute select = attribute(2, "select", "Fit", {3, 4});
    ProductAttribute longSelect = attribute(3, "select", "A very long attribute display name", {5});
    const ProductAttribute pills = attribute(4, "pills", "Padding", {6});
    // The number in a key is the index where the pair starts. In radio, select, radio the middle
    // select could join either side; it takes the one after it, so its key ends in 1. The first
    // radio still gets key 0 and the paired width 240. A radio without a pair gets 320, a select
    // with a long name 360, and an ordinary unpaired select 0, meaning no minimum.
    const struct {
        const char *name;
        QList<ProductAttribute> main;
        QStringList keys;
        QList<int> widths;
    } cases[] = {
        {"radio then select", {radio, select}, {"selector-dropdown-0", "selector-dropdown-0"}, {240, 200}},
        {"select then radio", {select, radio}, {"selector-dropdown-0", "selector-dropdown-0"}, {200, 240}},
        {"forward pair wins", {radio, select, radio}, {"selector-dropdown-0", "selector-dropdown-1", "selector-dropdown-1"}, {240, 200, 240}},
        {"long name never pairs", {radio, longSelect}, {"", ""}, {320, 360}},
        {"two selects", {select, select}, {"", ""}, {0, 0}},
        {"pills", {pills, radio}, {"", ""}, {0, 320}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < c.main.size(); ++i) {
            EXPECT_EQ(ProductConfiguratorWidget::pairingKey(c.main, i), c.keys[i]) << i;
            EXPECT_EQ(ProductConfiguratorWidget::minWidthFor(c.main, i), c.widths[i]) << i;
        }
    }
}

// A condition counts when both the controlling attribute's id and the value's id are set; with one
// of them missing the attribute is shown. A complete condition hides it until the controlling
// field holds that value.
TEST(ConfiguratorRules, VisibilityNeedsBothIdsAndTheControllingValue)
{
    ProductAttribute a = attribute(5, "select", "Tip", {9});
    const struct {
        const char *name;
        std::optional<qint64> attr;
        std::optional<qint64> value;
        // Form values are keyed by the attribute id as text and hold the value id as text, so the
        // ids 2 and 4 are met by {"2": "4"}. A missing field and an empty one both hide the
        // attribute.
        QVariantMap values;
        bool visible;
    } cases[] = {
        {"no condition", {}, {}, {}, true},
        {"only the attribute id", 2, {}, {}, true},
        {"only the value id", {}, 4, {}, true},
        {"controlling field missing", 2, 4, {}, false},
        {"controlling field empty", 2, 4, {{"2", QVariant()}}, false},
        {"other value", 2, 4, {{"2", "3"}}, false},
        {"matching value", 2, 4, {{"2", "4"}}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both halves are assigned in each round, empty ones too, so nothing stays behind from the
        // row before.
        a.visibilityConditionAttrId = c.attr;
        a.visibilityConditionValueId = c.value;
        EXPECT_EQ(ProductConfiguratorWidget::isVisible(a, c.values), c.visible);
    }
}

class ConfiguratorStepTest : public OrderWizardTest {
protected:
    // The configurator is step 0 of the wizard. The cast gives null for another kind of page, so
    // callers check the result before using it.
    ProductConfiguratorWidget *configurator(OrderWizard *w) { return qobject_cast<ProductConfiguratorWidget *>(w->stepPage(0)); }
};

TEST_F(ConfiguratorStepTest, FirstSaveCreatesTheOrderLaterSavesUpdateItsLinesAndCleanRevisitsSendNothing)
{
    OrderWizard *wizard = open(1);
    auto *step = configurator(wizard);
    ASSERT_TRUE(step);
    // The field is looked up by the attribute's id as text; a null result means the colour was
    // built as some other control.
    auto *colour = qobject_cast<FormDropdown *>(step->form()->field(QStringLiteral("1")));
    ASSERT_TRUE(colour) << "the colour attribute is a drop-down";
    EXPECT_EQ(colour->comboBox()->accessibleName(), QStringLiteral("Colour (*)"));

    // Next without a colour must stop at validation: the step stays, the field shows its error and
    // the backend hears nothing.
    next(wizard);
    EXPECT_EQ(wizard->currentStep(), 0) << "the colour is required";
    EXPECT_FALSE(colour->errorText().isEmpty());
    EXPECT_TRUE(calls().empty());
    shot(QStringLiteral("configurator_errors"));

    // Picks colour value 2 beside width value 3, which is the combination [2, 3] checked below.
    chooseVariant("2");
    next(wizard);
    ASSERT_EQ(wizard->currentStep(), 1);
    const Json variant = callOf("get_variant_for_combination");
    EXPECT_EQ(variant["args"], Json::parse("[[1]]"));
    EXPECT_EQ(variant["kwargs"]["combination"], Json::parse("[2, 3]"));
    // The medium id goes into the order's values, so it has to be fetched before the create call.
    // If it was not fetched at all, its iterator is the end of the list and the comparison fails
    // as well.
    const auto sent = methods();
    const auto medium = std::find(sent.begin(), sent.end(), "sale.order.get_app_medium_id");
    const auto create = std::find(sent.begin(), sent.end(), "sale.order.app_create");
    ASSERT_NE(create, sent.end());
    EXPECT_LT(medium, create);
    const Json values = callOf("app_create")["args"][0];
    // The whole set of keys is compared, so a field that is added by accident fails the test just
    // as a lost one does.
    std::set<std::string> keys;
    for (const auto &[k, v] : values.items())
        keys.insert(k);
    EXPECT_EQ(keys, (std::set<std::string>{"partner_id", "state", "qorb_state", "qorb_state_display", "qorb_previous_state",
                                           "client_order_ref", "patient_reference", "cpo", "show_mockups", "editable_mockups",
                                           "medium_id", "order_line"}));
    EXPECT_EQ(values["state"], "draft");
    EXPECT_EQ(values["qorb_state_display"], "Draft");
    ASSERT_EQ(values["order_line"].size(), 1u);
    const Json line = values["order_line"][0];
    // Order lines are sent as Odoo commands: 0 creates a line, and its values are the third
    // element.
    EXPECT_EQ(line[0], 0);
    EXPECT_EQ(line[2]["product_id"], 3) << "the Black 60 cm variant";
    EXPECT_EQ(line[2]["product_uom_qty"], 1.0);
    EXPECT_EQ(line[2]["process_type"], "steps");
    EXPECT_TRUE(line[2]["order_process_definition_id"].is_null());
    // Command 6 replaces the whole list of linked ids.
    EXPECT_EQ(line[2]["product_no_variant_attribute_value_ids"][0][0], 6);
    // The five values checked above must be the whole line.
    EXPECT_EQ(line[2].size(), 5u);
    // Before a save the id is -1, so a positive id shows that the created order was taken over.
    const qint64 orderId = orderWizard().orderId().value();
    EXPECT_GT(orderId, 0);
    ASSERT_TRUE(orderWizard().draft());
    EXPECT_EQ(orderWizard().draft()->id, orderId);

    // Back and on again, unchanged: no backend call.
    wizard->previousStepClick();
    // From here the log holds just the calls of the second Next, so an empty log proves that an
    // unchanged step is not sent again.
    server().clearLog();
    next(wizard);
    EXPECT_EQ(wizard->currentStep(), 1);
    EXPECT_TRUE(calls().empty());

    // A change updates the existing line.
    wizard->previousStepClick();
    chooseVariant("1");
    // Lets the form pass the new choice on before Next decides whether the step has changed.
    QCoreApplication::processEvents();
    next(wizard);
    EXPECT_EQ(wizard->currentStep(), 1);
    EXPECT_FALSE(called("app_create"));
    const Json write = callOf("app_write");
    // A null result means that the log has no such call; indexing into it below would prove
    // nothing.
    ASSERT_FALSE(write.is_null());
    EXPECT_EQ(write["args"][0], orderId);
    const Json lines = write["args"][1]["order_line"];
    ASSERT_EQ(lines.size(), 1u);
    // Command 1 updates the line whose id is the second element. A 0 here would add a second line
    // to the order.
    EXPECT_EQ(lines[0][0], 1);
    EXPECT_GT(lines[0][1].get<qint64>(), 0);
    EXPECT_EQ(lines[0][2]["product_id"], 1) << "the Blue 60 cm variant";
    EXPECT_EQ(orderWizard().orderId().value(), orderId);
}

TEST_F(ConfiguratorStepTest, NoVariantClosesTheWizardAFailedLookupOrARefusedWriteStaysWithAMessage)
{
    {
        SCOPED_TRACE("no variant");
        OrderWizard *wizard = open(1);
        chooseVariant();
        // An empty list is a valid answer meaning that the combination has no variant, unlike the
        // failed lookups in the table below.
        answerCall("product.template", "get_variant_for_combination", "[]");
        answers = {DialogAnswer::with(true)};
        next(wizard);
        // A depth of 1 means that just the home is left, so the wizard has closed itself.
        ASSERT_TRUE(waitUntil([&] { return nav->depth() == 1; }));
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_FALSE(dialogs[0].dismissible);
        EXPECT_FALSE(called("app_create"));
        // No order may be remembered, since nothing was created.
        EXPECT_EQ(orderWizard().orderId().value(), -1);
        EXPECT_FALSE(LoadingOverlay::isShown());
    }
    // Each row breaks a different call of a later save. `writes` tells whether app_write is
    // reached at all: a lookup that fails earlier must stop the save before it.
    const struct {
        const char *name;
        std::function<void()> fault;
        bool writes = true;
    } refusals[] = {
        {"failed write", [this] { faultCall("sale.order", "app_write", 1); }},
        {"write answered false",
         [this] {
             // The reply succeeds as HTTP and as JSON-RPC but carries false as its result, so a
             // save that looks just for transport errors would take it as done.
             server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", "sale.order"}, {"method", "app_write"},
                                 {"kind", "reply"}, {"status", 200}, {"body", R"({"jsonrpc":"2.0","id":null,"result":false})"}});
         }},
        // A failed lookup is no answer: neither "no variant" nor "no values".
        {"variant lookup failed", [this] { faultCall("product.template", "get_variant_for_combination", 1); }, false},
        {"attribute lookup failed", [this] { faultCall("product.template.attribute.value", "search_read", 1); }, false},
        {"attribute lookup answered no list",
         [this] { answerCall("product.template.attribute.value", "search_read", "false"); }, false},
    };
    for (const auto &refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        dialogs.clear();
        OrderWizard *wizard = open(1);
        chooseVariant();
        // The first save has to succeed, as it creates the order that the second one then updates
        // through app_write.
        next(wizard);
        ASSERT_EQ(wizard->currentStep(), 1);
        wizard->previousStepClick();
        // Changes the colour, because an unchanged step would send nothing and the fault would not
        // be met.
        chooseVariant("2");
        QCoreApplication::processEvents();
        // Planted after the first save; earlier, that save could use up the fault.
        refusal.fault();
        answers = {DialogAnswer::with(true)};
        next(wizard);
        EXPECT_EQ(wizard->currentStep(), 0);
        EXPECT_EQ(nav->currentPage(), wizard);
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_TRUE(dialogs[0].text.contains(QStringLiteral("Your changes could not be saved")))
            << dialogs[0].text.toStdString();
        EXPECT_EQ(called("app_write"), refusal.writes) << "a failed lookup sends no write";
        // The step must still count as changed, or the next press would move on without saving.
        EXPECT_TRUE(wizard->stepPage(0)->isDirty());
        EXPECT_FALSE(LoadingOverlay::isShown());
        nav->pop();
        QTest::qWait(10);
    }
}

// The order whose read-back failed is confirmed at the backend (elsewhere) before Next is
// pressed again: the user is told that order by its name and where to find it, in each
// shipped language, and once they press Ok the wizard closes; nothing is made or written again.
// The dialogs show for real and are answered by their buttons, as the user does.
TEST_F(ConfiguratorStepTest, AnOrderConfirmedMeanwhileIsToldByNameWithWhereToFindIt)
{
    // Reads the translations from the test server's own data, so the expected texts are those it
    // serves.
    const Json maps = [] {
        std::ifstream in(QORB_DEVSERVER_DATA);
        return Json::parse(in)["translations"];
    }();
    auto &layer = qorb::Translations::instance();
    // The translation layer is one shared object. Restoring it in a destructor also works when an
    // ASSERT leaves the test early, so later tests see English again.
    struct Restore {
        ~Restore()
        {
            qorb::Translations::instance().setTableForTesting(Json::object());
            qorb::Translations::instance().setInitialLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        }
    } restore;
    // Removes the fixture's dialog hook, so that the dialogs really open and have to be pressed.
    DialogTestHook::clear();
    // A second sign-in plays the other place where the order is confirmed, apart from the wizard's
    // own session.
    const QString otherSession = server().signIn(QStringLiteral("demo@qorb.example"), QStringLiteral("demo"));
    // Sorting by descending id with a limit of 1 gives the order created last; with no orders at
    // all the result is a null value.
    const auto newestOrder = [&] {
        Json kwargs = Json::object();
        kwargs["fields"] = Json::array({"id", "name", "state"});
        kwargs["order"] = "id desc";
        kwargs["limit"] = 1;
        const Json rows = server().callKw(otherSession, "sale.order", "search_read", Json::array({Json::array()}), kwargs);
        return rows.empty() ? Json() : rows[0];
    };
    // Waits for the dialog, answers it with its button `ok` (another dialog with its first
    // button) and gives the text it showed.
    const auto answer = [](const char *ok) {
        // Returns a marker text when no dialog comes up, so the comparison fails with a readable
        // message.
        if (!waitUntil([] { return shownModalDialog() != nullptr; }))
            return QStringLiteral("(no dialog)");
        QDialog *dialog = shownModalDialog();
        const auto *text = dialog->findChild<QLabel *>(QStringLiteral("wizardAlertText"));
        QString shown = text ? text->text() : QString();
        auto *button = dialog->findChild<QPushButton *>(QString::fromLatin1(ok));
        if (!button) {
            // A missing button is noted in the text, which breaks the comparison, yet some button
            // is still pressed so that the wizard's task is not left waiting on the dialog.
            shown.prepend(QStringLiteral("(no button ") + QString::fromLatin1(ok) + QStringLiteral(") "));
            button = dialog->findChild<QPushButton *>();
        }
        if (button) {
            QTest::qWait(StepPressGate::wait()); // read before it is answered
            QTest::mouseClick(button, Qt::LeftButton);
        }
        return shown;
    };
    // The English text is also the key of the translation maps; {order} is filled in after the
    // lookup.
    const char *key = "Your order {order} was confirmed in the meantime. You can find it in My Orders.";
    for (const char *locale : {"en_US", "es_ES", "de_DE", "fr_FR", "it_IT"}) {
        SCOPED_TRACE(locale);
        const Json &map = maps[locale];
        ASSERT_TRUE(map.contains(key));
        // The language is set before the wizard opens, so its texts are built in it.
        layer.setInitialLocale(QLocale(QString::fromLatin1(locale)));
        layer.setTableForTesting(map);
        // The guarded pointer turns null once the wizard is destroyed, which is how the test sees
        // it close.
        QPointer<OrderWizard> wizard = open(1);
        chooseVariant();
        // The read-back of the order made is garbled: a failed save the user may try again.
        answerCall("sale.order", "search_read", R"([{"id":"garbled"}])");
        // The task is started but not yet awaited: it stops at the dialog, which answer() has to
        // press first. Awaiting it here would wait for a press that does not come.
        QCoro::Task<void> first = wizard->nextStepClick();
        const QString failed = answer("saveFailedOk");
        waitTask(std::move(first));
        ASSERT_TRUE(wizard) << "the lost read-back is a failed save: " << failed.toStdString();
        ASSERT_EQ(wizard->currentStep(), 0);
        // The order exists at the backend although the wizard reported a failed save; just reading
        // it back went wrong.
        const Json made = newestOrder();
        ASSERT_TRUE(made.is_object());
        server().callKw(otherSession, "sale.order", "write",
                        Json::array({Json::array({made["id"]}), Json{{"state", "sale"}}}), Json::object());

        server().clearLog();
        // The second press must notice that the order it made is now confirmed, and neither create
        // nor write one.
        QCoro::Task<void> again = wizard->nextStepClick();
        const QString told = answer("orderConfirmedMeanwhileOk");
        waitTask(std::move(again));
        const QString name = QString::fromStdString(made["name"].get<std::string>());
        EXPECT_FALSE(name.isEmpty());
        // The expected sentence is built from the translation with the placeholder replaced by the
        // order's name, so a text left in English fails for the other languages.
        EXPECT_EQ(told.toStdString(),
                  QString::fromStdString(map[key].get<std::string>()).replace(QStringLiteral("{order}"), name).toStdString());
        // The page must be called by its translated title, the one the user will look for.
        EXPECT_TRUE(told.contains(QString::fromStdString(map["My Orders"].get<std::string>())));
        ASSERT_TRUE(waitUntil([&] { return !wizard && nav->depth() == 1; })) << "the wizard closes";
        EXPECT_FALSE(called("app_create")) << "no second order";
        EXPECT_FALSE(called("app_write")) << "the confirmed order is left as it is";
        // The newest order is still the first one, so no second order was made by any route.
        EXPECT_EQ(newestOrder()["id"], made["id"]);
        EXPECT_EQ(newestOrder()["state"], "sale");
        EXPECT_FALSE(LoadingOverlay::isShown());
    }
}

TEST_F(ConfiguratorStepTest, RequiredSingleValuesAreChosenOnceAndHiddenAttributesComeAndGo)
{
    // Lists the codes the configurator may show. They match the codes attribute() builds from the
    // ids 10, 11 and 12.
    firebase().productOptionsAttributes().set(QStringLiteral("C10,C11,C12"));
    firebase().productOptionsColors().set(QStringLiteral("none"));
    ProductExtended product;
    product.id = 99;
    ProductAttribute side = attribute(10, "radio", "Side", {100}, true);
    ProductAttribute fit = attribute(11, "select", "Fit", {110, 111});
    ProductAttribute tip = attribute(12, "select", "Tip", {120}, true);
    // Tip appears once Fit holds 111. It is required and has a single value, so it should be
    // filled in as soon as it shows.
    tip.visibilityConditionAttrId = 11;
    tip.visibilityConditionValueId = 111;
    product.productAttributes.set({side, fit, tip});
    Form wizardForm(QString::fromLatin1(OrderWizard::configuratorFormKey), nullptr);
    ProductConfiguratorWidget step(product);
    Form *form = step.form();
    // One change can queue another, such as a field appearing and then choosing its only value, so
    // the events are run several times.
    const auto settled = [] {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    };
    settled();
    EXPECT_EQ(form->value(QStringLiteral("10")), QVariant(QStringLiteral("100"))) << "the only value is chosen";
    EXPECT_FALSE(form->field(QStringLiteral("12"))) << "hidden while Fit is not 111";

    form->setValue(QStringLiteral("11"), QStringLiteral("111"));
    settled();
    ASSERT_TRUE(form->field(QStringLiteral("12")));
    // The value was chosen by the step itself once the field appeared; the test did not set it.
    EXPECT_EQ(form->value(QStringLiteral("12")), QVariant(QStringLiteral("120")));

    form->setValue(QStringLiteral("10"), QVariant());
    settled();
    EXPECT_FALSE(form->value(QStringLiteral("10")).isValid() && !form->value(QStringLiteral("10")).isNull())
        << "a cleared value stays cleared";

    form->setValue(QStringLiteral("11"), QStringLiteral("110"));
    settled();
    EXPECT_FALSE(form->field(QStringLiteral("12")));
    EXPECT_EQ(form->value(QStringLiteral("12")), QVariant(QStringLiteral("120"))) << "a hidden field keeps its value";
    // Side is the one visible required field, so this failure also shows that its only value was
    // not chosen a second time after being cleared.
    EXPECT_FALSE(step.validateStep()) << "Side is required and empty";
}

TEST_F(ConfiguratorStepTest, CompactWindowsListTheControlsWithAColoursHeadingOnlyWhenAColourShows)
{
    firebase().productOptionsAttributes().set(QStringLiteral("C20"));
    // Colours have a list of their own, apart from the other options, and the step shows them
    // under a heading.
    firebase().productOptionsColors().set(QStringLiteral("C21"));
    ProductExtended product;
    product.id = 98;
    ProductAttribute fit = attribute(20, "select", "Fit", {200, 201});
    ProductAttribute colour = attribute(21, "color", "Colour", {210});
    colour.visibilityConditionAttrId = 20;
    colour.visibilityConditionValueId = 201;
    product.productAttributes.set({fit, colour});
    // The step's fields are registered in this form and read through it below. Declared before the
    // step, it is destroyed after it.
    Form wizardForm(QString::fromLatin1(OrderWizard::configuratorFormKey), nullptr);
    ProductConfiguratorWidget step(product);
    step.resize(500, 720);
    step.show();
    // The label may exist while hidden, so its visibility is checked along with its text.
    const auto heading = [&] {
        for (auto *label : step.findChildren<QLabel *>())
            if (label->text() == QLatin1String("Colors") && label->isVisible())
                return true;
        return false;
    };
    QTest::qWait(20);
    ASSERT_TRUE(step.shell()->isCompact());
    EXPECT_TRUE(wizardForm.field(QStringLiteral("20"))->isVisible());
    EXPECT_FALSE(heading()) << "the colour is hidden";

    wizardForm.setValue(QStringLiteral("20"), QStringLiteral("201"));
    QTest::qWait(20);
    ASSERT_TRUE(wizardForm.field(QStringLiteral("21")));
    EXPECT_TRUE(heading());
    // Positions are mapped to the step's own coordinates, since the two fields may sit in
    // different parent widgets.
    const auto top = [&](const char *name) { return wizardForm.field(QString::fromLatin1(name))->mapTo(&step, QPoint()).y(); };
    EXPECT_LT(top("20"), top("21"));
}

// A display type without a control shows the attribute's text on wide windows only.
TEST_F(ConfiguratorStepTest, ATypeWithoutAControlShowsItsTextOnWideWindowsOnly)
{
    firebase().productOptionsAttributes().set(QStringLiteral("C30"));
    ProductExtended product;
    product.id = 97;
    product.productAttributes.set({attribute(30, "multi", "Stitching", {300, 301})});
    Form wizardForm(QString::fromLatin1(OrderWizard::configuratorFormKey), nullptr);
    ProductConfiguratorWidget step(product);
    step.show();
    EXPECT_FALSE(wizardForm.field(QStringLiteral("30")));
    // Goes narrow, wide and narrow again, so it also covers the text being removed when the window
    // shrinks. The wide text is the attribute's id followed by its name.
    for (const auto &[width, text] : {std::pair{420, ""}, {1280, "30 Stitching"}, {420, ""}}) {
        SCOPED_TRACE(width);
        step.resize(width, 720);
        QTest::qWait(20);
        // The label is present at each width; just its text changes.
        auto *label = step.findChild<QLabel *>(QStringLiteral("wizard-field-30"));
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), QString::fromLatin1(text));
    }
}

} // namespace

namespace {

TEST_F(ConfiguratorStepTest, MeasurementsReplaceTheFirstLineCustomValues)
{
    OrderWizard *wizard = open(1);
    chooseVariant();
    next(wizard);
    ASSERT_EQ(wizard->currentStep(), 1);
    // Measurements are form fields named by attribute id and hold their numbers as text, which is
    // also how they are sent.
    Form::find(QString::fromLatin1(OrderWizard::measurementsFormKey))->setValue(QStringLiteral("219"), QStringLiteral("45.5"));
    Form::find(QString::fromLatin1(OrderWizard::measurementsFormKey))->setValue(QStringLiteral("220"), QStringLiteral("50"));
    server().clearLog();
    next(wizard);
    ASSERT_EQ(wizard->currentStep(), 2);
    // The measurement fields know attribute values, while an order line refers to the template's
    // values, so the save first fetches the ids that link the two.
    const Json lookup = callOf("search_read");
    EXPECT_EQ(lookup["model"], "product.template.attribute.value");
    EXPECT_EQ(lookup["kwargs"]["fields"], Json::parse(R"(["id", "product_attribute_value_id"])"));
    const Json line = callOf("app_write")["args"][1]["order_line"][0];
    EXPECT_EQ(line[0], 1);
    const Json commands = line[2]["product_custom_attribute_value_ids"];
    // One clearing command and two measurements make three. Command 5 comes first and removes the
    // old values; put after the new ones it would remove those too.
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0], Json::parse("[5, 0, 0]"));
    EXPECT_EQ(commands[1][2]["custom_value"], "45.5");
    // The custom value must point at the same line that the enclosing update command names.
    EXPECT_EQ(commands[1][2]["sale_order_line_id"], line[1]);

    // An empty lookup answer fails the save instead of clearing the values.
    wizard->previousStepClick();
    Form::find(QString::fromLatin1(OrderWizard::measurementsFormKey))->setValue(QStringLiteral("219"), QStringLiteral("46"));
    faultCall("product.template.attribute.value", "search_read", 1);
    server().clearLog();
    next(wizard);
    EXPECT_EQ(wizard->currentStep(), 1);
    EXPECT_FALSE(called("app_write"));
    EXPECT_EQ(dialogs.size(), 1u) << "the user learns that the save failed";
}

// A line that makes variants with one value and no required flag, as a real catalogue's
// "Material": that value belongs to every variant's combination, so the order is made with
// the variant the user chose, whether or not the configurator shows the line.
struct LoneVariantValue {
    const char *name;
    const char *createVariant;
    bool shown; // its code is in the configurator's list
};

class LoneVariantValueTest : public ConfiguratorStepTest, public testing::WithParamInterface<LoneVariantValue> {
protected:
    // Runs one backend call to its end through the program's own call layer, so the test can
    // prepare and read records step by step.
    static Json call(const char *model, const char *method, Json args, Json kwargs = Json::object())
    {
        Json request = OdooModelCall::params(model, method, std::move(args), std::move(kwargs));
        return waitTask(OdooModelCall::run(std::move(request), std::nullopt));
    }
    static qint64 create(const char *model, Json values)
    {
        return call(model, "create", Json::array({std::move(values)})).get<qint64>();
    }
    // Template 1 (colour and width) gains a Material line holding Neoprene, which every
    // existing variant takes, as the backend does when such a line is added.
    static qint64 addMaterialLine(const char *createVariant)
    {
        // The backend needs the attribute, its value, the template's line and the template's value
        // for that line, created in this order because each one refers to ids made before it.
        const qint64 material = create("product.attribute", Json{{"name", "Material"}, {"code", "MT"},
                                                                 {"display_type", "radio"},
                                                                 {"create_variant", createVariant}, {"required", false}});
        const qint64 neoprene = create("product.attribute.value", Json{{"attribute_id", material}, {"name", "Neoprene"},
                                                                       {"code", "neoprene"}, {"is_custom", false}});
        const qint64 line = create("product.template.attribute.line",
                                   Json{{"product_tmpl_id", 1}, {"attribute_id", material},
                                        {"value_ids", Json::array({Json::array({6, 0, Json::array({neoprene})})})}});
        // This id, not the one of Neoprene itself, is what variants and combinations refer to.
        const qint64 value = create("product.template.attribute.value",
                                    Json{{"product_tmpl_id", 1}, {"attribute_line_id", line}, {"attribute_id", material},
                                         {"product_attribute_value_id", neoprene}, {"is_custom", false},
                                         {"price_extra", 0.0}});
        const Json domain = Json::array({Json::array({"product_tmpl_id", "=", 1})});
        const Json variants = call("product.product", "search_read", Json::array({domain}),
                                   Json{{"fields", Json::array({"id", "product_template_attribute_value_ids"})}});
        // Two colours times two widths make four variants; another number would mean that the
        // template's data has changed.
        EXPECT_EQ(variants.size(), 4u);
        for (const Json &variant : variants) {
            Json values = variant["product_template_attribute_value_ids"];
            // Command 6 replaces the whole list, so the new value is added to the ids the variant
            // already has. Sending it alone would drop colour and width.
            values.push_back(value);
            call("product.product", "write",
                 Json::array({Json::array({variant["id"]}),
                              Json{{"product_template_attribute_value_ids",
                                    Json::array({Json::array({6, 0, values})})}}}));
        }
        return material;
    }
};

TEST_P(LoneVariantValueTest, TheOrderIsMadeWithTheChosenVariant)
{
    const LoneVariantValue &c = GetParam();
    // Must come before the wizard opens, so that the product is loaded with the new line.
    const qint64 material = addMaterialLine(c.createVariant);
    // Kept so that the setting can be put back at the end, as other tests read the same list.
    const QString codes = firebase().productOptionsAttributes().value();
    OrderWizard *wizard = open(1, [&] {
        if (c.shown)
            firebase().productOptionsAttributes().set(codes + QStringLiteral(",MT"));
    });
    auto *step = configurator(wizard);
    ASSERT_TRUE(step);
    Form *form = step->form();
    ASSERT_TRUE(form);
    QCoreApplication::processEvents();
    // Confirms that the row really tests what it says: the field is there exactly when its code
    // was listed.
    EXPECT_EQ(form->field(QString::number(material)) != nullptr, c.shown);
    // Colour 2 and width 4 are chosen. Material is left alone, so the save has to add its value to
    // the combination by itself.
    chooseVariant("2", "4");
    next(wizard);
    EXPECT_TRUE(dialogs.empty()) << (dialogs.empty() ? std::string() : dialogs.front().title.toStdString());
    ASSERT_EQ(wizard->currentStep(), 1);
    const qint64 orderId = orderWizard().orderId().value();
    ASSERT_GT(orderId, 0);
    // Reads the line back from the backend, so the test checks the stored order and not just the
    // request.
    const Json lines = call("sale.order.line", "search_read",
                            Json::array({Json::array({Json::array({"order_id", "=", orderId})})}),
                            Json{{"fields", Json::array({"product_id"})}});
    ASSERT_EQ(lines.size(), 1u);
    // A many-to-one field is read as a pair of id and name, hence the index 0.
    EXPECT_EQ(lines[0]["product_id"][0], 4) << "Black, 80 cm, Neoprene";
    firebase().productOptionsAttributes().set(codes);
}

INSTANTIATE_TEST_SUITE_P(MaterialLines, LoneVariantValueTest,
                         testing::Values(LoneVariantValue{"always, not on the form", "always", false},
                                         LoneVariantValue{"always, on the form", "always", true},
                                         LoneVariantValue{"dynamic, not on the form", "dynamic", false}),
                         [](const testing::TestParamInfo<LoneVariantValue> &info) {
                             // Test names may hold just letters, digits and underscores, so
                             // "always, on the form" becomes "always__on_the_form".
                             std::string name = info.param.name;
                             for (char &ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

} // namespace

// An order made whose read-back is lost (empty, dropped, a server error), at the save and at its
// retry, is a failed save the user may try again; confirmed at the backend meanwhile, the next
// retry tells it by name.
TEST_F(ConfiguratorStepTest, AnOrderMadeWhoseReadBackIsLostCanBeSavedAgain)
{
    // The part that picks out the read-back request; rows copy it and add the kind of failure.
    const Json read = Json{{"path", "/web/dataset/call_kw"}, {"model", "sale.order"}, {"method", "search_read"}};
    // The three ways of losing the answer must look the same to the user: a failed save that can
    // be tried again.
    const struct {
        const char *name;
        std::function<void()> fail;
    } failures[] = {
        {"empty", [&] { answerCall("sale.order", "search_read", "[]"); }},
        {"dropped", [&] { Json f = read; f["kind"] = "drop"; f["count"] = 1; server().fault(f); }},
        {"server error", [&] { Json f = read; f["kind"] = "status"; f["status"] = 502; f["count"] = 1; server().fault(f); }},
    };
    for (const auto &c : failures) {
        SCOPED_TRACE(c.name);
        // Each from a fresh backend and manager: an order one row left unsettled is not the next's.
        TearDown();
        SetUp();
        const QString otherSession = server().signIn(QStringLiteral("demo@qorb.example"), QStringLiteral("demo"));
        QPointer<OrderWizard> wizard = open(1);
        chooseVariant();
        // Lost at the save, then again at its retry.
        for (int attempt = 0; attempt < 2; ++attempt) {
            SCOPED_TRACE(attempt);
            dialogs.clear();
            // Planted anew for each attempt, because a counted fault is used up by one request.
            c.fail();
            answers = {DialogAnswer::with(true)};
            next(wizard);
            // The wizard is checked first, since a closed one would make the next line follow a
            // null pointer.
            ASSERT_TRUE(wizard) << "the wizard closed after a lost read-back";
            ASSERT_EQ(wizard->currentStep(), 0);
            ASSERT_FALSE(dialogs.empty());
            EXPECT_TRUE(dialogs.back().text.startsWith(QStringLiteral("Your changes could not be saved. Please try again.")))
                << dialogs.back().text.toStdString();
        }
        Json kwargs = Json::object();
        kwargs["fields"] = Json::array({"id", "name", "state"});
        kwargs["order"] = "id desc";
        kwargs["limit"] = 1;
        // Fetched through the other session, this finds the order made by the failed save, whose
        // name the final message must give.
        const Json rows = server().callKw(otherSession, "sale.order", "search_read", Json::array({Json::array()}), kwargs);
        ASSERT_EQ(rows.size(), 1u);
        const Json made = rows[0];
        server().callKw(otherSession, "sale.order", "write", Json::array({Json::array({made["id"]}), Json{{"state", "sale"}}}),
                        Json::object());
        dialogs.clear();
        // Drops the calls of the two attempts, so the last check concerns just the press that
        // follows the confirmation.
        server().clearLog();
        answers = {DialogAnswer::with(true)};
        next(wizard);
        EXPECT_TRUE(waitUntil([&] { return !wizard && nav->depth() == 1; })) << "the wizard closes";
        ASSERT_EQ(dialogs.size(), 1u);
        // The whole sentence is compared, with the name the backend gave the order, so a message
        // without the name or with a wrong one fails.
        EXPECT_EQ(dialogs[0].text.toStdString(),
                  "Your order " + made["name"].get<std::string>() + " was confirmed in the meantime. You can find it in My Orders.");
        EXPECT_FALSE(called("app_create")) << "a second order";
    }
}
