#include "order_wizard_fixture.h"

#include "../accessible_nodes.h"
#include "ui/forms/form_fields.h"
#include "ui/pages/order_wizard/steps/product_measurements_widget.h"

#include <QLineEdit>

namespace {

// A measurement attribute "M" whose values are the given rows.
ProductExtended measuredProduct(const QList<ProductAttributeValue> &values)
{
    ProductAttribute attribute;
    attribute.id = 50;
    attribute.code = QStringLiteral("M");
    attribute.displayName = QStringLiteral("Measurements");
    attribute.values = values;
    ProductExtended product;
    product.id = 99;
    product.productAttributes.set({attribute});
    return product;
}

ProductAttributeValue value(qint64 id, const char *type, const char *min = "", const char *max = "", const char *pattern = "",
                            bool required = false)
{
    ProductAttributeValue v;
    v.id = id;
    v.name = QStringLiteral("Value ") + QString::number(id);
    v.dataType = QString::fromLatin1(type);
    v.minValue = QString::fromLatin1(min);
    v.maxValue = QString::fromLatin1(max);
    v.validationRegex = QString::fromLatin1(pattern);
    v.required = required;
    return v;
}

class MeasurementsStepTest : public OrderWizardTest {
protected:
    void SetUp() override
    {
        OrderWizardTest::SetUp();
        firebase().productOptionsMeasurement().set(QStringLiteral("M"));
    }
    // The step alone, over a form held by the wizard's key.
    std::unique_ptr<ProductMeasurementsWidget> standalone(const QList<ProductAttributeValue> &values)
    {
        form = std::make_unique<Form>(QString::fromLatin1(OrderWizard::measurementsFormKey), nullptr);
        return std::make_unique<ProductMeasurementsWidget>(measuredProduct(values));
    }
    FormTextInput *input(qint64 id) { return qobject_cast<FormTextInput *>(form->field(QString::number(id))); }
    std::unique_ptr<Form> form;
};

TEST_F(MeasurementsStepTest, EachValueIsCheckedByItsTypePatternBoundsAndRequirementInThatOrder)
{
    const struct {
        const char *name;
        ProductAttributeValue value;
        const char *text;
        const char *error; // "" = passes; "*" = the form layer's own wording
    } cases[] = {
        {"number under its minimum", value(1, "number", "2"), "1", "The value need to be equal or greather than 2"},
        {"minimum as written", value(2, "number", "10.50"), "9", "The value need to be equal or greather than 10.50"},
        {"number at its minimum", value(3, "number", "2"), "2.0", ""},
        {"int over its maximum", value(4, "int", "", "40"), "41", "The value need to be less or equal than 40"},
        {"minimum that is no number adds no limit", value(5, "number", "abc"), "1", ""},
        {"pattern before bounds", value(6, "text", "5", "", "^[A-Z]{2}[0-9]{3}$"), "ab1", "The value doesn't match a valid pattern"},
        {"matching pattern", value(7, "text", "", "", "^[A-Z]{2}[0-9]{3}$"), "AB123", ""},
        {"required and empty", value(8, "int", "", "", "", true), "", "*"},
        {"empty text without checks", value(9, "text"), "", ""},
    };
    QList<ProductAttributeValue> values;
    for (const auto &c : cases)
        values.append(c.value);
    auto step = standalone(values);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        form->setValue(QString::number(c.value.id), QString::fromLatin1(c.text));
    }
    EXPECT_FALSE(step->validateStep());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FormTextInput *field = input(c.value.id);
        ASSERT_TRUE(field);
        const QString error = field->errorText();
        if (QString::fromLatin1(c.error) == QLatin1String("*")) {
            EXPECT_FALSE(error.isEmpty());
        } else {
            EXPECT_EQ(error, QString::fromLatin1(c.error));
        }
    }
}

TEST_F(MeasurementsStepTest, TypedTextIsFilteredByTypeAndEnterOrCloseEndTheTyping)
{
    auto step = standalone({value(1, "int"), value(2, "number"), value(3, "text")});
    step->resize(1280, 720);
    step->show();
    const struct {
        qint64 id;
        const char *typed;
        const char *kept;
    } cases[] = {{1, "12a.3", "123"}, {2, "1.2.3x", "1.23"}, {3, "a.1", "a.1"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        QLineEdit *line = input(c.id)->lineEdit();
        line->setFocus();
        QTest::keyClicks(line, QString::fromLatin1(c.typed));
        EXPECT_EQ(form->value(QString::number(c.id)).toString(), QString::fromLatin1(c.kept));
    }
    QLineEdit *line = input(1)->lineEdit();
    line->setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(step->closeControl()->isVisible());
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_FALSE(line->hasFocus());

    line->setFocus();
    QCoreApplication::processEvents();
    step->closeControl()->click();
    EXPECT_FALSE(line->hasFocus());
    EXPECT_FALSE(step->closeControl()->isVisible());
}

TEST_F(MeasurementsStepTest, HelpImagesPairOnWideWindowsAndCompactWindowsShowOneColumn)
{
    ProductAttributeValue a = value(1, "number");
    ProductAttributeValue b = value(2, "number");
    ProductAttributeValue plain = value(3, "int");
    // A 1 by 1 PNG.
    a.imageHelp = b.imageHelp = QStringLiteral(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGNwaDgAAAKEAYEml6crAAAAAElFTkSuQmCC");
    auto step = standalone({a, b, plain});
    step->resize(1280, 720);
    step->show();
    QCoreApplication::processEvents();
    auto *image = step->findChild<QLabel *>(QStringLiteral("wizard-field-1-help-image"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(100, 100));
    EXPECT_FALSE(image->pixmap().isNull());
    EXPECT_FALSE(step->findChild<QLabel *>(QStringLiteral("wizard-field-3-help-image")));
    const auto top = [&](qint64 id) { return input(id)->mapTo(step.get(), QPoint()).y(); };
    const auto left = [&](qint64 id) { return input(id)->mapTo(step.get(), QPoint()).x(); };
    EXPECT_FALSE(step->shell()->isCompact());
    EXPECT_EQ(top(1), top(2)) << "two fields with help images share a line";
    EXPECT_LT(left(1), left(2));
    // Each help picture is named after the value it helps with.
    expectNamedOnceWithoutGlyphs(step.get());
    EXPECT_TRUE(findNode(step.get(), QAccessible::Graphic, QStringLiteral("Help picture: Value 1")));
    EXPECT_TRUE(findNode(step.get(), QAccessible::Graphic, QStringLiteral("Help picture: Value 2")));

    form->setValue(QStringLiteral("1"), QStringLiteral("12.5"));
    step->resize(500, 720);
    QCoreApplication::processEvents();
    ASSERT_TRUE(step->shell()->isCompact());
    EXPECT_TRUE(input(1)->isVisible());
    EXPECT_LT(top(1), top(2));
    EXPECT_LT(top(2), top(3));
    EXPECT_EQ(left(1), left(3));
    EXPECT_EQ(input(1)->lineEdit()->text(), QStringLiteral("12.5")) << "the same fields moved";
    expectNamedOnceWithoutGlyphs(step.get());
}

TEST_F(MeasurementsStepTest, FailedSavesTellTheUserAndStayOnTheStep)
{
    // Template 1's two measurements.
    firebase().productOptionsMeasurement().set(QStringLiteral("MS,MR"));
    const struct {
        const char *name;
        const char *model;
        const char *method;
    } cases[] = {
        {"lookup fails", "product.template.attribute.value", "search_read"},
        {"write refused", "sale.order", "app_write"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        OrderWizard *wizard = open(1);
        chooseVariant();
        next(wizard);
        ASSERT_EQ(wizard->currentStep(), 1);
        Form *measures = Form::find(QString::fromLatin1(OrderWizard::measurementsFormKey));
        measures->setValue(QStringLiteral("219"), QStringLiteral("45"));
        measures->setValue(QStringLiteral("220"), QStringLiteral("52"));
        faultCall(c.model, c.method, 1);
        next(wizard);
        EXPECT_EQ(wizard->currentStep(), 1);
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].objectName, QStringLiteral("wizardAlert"));
        EXPECT_TRUE(wizard->stepPage(1)->isDirty());
        EXPECT_FALSE(LoadingOverlay::isShown());
        nav->pop();
        QTest::qWait(10);
    }
}

} // namespace
