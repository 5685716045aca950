#include "order_wizard_fixture.h"

#include "../accessible_nodes.h"
#include "ui/forms/form_fields.h"
#include "ui/pages/order_wizard/steps/product_measurements_widget.h"

#include "platform/translations.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>

#include <fstream>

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

// Key by key, one character a key as a keyboard sends it (QTest::keyClicks sends Latin-1 only).
void typeKeys(QWidget *widget, const QString &text)
{
    for (const char32_t c : text.toUcs4()) {
        const QString key = QString::fromUcs4(&c, 1);
        if (c < 0x80)
            QTest::keyClicks(widget, key);
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, key, Qt::NoModifier);
    }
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
    // The leg cover's wizard, its variant chosen, moved on to the measurements step: that
    // step's form, or null when the wizard did not get there.
    Form *atMeasurements(OrderWizard *&wizard)
    {
        wizard = open(1);
        chooseVariant();
        next(wizard);
        return wizard->currentStep() == 1 ? Form::find(QString::fromLatin1(OrderWizard::measurementsFormKey)) : nullptr;
    }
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

TEST_F(MeasurementsStepTest, TypedTextIsFilteredByTypeEnterGoesOnAndCloseEndsTheTyping)
{
    auto step = standalone({value(1, "int"), value(2, "number"), value(3, "text")});
    step->resize(1280, 720);
    step->show();
    const struct {
        qint64 id;
        const char *typed;
        const char *kept;
    } cases[] = {{1, "12a.3", "12"}, {2, "1.2.3x", "1.2"}, {3, "a.1", "a.1"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        QLineEdit *line = input(c.id)->lineEdit();
        line->setFocus();
        QTest::keyClicks(line, QString::fromLatin1(c.typed));
        EXPECT_EQ(form->value(QString::number(c.id)).toString(), QString::fromLatin1(c.kept));
    }
    QApplication::setActiveWindow(step.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(step.get()));
    QLineEdit *line = input(1)->lineEdit();
    line->setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(step->closeControl()->isVisible());
    // Enter goes on to the next field, and from the last to CLOSE; the bar stays.
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), input(2)->lineEdit());
    QTest::keyClick(input(2)->lineEdit(), Qt::Key_Return);
    QTest::keyClick(input(3)->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), step->closeControl());
    QCoreApplication::processEvents();
    EXPECT_TRUE(step->closeControl()->isVisible());

    line->setFocus();
    QCoreApplication::processEvents();
    step->closeControl()->click();
    EXPECT_FALSE(line->hasFocus());
    EXPECT_FALSE(step->closeControl()->isVisible());
}

// A number field never turns what is typed into another number: a decimal comma reads as
// the point, the language's thousands separator before three digits ("1,500" in English,
// "1.500" in German) holds no number and says which decimal separator to use, and anything
// else it does not take leaves the text as it was and says so at the field, typed key by key,
// pasted, set by an assistive tool or set whole. A refusal is said until the text next
// changes, also once the field is left and when it is checked as Next checks it: the text
// is not what was given; the field's own check speaks from then on. In each of the five
// shipped languages, with its shipped translations.
TEST_F(MeasurementsStepTest, NumberFieldsReadACommaAsThePointAndSayWhatTheyRefuse)
{
    auto step = standalone({value(1, "int"), value(2, "number")});
    step->resize(1280, 720);
    step->show();
    QApplication::setActiveWindow(step.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(step.get()));
    const Json shipped = [] {
        std::ifstream in(QORB_DEVSERVER_DATA);
        return Json::parse(in)["translations"];
    }();
    const char *digits = "Only digits are allowed.";
    const char *decimal = "Only digits and one decimal separator are allowed.";
    const char *grouped = "Use {separator} as the decimal separator, without thousands separators.";
    const char *emptyNumber = "Value must be numeric.";
    const char *emptyInteger = "This field requires a valid integer.";
    const struct {
        const char *locale;
        const char *point; // the decimal separator its message names
    } languages[] = {{"en_US", "."}, {"es_ES", ","}, {"de_DE", ","}, {"fr_FR", ","}, {"it_IT", ","}};
    const char *emoji = "\xF0\x9F\x98\x80";
    const struct {
        qint64 field; // 1: "int", 2: "number"
        const char *text;
        const char *keyed;    // the text left once typed key by key
        const char *value;    // what the form holds; null: refused (set whole, the text stays empty)
        const char *groupsIn; // the languages whose thousands separator it holds ("" none)
        const char *keyedGroupsIn = ""; // the same for the text left once typed, when refused
    } cases[] = {
        {2, "6,5", "6,5", "6.5", ""},
        {2, "6.5", "6.5", "6.5", ""},
        {2, "45,5", "45,5", "45.5", ""},
        {2, "1,500", "1,500", "1.500", "en_US"},
        {2, "1.500", "1.500", "1.500", "es_ES de_DE it_IT"},
        {2, "12,5000", "12,5000", "12.5000", ""},
        {2, "1,50", "1,50", "1.50", ""},
        {2, "1e9", "1", nullptr, ""},
        {2, "-5", "", nullptr, ""},
        {2, "abc", "", nullptr, ""},
        {2, "1,2,3", "1,2", nullptr, ""},
        {2, "1.234,5", "1.234", nullptr, "", "es_ES de_DE it_IT"},
        {2, "1\u202F234", "1", nullptr, ""},
        {2, emoji, "", nullptr, ""},
        {2, "", "", "", ""},
        {1, "45", "45", "45", ""},
        {1, "6,5", "6", nullptr, ""},
        {1, "1,500", "1", nullptr, ""},
        {1, "1.500", "1", nullptr, ""},
        {1, "1e9", "1", nullptr, ""},
        {1, "-5", "", nullptr, ""},
        {1, emoji, "", nullptr, ""},
        {1, "", "", "", ""},
    };
    enum Way { typed, pasted, assistive, setWhole };
    const char *ways[] = {"typed", "pasted", "set by an assistive tool", "set whole"};
    enum Ending { edited, left };
    auto &layer = qorb::Translations::instance();
    struct Restore {
        ~Restore()
        {
            qorb::Translations::instance().setTableForTesting(Json::object());
            qorb::Translations::instance().setInitialLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        }
    } restore;
    for (const auto &language : languages) {
        const Json &table = shipped[language.locale];
        ASSERT_TRUE(table.contains(grouped)) << language.locale;
        layer.setInitialLocale(QLocale(QString::fromLatin1(language.locale)));
        layer.setTableForTesting(table);
        const auto translated = [&](const char *key) {
            QString text = key && *key ? QString::fromUtf8(table.value(key, std::string(key)).c_str()) : QString();
            return text.replace(QStringLiteral("{separator}"), QString::fromLatin1(language.point)).toStdString();
        };
        for (const auto &c : cases) {
            const auto in = [&](const char *list) {
                return QString::fromLatin1(list).split(u' ').contains(QString::fromLatin1(language.locale));
            };
            const char *refusal = c.value ? nullptr : c.field == 1 ? digits : decimal;
            for (const Way way : {typed, pasted, assistive, setWhole}) {
                // Whether the text left holds a thousands separator: said at once, and by the
                // field's own check.
                const bool groups = in(c.groupsIn) || (way == typed && in(c.keyedGroupsIn));
                for (const Ending ending : {edited, left}) {
                    SCOPED_TRACE(std::string(language.locale) + " " + (c.field == 1 ? "int" : "number") + " \""
                                 + c.text + "\" " + ways[way] + (ending == edited ? ", then edited" : ", then left"));
                    const QString name = QString::number(c.field);
                    const QString text = QString::fromUtf8(c.text);
                    FormTextInput *field = input(c.field);
                    QLineEdit *line = field->lineEdit();
                    form->setValue(name, QStringLiteral("1")); // nothing said before
                    field->validate();
                    form->setValue(name, QString());
                    line->setFocus(Qt::TabFocusReason);
                    if (way == typed) {
                        typeKeys(line, text);
                    } else if (way == pasted) {
                        QGuiApplication::clipboard()->setText(text);
                        QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
                    } else if (way == assistive) {
                        QAccessible::queryAccessibleInterface(line)->setText(QAccessible::Value, text);
                    } else {
                        line->setText(text);
                    }
                    const std::string shown = c.value ? c.text : way == typed ? c.keyed : "";
                    EXPECT_EQ(line->text().toStdString(), shown) << "a refused text leaves the field as it was";
                    if (c.value || way != typed) {
                        EXPECT_EQ(form->value(name).toString().toStdString(), c.value && !groups ? c.value : "")
                            << "the text holds no other number";
                    }
                    // Said at once: the refusal, or what keeps the text from reading as a number.
                    const std::string said = translated(refusal ? refusal : groups ? grouped : nullptr);
                    EXPECT_EQ(field->errorText().toStdString(), said);
                    QTest::keyClick(line, Qt::Key_End);
                    EXPECT_EQ(field->errorText().toStdString(), said) << "a key that changes nothing";

                    // Ended by the next change, not by leaving the field: from then on the
                    // field's own check speaks, of the number that stays.
                    std::string check; // the field's own word on the text left
                    std::string after; // what the field says once the refusal has ended
                    if (ending == edited) {
                        QTest::keyClick(line, Qt::Key_Home); // a digit in front keeps what follows the separator
                        QTest::keyClicks(line, QStringLiteral("7"));
                        EXPECT_EQ(line->text().toStdString(), "7" + shown);
                        if (groups)
                            check = after = translated(grouped);
                    } else {
                        QTest::keyClick(line, Qt::Key_Tab);
                        EXPECT_FALSE(line->hasFocus());
                        if (groups)
                            check = translated(grouped);
                        else if (refusal)
                            check = translated(refusal);
                        else if (shown.empty())
                            check = translated(c.field == 1 ? emptyInteger : emptyNumber);
                        after = refusal || groups ? check : std::string();
                    }
                    EXPECT_EQ(field->errorText().toStdString(), after);
                    EXPECT_EQ(line->accessibleDescription().toStdString(), after);
                    EXPECT_EQ(field->validate(), check.empty());
                    EXPECT_EQ(field->errorText().toStdString(), check) << "as Next checks it";
                }
            }
        }
    }
}

// A refused character is said until the text changes, also once the field is left and when
// Next checks it: "12" is not what was typed. Once the text changes, the field's own check
// speaks, as Next does, for what the field holds ("12" under a minimum of 35, or 12 when it
// is valid).
TEST_F(MeasurementsStepTest, ARefusalStandsUntilTheTextChangesThenTheFieldsOwnCheckSpeaks)
{
    auto step = standalone({value(1, "int", "35"), value(2, "int")});
    step->resize(1280, 720);
    step->show();
    QApplication::setActiveWindow(step.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(step.get()));
    const QString refusal = QStringLiteral("Only digits are allowed.");
    const struct {
        qint64 field;
        const char *check; // the field's own word on "12"
    } cases[] = {{1, "The value need to be equal or greather than 35"}, {2, ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field);
        FormTextInput *field = input(c.field);
        QLineEdit *line = field->lineEdit();
        line->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(line, QStringLiteral("12,5"));
        EXPECT_EQ(line->text(), QStringLiteral("12"));
        EXPECT_EQ(field->errorText(), refusal);
        QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(4, line->height() / 2));
        QTest::keyClick(line, Qt::Key_End);
        EXPECT_EQ(field->errorText(), refusal) << "still in the field, unchanged";
        QTest::keyClick(line, Qt::Key_Tab);
        EXPECT_EQ(field->errorText(), refusal) << "left, and still not what was typed";
        EXPECT_EQ(form->value(QString::number(c.field)).toString(), QStringLiteral("12"));
    }
    EXPECT_FALSE(step->validateStep());
    for (const auto &c : cases)
        EXPECT_EQ(input(c.field)->errorText(), refusal) << "Next says what was refused in field " << c.field;

    for (const auto &c : cases) {
        SCOPED_TRACE(c.field);
        QLineEdit *line = input(c.field)->lineEdit();
        line->setFocus(Qt::TabFocusReason);
        QTest::keyClick(line, Qt::Key_End);
        QTest::keyClick(line, Qt::Key_Backspace);
        QTest::keyClicks(line, QStringLiteral("2"));
        EXPECT_EQ(line->text(), QStringLiteral("12"));
    }
    EXPECT_FALSE(step->validateStep());
    EXPECT_EQ(input(1)->errorText(), QString::fromLatin1(cases[0].check)) << "Next says what is wrong with 12";
    EXPECT_EQ(input(2)->errorText(), QString()) << "12 is valid";
}

// The demo's leg cover: a Spanish clinic's decimal commas reach the order as points, and a
// refused character is said at once and again by Next, which keeps the step.
TEST_F(MeasurementsStepTest, TypedDecimalCommasAreSentAsPointsAndARefusalKeepsTheStep)
{
    firebase().productOptionsMeasurement().set(QStringLiteral("MS,LC"));
    OrderWizard *wizard = nullptr;
    Form *measures = atMeasurements(wizard);
    ASSERT_TRUE(measures) << "at step " << wizard->currentStep();
    const auto line = [&](const char *name) {
        return qobject_cast<FormTextInput *>(measures->field(QString::fromLatin1(name)))->lineEdit();
    };
    line("219")->setFocus();
    QTest::keyClicks(line("219"), QStringLiteral("45,5"));
    line("220")->setFocus();
    QTest::keyClicks(line("220"), QStringLiteral("5e2"));
    EXPECT_EQ(line("220")->text(), QStringLiteral("5"));
    EXPECT_EQ(measures->field(QStringLiteral("220"))->errorText(),
              QStringLiteral("Only digits and one decimal separator are allowed."));
    server().clearLog();
    next(wizard);
    EXPECT_EQ(wizard->currentStep(), 1);
    EXPECT_FALSE(called("app_write"));
    EXPECT_EQ(measures->field(QStringLiteral("220"))->errorText(),
              QStringLiteral("Only digits and one decimal separator are allowed."))
        << "5 is not what was typed";
    shot(QStringLiteral("measurements_refused_input"));

    QTest::keyClick(line("220"), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(line("220"), QStringLiteral("52,5"));
    EXPECT_EQ(line("220")->text(), QStringLiteral("52,5"));
    next(wizard);
    ASSERT_EQ(wizard->currentStep(), 2);
    const Json commands = callOf("app_write")["args"][1]["order_line"][0][2]["product_custom_attribute_value_ids"];
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[1][2]["custom_value"], "45.5");
    EXPECT_EQ(commands[2][2]["custom_value"], "52.5");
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
    firebase().productOptionsMeasurement().set(QStringLiteral("MS,LC"));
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
        OrderWizard *wizard = nullptr;
        Form *measures = atMeasurements(wizard);
        ASSERT_TRUE(measures) << "at step " << wizard->currentStep();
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

namespace {

QCoro::Task<Json> shippedTable(QString, QLocale locale)
{
    std::ifstream in(QORB_DEVSERVER_DATA);
    co_return Json::parse(in)["translations"].value(locale.name().toStdString(), Json::object());
}

// The translation layer reads the shipped maps while it lives, and is back to plain English after.
struct ShippedLanguages {
    ShippedLanguages()
    {
        qorb::Translations::instance().configure({}, QLocale(QLocale::English, QLocale::UnitedStates), {}, shippedTable);
    }
    ~ShippedLanguages()
    {
        auto &layer = qorb::Translations::instance();
        layer.configure({}, QLocale(QLocale::English, QLocale::UnitedStates), {}, {});
        layer.setTableForTesting(Json::object());
        layer.setInitialLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    ShippedLanguages(const ShippedLanguages &) = delete;
    ShippedLanguages &operator=(const ShippedLanguages &) = delete;
};

} // namespace

namespace {

// The five shipped languages, with the refusal of a text that could be a thousand as their
// maps say it.
struct ShippedLanguage {
    const char *locale;
    const char *grouped;
};
const ShippedLanguage kShippedLanguages[] = {
    {"en_US", "Use . as the decimal separator, without thousands separators."},
    {"es_ES", "Use , como separador decimal, sin separadores de miles."},
    {"de_DE", "Verwenden Sie , als Dezimaltrennzeichen, ohne Tausendertrennzeichen."},
    {"fr_FR", "Utilisez , comme séparateur décimal, sans séparateur de milliers."},
    {"it_IT", "Usa , come separatore decimale, senza separatori delle migliaia."},
};

} // namespace

// A language change keeps what each number field holds and what it refused: a held value is
// written anew in the new language and reads back as itself; a refused text or key stays
// refused, said again in the new language; Next checks the same; nothing said in the old one
// stays.
TEST_F(MeasurementsStepTest, ALanguageChangeKeepsWhatTheNumberFieldsHoldAndRefuse)
{
    ShippedLanguages shippedLanguages;
    auto &layer = qorb::Translations::instance();
    const char *digitsDe = "Nur Ziffern sind erlaubt.";
    const char *groupedEn = kShippedLanguages[0].grouped;
    const char *groupedDe = kShippedLanguages[2].grouped;
    struct Case {
        std::string name;
        const char *from;
        const char *to;
        qint64 field; // 1: "int", 2: "number"
        std::string typed;
        const char *value; // what the form holds after the change
        std::string said;  // what the field says after the change
        std::string shown; // the text after the change
    };
    std::vector<Case> cases = {
        {"a thousand in English stays refused in German", "en_US", "de_DE", 2, "1,500", "", groupedDe, "1,500"},
        {"a decimal comma in German stays 1.5 in English", "de_DE", "en_US", 2, "1,500", "1.500", "", "1.500"},
        {"a thousand in German stays refused in English", "de_DE", "en_US", 2, "1.500", "", groupedEn, "1.500"},
        {"a decimal point in English stays 1.5 in German", "en_US", "de_DE", 2, "1.500", "1.500", "", "1,500"},
        {"a thousand in Spanish stays refused in English", "es_ES", "en_US", 2, "1.500", "", groupedEn, "1.500"},
        {"a fraction reads alike", "en_US", "fr_FR", 2, "6,5", "6.5", "", "6,5"},
        {"a refused key in English, then German", "en_US", "de_DE", 1, "12,5", "12", digitsDe, "12"},
        {"a refused key in German, then English", "de_DE", "en_US", 1, "12,5", "12", "Only digits are allowed.", "12"},
        {"a refused key under a minimum", "de_DE", "en_US", 3, "12,5", "12", "Only digits are allowed.", "12"},
    };
    // Into each language: a text refused in another ("1,500" in English, "1.500" in German),
    // and a value typed and held in another.
    for (const ShippedLanguage &to : kShippedLanguages) {
        const bool english = std::string(to.locale) == "en_US";
        const char *from = english ? "de_DE" : "en_US";
        const char *refused = english ? "1.500" : "1,500";
        cases.push_back({std::string("refused in ") + from + ", then " + to.locale, from, to.locale, 2, refused, "",
                         to.grouped, refused});
        cases.push_back({std::string("held in ") + from + ", then " + to.locale, from, to.locale, 2,
                         english ? "45,125" : "45.125", "45.125", "", english ? "45.125" : "45,125"});
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        waitTask(layer.setLocale(QLocale(QString::fromLatin1(c.from))));
        auto step = standalone({value(1, "int"), value(2, "number"), value(3, "int", "35")});
        step->resize(1280, 720);
        step->show();
        QApplication::setActiveWindow(step.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(step.get()));
        const QString name = QString::number(c.field);
        FormTextInput *field = input(c.field);
        QLineEdit *line = field->lineEdit();
        line->setFocus(Qt::TabFocusReason);
        typeKeys(line, QString::fromStdString(c.typed));
        ASSERT_FALSE(field->errorText().isEmpty() && c.field != 2) << "a refusal is said";

        waitTask(layer.setLocale(QLocale(QString::fromLatin1(c.to))));
        EXPECT_EQ(form->value(name).toString().toStdString(), c.value);
        EXPECT_EQ(field->errorText().toStdString(), c.said);
        EXPECT_EQ(line->text().toStdString(), c.shown) << "what the user reads";
        if (std::string(c.to) != "de_DE" && field->errorText().toStdString() == digitsDe) {
            ADD_FAILURE() << "a German refusal outlived the switch";
        }
        EXPECT_EQ(field->validate(), c.said.empty()) << "as Next checks it";
        EXPECT_EQ(form->value(name).toString().toStdString(), c.value);
        EXPECT_EQ(field->errorText().toStdString(), c.said);
    }
}

// A value held before a change of language, shown in the new language's writing: retyping
// its last digit gives the same value, in every shipped language.
TEST_F(MeasurementsStepTest, AHeldValueWithItsLastDigitRetypedStaysItself)
{
    ShippedLanguages shippedLanguages;
    auto &layer = qorb::Translations::instance();
    for (const ShippedLanguage &to : kShippedLanguages) {
        for (const char *from : {"en_US", "de_DE"}) {
            SCOPED_TRACE(std::string(from) + " to " + to.locale);
            waitTask(layer.setLocale(QLocale(QString::fromLatin1(from))));
            auto step = standalone({value(2, "number")});
            form->setValue(QStringLiteral("2"), QStringLiteral("45.125"));
            step->resize(1280, 720);
            step->show();
            QApplication::setActiveWindow(step.get());
            ASSERT_TRUE(QTest::qWaitForWindowActive(step.get()));
            waitTask(layer.setLocale(QLocale(QString::fromLatin1(to.locale))));
            FormTextInput *field = input(2);
            QLineEdit *line = field->lineEdit();
            line->setFocus(Qt::TabFocusReason);
            line->end(false);
            QTest::keyClick(line, Qt::Key_Backspace);
            typeKeys(line, QStringLiteral("5"));
            EXPECT_EQ(form->value(QStringLiteral("2")).toString().toStdString(), "45.125");
            EXPECT_EQ(field->errorText().toStdString(), "");
            EXPECT_TRUE(step->validateStep()) << field->errorText().toStdString();
            EXPECT_EQ(form->value(QStringLiteral("2")).toString().toStdString(), "45.125");
        }
    }
}

// A value the form already holds (a saved draft, the backend's) is the same number in every
// language: a change of language neither drops it nor calls it a thousand, and Next takes it.
TEST_F(MeasurementsStepTest, AHeldValueOutlivesALanguageChange)
{
    ShippedLanguages shippedLanguages;
    auto &layer = qorb::Translations::instance();
    const struct {
        const char *name;
        const char *from;
        const char *to;
        const char *held;
    } cases[] = {
        {"three decimals, English to German", "en_US", "de_DE", "0.125"},
        {"three decimals, English to Spanish", "en_US", "es_ES", "2.125"},
        {"three decimals, German to English", "de_DE", "en_US", "2.125"},
        {"three decimals shown in German", "de_DE", "de_DE", "1.250"},
        {"one decimal, English to German", "en_US", "de_DE", "6.5"},
        {"a whole number, German to English", "de_DE", "en_US", "1500"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        waitTask(layer.setLocale(QLocale(QString::fromLatin1(c.from))));
        auto step = standalone({value(2, "number")});
        form->setValue(QStringLiteral("2"), QString::fromLatin1(c.held));
        step->resize(1280, 720);
        step->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(step.get()));
        FormTextInput *field = input(2);
        waitTask(layer.setLocale(QLocale(QString::fromLatin1(c.to))));
        EXPECT_EQ(form->value(QStringLiteral("2")).toString().toStdString(), c.held);
        EXPECT_EQ(field->errorText().toStdString(), "");
        EXPECT_TRUE(step->validateStep()) << field->errorText().toStdString();
        EXPECT_EQ(form->value(QStringLiteral("2")).toString().toStdString(), c.held);
        const std::string written = c.to == std::string("en_US") ? c.held : QString::fromLatin1(c.held).replace(u'.', u',').toStdString();
        EXPECT_EQ(field->lineEdit()->text().toStdString(), written) << "what the user reads, in the new language";
    }
}

// The backend gets the value the form held, not what the new language would make of its
// text: a held value whose last digit is retyped after the change is sent as it was, and a
// text refused before the change keeps Next on the step until it is typed again.
TEST_F(MeasurementsStepTest, AHeldValueIsSentAsItWasAfterALanguageChange)
{
    ShippedLanguages shippedLanguages;
    auto &layer = qorb::Translations::instance();
    firebase().productOptionsMeasurement().set(QStringLiteral("MS,LC"));
    for (const ShippedLanguage &to : kShippedLanguages) {
        const bool english = std::string(to.locale) == "en_US";
        const char *from = english ? "de_DE" : "en_US";
        SCOPED_TRACE(std::string(from) + " to " + to.locale);
        waitTask(layer.setLocale(QLocale(QString::fromLatin1(from))));
        OrderWizard *wizard = nullptr;
        Form *measures = atMeasurements(wizard);
        ASSERT_TRUE(measures) << "at step " << wizard->currentStep();
        measures->setValue(QStringLiteral("219"), QStringLiteral("45.125"));
        auto *calf = qobject_cast<FormTextInput *>(measures->field(QStringLiteral("219")));
        auto *length = qobject_cast<FormTextInput *>(measures->field(QStringLiteral("220")));
        ASSERT_TRUE(calf && length);
        length->lineEdit()->setFocus(Qt::TabFocusReason);
        typeKeys(length->lineEdit(), QString::fromLatin1(english ? "1.500" : "1,500")); // a thousand there

        waitTask(layer.setLocale(QLocale(QString::fromLatin1(to.locale))));
        calf->lineEdit()->setFocus(Qt::TabFocusReason);
        calf->lineEdit()->end(false);
        QTest::keyClick(calf->lineEdit(), Qt::Key_Backspace);
        typeKeys(calf->lineEdit(), QStringLiteral("5"));
        server().clearLog();
        next(wizard);
        EXPECT_EQ(wizard->currentStep(), 1) << "the refused text keeps the step";
        EXPECT_FALSE(called("app_write"));
        EXPECT_EQ(length->errorText().toStdString(), to.grouped);

        length->lineEdit()->setFocus(Qt::TabFocusReason);
        length->lineEdit()->selectAll();
        typeKeys(length->lineEdit(), QString::fromLatin1(english ? "52.5" : "52,5"));
        next(wizard);
        ASSERT_EQ(wizard->currentStep(), 2) << calf->errorText().toStdString() << length->errorText().toStdString();
        const Json commands = callOf("app_write")["args"][1]["order_line"][0][2]["product_custom_attribute_value_ids"];
        ASSERT_EQ(commands.size(), 3u);
        EXPECT_EQ(commands[1][2]["custom_value"], "45.125");
        EXPECT_EQ(commands[2][2]["custom_value"], "52.5");
        nav->pop();
        QTest::qWait(10);
    }
}
