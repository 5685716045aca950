/*
 * Drives the wizard's extras step, where optional products are switched on and their attributes
 * filled in, against a test server whose call log is the main evidence. Some tests walk a whole
 * wizard to the step and save with Next; others build a ProductExtrasWidget from hand-made
 * products and call validateStep() and save() themselves. Both kinds read and change controls
 * through the step's Form and let queued events run before looking at fields. Dialogs are answered
 * by a hook that takes prepared answers and records what was shown, and file picks are mostly
 * replaced by an override.
 */
#include "order_wizard_fixture.h"

#include "../accessible_nodes.h"
#include "../file_dialog_keys.h"

#include "logic/odoo/odoo_order_manager.h"
#include "platform/file_picker.h"
#include "ui/forms/form_fields.h"
#include "ui/pages/order_wizard/steps/extras/picture_field.h"
#include "ui/pages/order_wizard/steps/extras/product_extras_widget.h"
#include "ui/widgets/fit_label.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>

namespace {

// A small PNG, a text file named .jpg and a file over 25 MiB.
struct PictureFiles {
    // Declared first because the path members below are initialised from it, in declaration order.
    // The directory and the files in it go away with the struct, so an instance has to outlive
    // every pick that reads them.
    QTemporaryDir dir;
    QString png = dir.filePath(QStringLiteral("logo.png"));
    QString text = dir.filePath(QStringLiteral("notes.jpg"));
    QString huge = dir.filePath(QStringLiteral("huge.png"));
    QByteArray pngBytes;
    PictureFiles()
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        // The picture is encoded into memory first, so tests can compare a form value with exactly
        // the bytes that were put on disk.
        QBuffer buffer(&pngBytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        write(png, pngBytes);
        write(text, "not a picture at all");
        QFile big(huge);
        big.open(QIODevice::WriteOnly);
        // The file begins with a real PNG and is then stretched to one byte past the limit, so its
        // name and leading bytes look acceptable and its size is what sets it apart.
        big.write(pngBytes);
        big.resize(PictureField::maxFileBytes + 1);
    }
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
};

// The name comes from the id, as in "Value 300" for 300, so a test sets only the id, code and data
// type it depends on.
ProductAttributeValue value(qint64 id, const char *code, const char *dataType = "text")
{
    ProductAttributeValue v;
    v.id = id;
    v.code = QString::fromLatin1(code);
    v.name = QStringLiteral("Value ") + QString::number(id);
    v.dataType = QString::fromLatin1(dataType);
    return v;
}

// Takes the display type ("select", "radio", "text" or "file_upload" in these tests). Attributes
// are optional unless the caller says otherwise.
ProductAttribute attribute(qint64 id, const char *type, QList<ProductAttributeValue> values, bool required = false)
{
    ProductAttribute a;
    a.id = id;
    a.name = QStringLiteral("Attribute ") + QString::number(id);
    a.displayName = a.name;
    a.displayType = QString::fromLatin1(type);
    a.required = required;
    a.values = std::move(values);
    return a;
}

// Fills the attribute relation by hand, so a widget can be built from the option without fetching
// it from the server.
ProductExtended option(qint64 id, const char *name, QList<ProductAttribute> attributes)
{
    ProductExtended o;
    o.id = id;
    o.name = QString::fromLatin1(name);
    o.productAttributes.set(std::move(attributes));
    return o;
}

ProductExtended productWith(QList<ProductExtended> options)
{
    ProductExtended p;
    p.id = 1;
    p.optionalProductIds.set(std::move(options));
    return p;
}

// One round may queue work that a later round has to run, so several are made. Call it after
// switching an option or changing a value, before looking for fields that should have appeared or
// gone.
void settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

// Signed in as the customer whose engraving logo is active (position "FRONT", size "Medium").
class ExtrasStepTest : public OrderWizardTest {
protected:
    QString loginName() const override { return QStringLiteral("engrave@qorb.example"); }
    QString loginPassword() const override { return QStringLiteral("engrave"); }

    void SetUp() override
    {
        // The base set-up has to come first: the hook set below must be the one that stays in
        // force.
        OrderWizardTest::SetUp();
        // As the fixture's hook, and the alert's text kept.
        DialogTestHook::set([this](QWidget *view, const DialogOptions &options) {
            dialogs.push_back({view->objectName(), options.isDismissible, QString(), QString()});
            if (auto *text = view->findChild<QLabel *>(QStringLiteral("wizardAlertText")))
                alertTexts << text->text();
            if (!dialogShot.isEmpty())
                shot(dialogShot, view);
            // With no answer prepared the dialog is dismissed, so an unexpected one does not hold
            // up the test but still shows in the recorded dialogs.
            if (answers.empty())
                return DialogAnswer::dismiss();
            // Copied before the erase, because a reference to the front element would not survive
            // its removal.
            const DialogAnswer answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        });
    }

    // Template 1 walked to its extras step: config, measurements, medias, extras, summary.
    ProductExtrasWidget *toExtras(OrderWizard *wizard)
    {
        EXPECT_EQ(codes(wizard), (QStringList{"config", "measurements", "medias", "extras", "summary"}));
        // The walk goes through the config step first, so a variant is picked before moving on to
        // step index 3.
        chooseVariant();
        walkTo(wizard, 3);
        EXPECT_EQ(wizard->currentStep(), 3);
        settle();
        // Calls made on the way here are dropped, so later checks on the log see just what the
        // test itself causes.
        server().clearLog();
        // The cast gives null when the page is of another type, which is why callers assert the
        // result before using it.
        return qobject_cast<ProductExtrasWidget *>(wizard->stepPage(3));
    }
    Form *form() { return Form::find(QString::fromLatin1(OrderWizard::productOptionsFormKey)); }
    // The second argument of app_write holds the values to write, after the order id; its
    // order_line entry is the list of line commands.
    Json orderLines() { return callOf("app_write")["args"][1]["order_line"]; }

    QStringList alertTexts;
};

TEST_F(ExtrasStepTest, EngravingStartsOnAtTheCustomersSettingsAndSavesReplaceTheExtraLines)
{
    PictureFiles files;
    // Stands in for the file dialog while it is in scope, so the click on the upload button below
    // gets the PNG without any window.
    qorb::FilePickerOverride picker([&](const qorb::FilePickRequest &) { return QStringList{files.png}; });
    OrderWizard *wizard = open(1);
    ProductExtrasWidget *step = toExtras(wizard);
    ASSERT_TRUE(step);
    EXPECT_TRUE(step->selection().value(1037));
    auto *toggle = qobject_cast<FormSwitch *>(form()->field(ProductExtrasWidget::switchName(1037)));
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->checkBox()->isChecked());
    // Drop-down fields are named by attribute id and hold the chosen value's id as text: field
    // "86" holds "861". Text and picture fields are named by the value id instead, hence "881"
    // further down.
    EXPECT_EQ(toggle->checkBox()->text(), QStringLiteral("Logo engraving"));
    // Codes match in any letter case: "FRONT" → front (861), "Medium" → medium (872).
    EXPECT_EQ(form()->value(QStringLiteral("86")), QVariant(QStringLiteral("861")));
    EXPECT_EQ(form()->value(QStringLiteral("87")), QVariant(QStringLiteral("872")));
    const auto *logo = step->findChild<QLabel *>(QStringLiteral("extras-option-image-1037"));
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->pixmap().size(), QSize(58, 58)) << "the customer's logo";

    auto *picture = qobject_cast<PictureField *>(form()->field(QStringLiteral("881")));
    ASSERT_TRUE(picture) << "the file_upload attribute";
    picture->uploadButton()->click();
    // The click returns before the picture is in the form, so the value has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return !form()->value(QStringLiteral("881")).isNull(); }));
    const std::string pictureText = files.pngBytes.toBase64().toStdString();
    EXPECT_EQ(form()->value(QStringLiteral("881")).toString().toStdString(), pictureText);
    shot(QStringLiteral("extras"));

    next(wizard);
    ASSERT_EQ(wizard->currentStep(), 4);
    const Json variant = callOf("get_variant_for_combination");
    EXPECT_EQ(variant["args"], Json::parse("[[1037]]"));
    // Only the drop-down choices make up the combination. The uploaded picture's value, 881, is
    // left out and is looked up separately by the search_read checked next.
    EXPECT_EQ(variant["kwargs"]["combination"], Json::parse("[861, 872]"));
    const Json lookup = callOf("search_read");
    EXPECT_EQ(lookup["model"], "product.template.attribute.value");
    EXPECT_EQ(lookup["args"], Json::parse(R"([[["product_tmpl_id", "=", 1037], ["product_attribute_value_id", "in", [881]]]])"));
    EXPECT_EQ(lookup["kwargs"]["fields"], Json::parse(R"(["id", "product_attribute_value_id"])"));
    // Odoo line commands: [0, 0, values] creates a record and [6, false, ids] replaces a whole set
    // of links. The picture text is long, so it is put into the parsed JSON afterwards.
    Json expected = Json::parse(R"([[0, 0, {"product_id": 1037,
        "product_no_variant_attribute_value_ids": [[6, false, [861, 872]]],
        "product_custom_attribute_value_ids": [[0, 0, {"custom_product_template_attribute_value_id": 881}]]}]])");
    expected[0][2]["product_custom_attribute_value_ids"][0][2]["custom_value"] = pictureText;
    EXPECT_EQ(dumped(orderLines()), dumped(expected)) << "the order had only its first line";
    const auto &lines = orderWizard().draftOrder().value()->lines;
    ASSERT_TRUE(lines && lines->size() == 2);
    // The saved draft now carries the extra line with the id the server gave it. That id is kept
    // because the next changed save must name this line to remove it.
    const qint64 firstExtra = (*lines)[1].id;

    // Back and on, unchanged: no backend call.
    wizard->previousStepClick();
    server().clearLog();
    next(wizard);
    EXPECT_EQ(wizard->currentStep(), 4);
    // Going back and on without a change must not write again, or each pass would replace the
    // extra line for nothing.
    EXPECT_TRUE(calls().empty());

    // Another size: the extra line read back is removed and the option added again.
    wizard->previousStepClick();
    form()->setValue(QStringLiteral("87"), QStringLiteral("871"));
    settle();
    server().clearLog();
    next(wizard);
    ASSERT_EQ(wizard->currentStep(), 4);
    const Json again = orderLines();
    ASSERT_EQ(again.size(), 2u);
    // Command 2 deletes the line with that id. It comes before the create command, so the changed
    // option replaces the old line instead of standing beside it.
    EXPECT_EQ(again[0], Json::array({2, firstExtra, 0}));
    EXPECT_EQ(again[1][2]["product_no_variant_attribute_value_ids"], Json::parse("[[6, false, [861, 871]]]"));
    // Read again because the option was removed and added anew: the line now has another id, and
    // the removal below must name this one.
    const qint64 secondExtra = (*orderWizard().draftOrder().value()->lines)[1].id;

    // Switched off: only the removal, and its controls are gone.
    wizard->previousStepClick();
    toggle->checkBox()->click();
    settle();
    EXPECT_FALSE(form()->field(QStringLiteral("86")));
    // Switching off removes the field but not the form's value, so a test for a chosen value has
    // to ask the form and a test for a visible control has to ask for the field.
    EXPECT_EQ(form()->value(QStringLiteral("86")), QVariant(QStringLiteral("861"))) << "kept for a later switch on";
    server().clearLog();
    next(wizard);
    ASSERT_EQ(wizard->currentStep(), 4);
    EXPECT_EQ(orderLines(), Json::parse(QStringLiteral("[[2, %1, 0]]").arg(secondExtra).toStdString()));
    // With no option selected there is no combination to resolve, so the save goes straight to the
    // write.
    EXPECT_FALSE(called("get_variant_for_combination"));
}

// The picture chosen by the keyboard's way through the file dialog: the path typed key by key, so
// that the name's completion list drops down, and Enter on the list. The box shows the picture,
// and the program lives on as the dialog is deleted.
TEST_F(ExtrasStepTest, APathTypedIntoTheFileDialogAndEnterOnItsCompletionListChoosesThePicture)
{
    PictureFiles files;
    ProductExtrasWidget *step = toExtras(open(1));
    ASSERT_TRUE(step);
    auto *picture = qobject_cast<PictureField *>(form()->field(QStringLiteral("881")));
    ASSERT_TRUE(picture);
    auto *box = step->findChild<QWidget *>(QStringLiteral("881_box"));
    ASSERT_TRUE(box);
    // No picker override is set here, so the pick goes through the file dialog itself. The PNG is
    // one solid colour, so a single pixel inside the box is enough to tell that the picture is
    // shown. The macro stops the test if the helper fails fatally.
    ASSERT_NO_FATAL_FAILURE(chooseByTypedPath(picture->uploadButton(), files.png, [&] {
        return box->grab().toImage().pixelColor(10, 10) == QColor(Qt::darkCyan);
    }));
}

TEST_F(ExtrasStepTest, TheWholeRoadEndsOnTheDonePage)
{
    OrderWizard *wizard = open(1);
    ASSERT_TRUE(toExtras(wizard));
    next(wizard);
    ASSERT_EQ(wizard->currentStep(), 4);
    QStringList titles;
    // Replaces the hook from SetUp, because two kinds of dialog need different answers: the done
    // page is dismissed, and anything else gets the confirming answer. Label texts are gathered
    // from each dialog while its view still exists.
    DialogTestHook::set([&](QWidget *view, const DialogOptions &) {
        for (auto *label : view->findChildren<FitLabel *>())
            titles << label->text();
        return view->objectName() == QStringLiteral("orderDonePage") ? DialogAnswer::dismiss() : confirmRequest;
    });
    next(wizard);
    // Confirming goes on after Next returns, so the end state is waited for before the calls and
    // titles are checked.
    ASSERT_TRUE(waitUntil([&] { return wizard->isCompleted(); }));
    EXPECT_TRUE(called("confirm_app_order"));
    EXPECT_TRUE(titles.contains(QStringLiteral("SUBMISSION DONE!")));
    const auto &lines = orderWizard().draftOrder().value()->lines;
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->size(), 2) << "the cover and its engraving";
}

TEST_F(ExtrasStepTest, FailedSavesTellWhyAndOnlyAMissingVariantClosesTheWizard)
{
    // Each row arms one fault, then says whether the wizard must close and what the alert must
    // contain. An empty list from the variant call is a successful answer that finds nothing, so
    // it closes the wizard; a failed call leaves the question open, so the user stays on the step
    // and can try again.
    const struct {
        const char *name;
        std::function<void()> arm;
        bool closes;
        const char *says;
    } cases[] = {
        {"write answered false",
         [this] {
             // The HTTP status is 200 and the reply is well-formed, so only the false result tells
             // that the order was not updated. This must give a different message from a call that
             // failed.
             server().fault(Json{{"path", "/web/dataset/call_kw"}, {"model", "sale.order"}, {"method", "app_write"},
                                   {"kind", "reply"}, {"status", 200}, {"body", R"({"jsonrpc":"2.0","id":null,"result":false})"}});
         },
         false, "Order update was rejected by the server"},
        {"write failed", [this] { faultCall("sale.order", "app_write", 1); }, false,
         "Your changes could not be saved"},
        {"no variant", [this] { answerCall("product.template", "get_variant_for_combination", "[]"); }, true,
         "Unable to determine the order conditions"},
        // A failed lookup is no answer: it neither closes the wizard nor clears the line's values.
        {"variant lookup failed", [this] { faultCall("product.template", "get_variant_for_combination", 1); }, false,
         "Your changes could not be saved"},
        {"custom-value lookup failed", [this] { faultCall("product.template.attribute.value", "search_read", 1); },
         false, "Your changes could not be saved"},
        {"attribute lookup failed", [this] { faultSecondCall("product.template.attribute.value", "search_read"); },
         false, "Your changes could not be saved"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fixture, so what the previous row recorded is cleared; otherwise the
        // counts of one dialog and one alert below would be wrong.
        dialogs.clear();
        alertTexts.clear();
        OrderWizard *wizard = open(1);
        ASSERT_TRUE(toExtras(wizard));
        // Armed only after the walk, so that the fault is met by the save on this step and not
        // used up by a call on the way to it.
        c.arm();
        answers = {DialogAnswer::with(true)};
        next(wizard);
        ASSERT_EQ(dialogs.size(), 1u);
        ASSERT_EQ(alertTexts.size(), 1);
        EXPECT_TRUE(alertTexts[0].contains(QString::fromLatin1(c.says))) << alertTexts[0].toStdString();
        // The overlay must be gone after a failure too, whichever way the save ended.
        EXPECT_FALSE(LoadingOverlay::isShown());
        if (c.closes) {
            // The closing alert cannot be dismissed, so it has to be answered; after that the
            // navigation falls back to its first page.
            EXPECT_FALSE(dialogs[0].dismissible);
            ASSERT_TRUE(waitUntil([&] { return nav->depth() == 1; }));
        } else {
            EXPECT_EQ(wizard->currentStep(), 3);
            // Still dirty, so another Next will save again instead of passing over the step as
            // unchanged.
            EXPECT_TRUE(wizard->stepPage(3)->isDirty());
            // Takes the wizard off the stack and lets events run, so the next row opens its own
            // from the same starting point.
            nav->pop();
            QTest::qWait(10);
        }
    }
}

TEST_F(ExtrasStepTest, AnEmptyOptionalDropDownPassesValidationButTheSaveSaysWhichOne)
{
    const ProductExtended product = waitTask(productManager().getProductExtended(1));
    ASSERT_EQ(product.optionalProductIds.get().size(), 1);
    const ProductExtended &engraving = product.optionalProductIds.get().first();
    // A copy is changed, because the product from the manager is const. Making the first attribute
    // optional is what lets an empty value get past validation.
    QList<ProductAttribute> attributes = engraving.productAttributes.get();
    attributes[0].required = false; // the position
    ProductExtended optional = option(engraving.id, "Logo engraving", attributes);
    // The widget is built without the wizard's walk, so the draft order that save() works on has
    // to be supplied here.
    orderWizard().draftOrder().set(waitTask(orderManager().getOrderExtended(1)));
    ProductExtrasWidget step(productWith({optional}));
    settle();
    // The customer's settings have already filled the position, so it is emptied after the first
    // round of events, not before.
    step.form()->setValue(QStringLiteral("86"), QVariant());
    settle();
    ASSERT_TRUE(step.validateStep());
    server().clearLog();
    // The save gives up before writing and names both attribute and option, because a combination
    // cannot be formed with a choice left out. Validation has nothing to report here since the
    // attribute is not required.
    EXPECT_FALSE(waitTask(step.save()));
    ASSERT_EQ(alertTexts.size(), 1);
    EXPECT_TRUE(alertTexts[0].contains(QStringLiteral("Choose a value for Engraving position of Logo engraving.")))
        << alertTexts[0].toStdString();
    EXPECT_FALSE(called("app_write"));
    EXPECT_TRUE(step.isDirty());
}

TEST_F(ExtrasStepTest, VisibilityAndEngravingDefaultsFollowTheFormAndTheCustomer)
{
    {
        // A required attribute with a single value gets it once its field shows.
        ProductExtrasWidget single(productWith({option(6, "Strap", {attribute(60, "radio", {value(600, "only")}, true)})}));
        single.form()->setValue(ProductExtrasWidget::switchName(6), true);
        settle();
        EXPECT_EQ(single.form()->value(QStringLiteral("60")), QVariant(QStringLiteral("600")));
    }
    // This one is put in the widget so that its field exists in the form. The dependant attribute
    // is never shown: it is only handed to isVisible() with changing conditions.
    ProductAttribute controlling = attribute(30, "select", {value(300, "a"), value(301, "b")});
    ProductExtrasWidget step(productWith({option(7, "Cushion", {controlling})}));
    step.form()->setValue(ProductExtrasWidget::switchName(7), true);
    settle();
    ASSERT_TRUE(step.form()->field(QStringLiteral("30")));
    ProductAttribute dependant = attribute(31, "select", {value(310, "c")});
    // A condition names a controlling attribute and, optionally, the value it must hold. With
    // attribute 30 and value 300, "301" in the form hides the dependant and "300" shows it.
    // Without a wanted value the controlling field must be empty, and a controlling field that is
    // not in the form, such as 99, hides the dependant.
    const struct {
        const char *name;
        std::optional<qint64> attr;
        std::optional<qint64> value;
        QVariant controllingValue;
        bool visible;
    } visibility[] = {
        {"no condition", {}, {}, {}, true},
        {"controlling field missing", 99, 300, {}, false},
        {"other value", 30, 300, QStringLiteral("301"), false},
        {"matching value", 30, 300, QStringLiteral("300"), true},
        {"no value wanted, none held", 30, {}, QVariant(), true},
        {"no value wanted, one held", 30, {}, QStringLiteral("300"), false},
    };
    for (const auto &c : visibility) {
        SCOPED_TRACE(c.name);
        step.form()->setValue(QStringLiteral("30"), c.controllingValue);
        dependant.visibilityConditionAttrId = c.attr;
        dependant.visibilityConditionValueId = c.value;
        EXPECT_EQ(ProductExtrasWidget::isVisible(dependant, step.form()), c.visible);
    }

    // The customer's "FRONT" picks the value with code "Front" and gives its id as text, "2".
    // Attribute 30 offers the code "front" too but gets no default, so the attribute's id counts
    // as well as the code.
    const struct {
        const char *name;
        ProductAttribute attribute;
        std::optional<QString> initial;
    } defaults[] = {
        {"position in another case", attribute(86, "select", {value(1, "back"), value(2, "Front")}), QStringLiteral("2")},
        {"size in another case", attribute(87, "select", {value(3, "MEDIUM")}), QStringLiteral("3")},
        {"no matching code", attribute(87, "select", {value(4, "large")}), std::nullopt},
        {"any other attribute", attribute(30, "select", {value(5, "front")}), std::nullopt},
    };
    for (const auto &c : defaults) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProductExtrasWidget::engraveInitialValue(c.attribute), c.initial);
    }
}

TEST_F(ExtrasStepTest, TextFieldsFilterAndCheckByTheirValue)
{
    ProductAttributeValue count = value(400, "count", "int");
    ProductAttributeValue width = value(410, "width", "number");
    // The minimum is held as text but compared as a number with what is typed.
    width.minValue = QStringLiteral("2");
    ProductAttributeValue note = value(420, "note");
    ProductExtrasWidget step(productWith({option(8, "Label", {attribute(40, "text", {count}), attribute(41, "text", {width}),
                                                              attribute(42, "text", {note})})}));
    step.form()->setValue(ProductExtrasWidget::switchName(8), true);
    settle();
    const auto input = [&](const char *name) {
        return qobject_cast<FormTextInput *>(step.form()->field(QString::fromLatin1(name)));
    };
    ASSERT_TRUE(input("400") && input("410") && input("420"));
    EXPECT_EQ(step.form()->value(QStringLiteral("420")), QVariant(QStringLiteral(""))) << "starts as empty text";
    // The refusal comes from the int and number fields, which are empty. The plain text field is
    // just as empty and passes.
    EXPECT_FALSE(step.validateStep()) << "a typed field must be filled even when not required";
    EXPECT_FALSE(input("400")->errorText().isEmpty());
    EXPECT_TRUE(input("420")->errorText().isEmpty()) << "plain text has no check";

    // Once a key is refused, the rest of the typed text is not expected in the field either:
    // "1a.2" leaves "1", not "12", and "3.5.1" leaves "3.5", not "3.51". The comma stays as typed,
    // yet "3,5" counts as 3.5 and meets the minimum of 2. For "1x" the refusal is reported
    // although the remaining 1 is also below the minimum.
    const struct {
        const char *name;
        const char *field;
        const char *typed;
        const char *shown;
        const char *said;  // at once, while typing
        const char *error; // once checked: a refusal stands until the text changes
    } cases[] = {
        {"int takes digits only", "400", "1a.2", "1", "Only digits are allowed.", "Only digits are allowed."},
        {"number takes one point", "410", "3.5.1", "3.5", "Only digits and one decimal separator are allowed.",
         "Only digits and one decimal separator are allowed."},
        {"number reads a comma as the point", "410", "3,5", "3,5", "", ""},
        {"number below its minimum", "410", "1", "1", "", "The value need to be equal or greather than 2"},
        {"refused under the minimum", "410", "1x", "1", "Only digits and one decimal separator are allowed.",
         "Only digits and one decimal separator are allowed."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QLineEdit *line = input(c.field)->lineEdit();
        // Rows reuse the same fields, so each starts from empty, already checked text and not from
        // the message the previous row left.
        line->clear();
        input(c.field)->validate();
        QTest::keyClicks(line, QString::fromLatin1(c.typed));
        EXPECT_EQ(line->text(), QString::fromLatin1(c.shown));
        // Rows with no expected message make no claim about the error shown during typing, only
        // about the one after validate().
        if (*c.said) {
            EXPECT_EQ(input(c.field)->errorText(), QString::fromLatin1(c.said));
        }
        input(c.field)->validate();
        EXPECT_EQ(input(c.field)->errorText(), QString::fromLatin1(c.error));
    }
}

TEST_F(ExtrasStepTest, PictureFieldTakesOnlyPicturesUpTo25MiB)
{
    PictureFiles files;
    // The override reads this by reference at each pick, so a row changes what the user "chose"
    // just by assigning to it. An empty list means the dialog was cancelled.
    QStringList answer;
    qorb::FilePickRequest asked;
    qorb::FilePickerOverride picker([&](const qorb::FilePickRequest &request) {
        asked = request;
        return answer;
    });
    ProductAttribute logo = attribute(50, "file_upload", {value(500, "logo")}, true);
    ProductExtrasWidget step(productWith({option(9, "Badge", {logo})}));
    step.form()->setValue(ProductExtrasWidget::switchName(9), true);
    settle();
    auto *field = qobject_cast<PictureField *>(step.form()->field(QStringLiteral("500")));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->uploadButton()->accessibleName(), field->uploadButton()->text());

    EXPECT_FALSE(step.validateStep()) << "a required picture";
    EXPECT_TRUE(field->showsError());

    // A cancelled pick is not a refusal: it sets neither a message nor a value. The good picture
    // comes last, because the rows before it expect the form value to be still null. It also shows
    // that an earlier refusal is cleared by a successful pick.
    const struct {
        const char *name;
        QStringList chosen;
        bool refused;
        bool set;
    } cases[] = {
        {"cancelled", {}, false, false},
        {"over 25 MiB", {files.huge}, true, false},
        {"text named .jpg", {files.text}, true, false},
        {"missing file", {files.dir.filePath(QStringLiteral("gone.png"))}, true, false},
        {"a picture", {files.png}, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        answer = c.chosen;
        // The task is awaited directly instead of clicking the button, so the file has been read
        // and judged by the time the checks run.
        waitTask(field->pickFileAndProcess());
        EXPECT_EQ(asked.extensions, (QStringList{"jpg", "jpeg", "png"}));
        EXPECT_FALSE(asked.allowMultiple);
        EXPECT_EQ(!field->refusal().isEmpty(), c.refused) << field->refusal().toStdString();
        EXPECT_EQ(!step.form()->value(QStringLiteral("500")).isNull(), c.set);
    }
    // The form holds the file's own bytes in base64, not a re-encoded picture.
    EXPECT_EQ(step.form()->value(QStringLiteral("500")).toString().toLatin1(), files.pngBytes.toBase64());
    EXPECT_TRUE(step.validateStep());
    EXPECT_FALSE(field->showsError());
}

TEST_F(ExtrasStepTest, ErrorsScreenshotKeyboardOrderAndNames)
{
    OrderWizard *wizard = open(1);
    ProductExtrasWidget *step = toExtras(wizard);
    ASSERT_TRUE(step);
    // Empties a required drop-down that the customer's settings had filled, to make validation
    // fail.
    form()->setValue(QStringLiteral("86"), QVariant());
    settle();
    next(wizard);
    EXPECT_EQ(wizard->currentStep(), 3);
    EXPECT_FALSE(form()->field(QStringLiteral("86"))->errorText().isEmpty());
    // Validation stops Next before anything is sent, so the log cleared on arrival is still empty.
    EXPECT_TRUE(calls().empty());
    shot(QStringLiteral("extras_errors"));
    expectNamedOnceWithoutGlyphs(wizard);

    // Tab goes from the switch through its option's controls.
    QWidget *expected[] = {form()->field(ProductExtrasWidget::switchName(1037))->control(),
                           form()->field(QStringLiteral("86"))->control(), form()->field(QStringLiteral("87"))->control(),
                           qobject_cast<PictureField *>(form()->field(QStringLiteral("881")))->uploadButton()};
    for (QWidget *w : expected)
        ASSERT_TRUE(w);
    QWidget *at = expected[0];
    for (int i = 1; i < 4; ++i) {
        // Steps over widgets that Tab would not stop at, either because they do not take Tab focus
        // or because they are hidden within the wizard. The body runs at least once, so the search
        // moves off the control it starts from.
        do
            at = at->nextInFocusChain();
        while (!(at->focusPolicy() & Qt::TabFocus) || !at->isVisibleTo(wizard));
        EXPECT_EQ(at, expected[i]) << i << " " << at->objectName().toStdString();
    }
}

// Signed in as a contact whose own engraving logo is off.
class ExtrasWithoutLogoTest : public OrderWizardTest {};

TEST_F(ExtrasWithoutLogoTest, EveryOptionStartsOffAndShowsNoControls)
{
    // The same option and position that start switched on for the other customer, so the
    // difference comes from who is signed in. The second option has "Engraving" as its name and
    // starts off as well.
    const ProductExtended engraving = option(1037, "Logo engraving", {attribute(86, "select", {value(861, "front")}, true)});
    ProductExtrasWidget step(productWith({engraving, option(3, "Engraving", {})}));
    settle();
    EXPECT_FALSE(step.selection().value(1037));
    EXPECT_FALSE(step.selection().value(3));
    EXPECT_FALSE(step.form()->field(QStringLiteral("86")));
    // The position is required and empty, but its option is off, so it must not hold up the step.
    ASSERT_TRUE(step.validateStep());

    // Nothing selected on a one-line order: the write still goes, with no line command.
    orderWizard().draftOrder().set(waitTask(orderManager().getOrderExtended(1)));
    server().clearLog();
    EXPECT_TRUE(waitTask(step.save()));
    // An empty command list changes no lines. The save still counts as done, which leaves the step
    // no longer dirty.
    EXPECT_EQ(callOf("app_write")["args"], Json::parse(R"([1, {"order_line": []}])"));
    EXPECT_FALSE(called("get_variant_for_combination"));
    EXPECT_FALSE(step.isDirty());
}

} // namespace
