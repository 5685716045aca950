/*
 * Checks the shipped demo catalogue in two ways: the DemoData tests read the development server's
 * JSON data directly, the others drive the order wizard and then inspect the calls the server
 * received. Data flows from form values through Next to the create or write call, whose JSON is
 * compared with expected ids. The wizard tests depend on order: open the wizard, set values, let
 * events run, press Next, then read the step and the server log. DemoProductTest loads the
 * built-in code lists that decide which attributes appear, and a derived fixture takes the whole
 * road to confirmation.
 */
#include "order_wizard_fixture.h"

#include "../accessible_nodes.h"
#include "../demo_language.h"
#include "ui/forms/form_fields.h"
#include "ui/pages/order_wizard/steps/configurator/product_configurator_widget.h"
#include "ui/pages/order_wizard/steps/extras/product_extras_widget.h"
#include "ui/pages/order_wizard/steps/product_measurements_widget.h"
#include "ui/pages/order_wizard/steps/medias/product_medias_widget.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QFileInfo>
#include <QRegularExpression>

#include <fstream>

namespace {

// The demo "Arm cover" (template 2) under the built-in code lists: attributes of every
// display type, two colour lists with pictures, a conditional single-valued attribute and
// measurement values with type, bounds, pattern and a help picture.
class DemoProductTest : public OrderWizardTest {
protected:
    // The base set-up runs first, so these three lists replace whatever it left there. The values
    // come from a default-constructed manager, which keeps the tests in step with the built-in
    // lists without copying them here.
    void SetUp() override
    {
        OrderWizardTest::SetUp();
        FirebaseManager defaults;
        firebase().productOptionsAttributes().set(defaults.productOptionsAttributes().value());
        firebase().productOptionsColors().set(defaults.productOptionsColors().value());
        firebase().productOptionsMeasurement().set(defaults.productOptionsMeasurement().value());
    }
    // Looks the form up by key on each call instead of keeping a pointer. The tests use the result
    // without a null check, so the wizard has to be open before this is called.
    Form *configuratorForm() { return Form::find(QString::fromLatin1(OrderWizard::configuratorFormKey)); }
    Form *measurementsForm() { return Form::find(QString::fromLatin1(OrderWizard::measurementsFormKey)); }
    // The arm cover's wizard, configured and moved on to its measurements.
    OrderWizard *armCoverAtMeasurements()
    {
        // The result is returned without checking that the step moved, so callers assert step 1
        // themselves. Fields 203 and 205 stay unset, and field 204 does not come up because field
        // 202 gets 203 here, not 205.
        OrderWizard *wizard = open(2);
        Form *config = configuratorForm();
        // The first entry spells out std::pair and fixes the element type; the later bare braces
        // could not be deduced on their own.
        for (const auto &[name, choice] : {std::pair{"201", "201"}, {"202", "203"}, {"206", "211"}, {"207", "215"}})
            config->setValue(QString::fromLatin1(name), QString::fromLatin1(choice));
        settle();
        next(wizard);
        return wizard;
    }
    static void settle()
    {
        // Several passes give work that one pass schedules, such as a zero timer, its turn in a
        // later one. No time is waited for, so results that depend on the server need waitUntil
        // instead.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
};

Json shippedRecords(const char *model)
{
    // The data file is read and parsed anew on each call, and the caller gets its own copy of the
    // records. A file that cannot be parsed throws. An unknown model name gives null, over which a
    // loop runs zero times, so a test that only loops needs a minimum count to prove that it
    // checked something.
    std::ifstream in(QORB_DEVSERVER_DATA);
    return Json::parse(in)["models"][model]["records"];
}

// Every published template of the shipped demo and each of its active variants, as Home
// and the product page show them, has a picture.
TEST(DemoData, EveryShownProductAndVariantHasAPicture)
{
    // Filled by the template loop and read by the variant loop, so the templates must come first.
    std::set<qint64> shown;
    for (const Json &t : shippedRecords("product.template")) {
        // The defaults matter for records that lack a key: without is_published a template counts
        // as hidden, without active it counts as active.
        if (t.value("is_published", false) && t.value("active", true)) {
            shown.insert(t["id"].get<qint64>());
            SCOPED_TRACE("template " + t["id"].dump());
            // A missing picture falls back to false, which is not a string and so fails, the same
            // as a stored false.
            EXPECT_TRUE(t.value("image_512", Json(false)).is_string());
        }
    }
    // Keeps the test from passing on empty or renamed data, where both loops would check nothing.
    ASSERT_GE(shown.size(), 3u);
    for (const Json &p : shippedRecords("product.product")) {
        if (!shown.count(p["product_tmpl_id"].get<qint64>()) || !p.value("active", true))
            continue;
        SCOPED_TRACE("variant " + p["id"].dump());
        EXPECT_TRUE(p.value("image_512", Json(false)).is_string());
    }
}

Json shippedRecord(const char *model, qint64 id)
{
    // Linear search over a freshly parsed list; the first match wins. With no match the caller
    // gets null, which the category lookup below relies on when it tests is_object.
    for (const Json &r : shippedRecords(model))
        if (r["id"] == id)
            return r;
    return Json();
}

// The words of a file's text: a guide PDF's shown strings, or nothing for a picture.
QString guideText(const std::string &url)
{
    // Dropping the first two slash-separated parts turns a url such as /assets/a/b.pdf into
    // a/b.pdf, which is then looked up in the assets folder beside the data file.
    QFile file(QFileInfo(QString::fromLatin1(QORB_DEVSERVER_DATA)).absolutePath() + QStringLiteral("/assets/")
               + QString::fromStdString(url).section(QLatin1Char('/'), 2));
    // The failure travels as text: the marker ends up among the cover's collected texts, where the
    // test looks for "<missing" and prints the path.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing %1>").arg(file.fileName());
    QString out;
    // In a PDF, Tj shows the string in the parentheses before it. This finds strings in
    // uncompressed content only. Reading the bytes as Latin-1 maps each byte to one character, so
    // binary parts do no harm.
    const QRegularExpression shown(QStringLiteral(R"(\((.*?)\) Tj)"));
    for (const auto &m : shown.globalMatch(QString::fromLatin1(file.readAll())))
        out += m.captured(1) + QLatin1Char(' ');
    return out;
}

QByteArray assetBytes(const std::string &url)
{
    // Maps the url to a file the same way as guideText, but returns the raw bytes, empty when the
    // file cannot be opened.
    QFile file(QFileInfo(QString::fromLatin1(QORB_DEVSERVER_DATA)).absolutePath() + QStringLiteral("/assets/")
               + QString::fromStdString(url).section(QLatin1Char('/'), 2));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each shipped cover tells the story of its own limb: its steps, item texts, guides and
// measurements name no part of the other limb, and no picture of it (product picture, outline)
// is one a cover of the other limb shows.
TEST(DemoData, EveryCoverNamesItsOwnLimbInStepsGuidesAndPictures)
{
    // The word boundaries make these whole-word searches: "arm" is not found inside "warm" or
    // "forearm", which is why "forearm" has its own entry.
    const QMap<QString, QRegularExpression> words{
        {QStringLiteral("leg"), QRegularExpression(QStringLiteral(R"(\b(leg|knee|calf|ankle|foot|heel|toes?)\b)"),
                                                   QRegularExpression::CaseInsensitiveOption)},
        {QStringLiteral("arm"), QRegularExpression(QStringLiteral(R"(\b(arm|elbow|forearm|wrist|hand|thumb)\b)"),
                                                   QRegularExpression::CaseInsensitiveOption)},
    };
    // Collected over all covers and compared once after the loop. Content is stored, not urls, so
    // the same outline under two file names still counts as shared. Product pictures go in as the
    // text held in the record, outlines as file bytes.
    QMap<QString, QSet<QByteArray>> pictures;
    int covers = 0;
    for (const Json &t : shippedRecords("product.template")) {
        // A template without a category id looks up id 0; if no such record exists the result is
        // null and the template is skipped below.
        const Json category = shippedRecord("product.category", t.value("categ_id", 0));
        // Made to measure: a cover category with its process (accessories share the catalogue).
        if (!t.value("is_published", false) || !category.is_object() || !category.value("is_cover_category", false)
            || !category["order_process_definition_id"].is_number_integer())
            continue;
        // A name is either a plain string or an object keyed by language; the English one is used,
        // which the limb test and the word lists depend on.
        const std::string name = t["name"].is_object() ? t["name"]["en_US"].get<std::string>() : t["name"].get<std::string>();
        SCOPED_TRACE(name);
        // The match is case-sensitive, and a cover without "Arm" in its name counts as a leg
        // cover. A cover for a further limb would need its own branch and word list.
        const QString limb = name.find("Arm") != std::string::npos ? QStringLiteral("arm") : QStringLiteral("leg");
        const QString other = limb == QStringLiteral("arm") ? QStringLiteral("leg") : QStringLiteral("arm");
        ++covers;
        QStringList texts;
        pictures[limb].insert(QByteArray::fromStdString(t.value("image_512", std::string())));
        const qint64 definition = category["order_process_definition_id"].get<qint64>();
        for (const Json &step : shippedRecords("order.process.definition.step")) {
            if (step["order_process_definition_id"] != definition)
                continue;
            // Fields that hold no string, such as null or false, add an empty text instead of
            // throwing in get.
            for (const char *field : {"title", "subtitle", "guide_info_html", "guide_html"})
                texts << QString::fromStdString(step[field].is_string() ? step[field].get<std::string>() : std::string());
            if (step["guide_info_url_manual"].is_string())
                texts << guideText(step["guide_info_url_manual"].get<std::string>());
            for (const Json &media : shippedRecords("order.process.definition.step.media")) {
                if (media["order_process_definition_step_id"] != step["id"])
                    continue;
                texts << QString::fromStdString(media["title"].get<std::string>())
                      << QString::fromStdString(media["description"].get<std::string>());
                for (const char *overlay : {"overlay_left_url", "overlay_right_url"})
                    if (!QString::fromStdString(media[overlay].get<std::string>()).contains(QStringLiteral("detail")))
                        pictures[limb].insert(assetBytes(media[overlay].get<std::string>()));
            }
        }
        for (const Json &line : shippedRecords("product.template.attribute.line")) {
            if (line["product_tmpl_id"] != t["id"])
                continue;
            // The names and help texts of the offered choices count as part of the cover's story
            // too, so a wrong limb in a choice is caught as well.
            for (const Json &id : line["value_ids"]) {
                const Json value = shippedRecord("product.attribute.value", id.get<qint64>());
                texts << QString::fromStdString(value["name"].is_string() ? value["name"].get<std::string>()
                                                                          : value["name"]["en_US"].get<std::string>())
                      << QString::fromStdString(value.value("user_help", std::string()));
            }
        }
        // Joined by line breaks so that the last word of one text and the first of the next stay
        // separate words.
        const QString all = texts.join(QLatin1Char('\n'));
        EXPECT_FALSE(all.contains(QStringLiteral("<missing"))) << all.toStdString();
        // The cover must name its own limb at least once; otherwise a cover whose texts were all
        // empty would pass the check for foreign words.
        EXPECT_TRUE(all.contains(words[limb])) << all.toStdString();
        const auto found = words[other].match(all);
        EXPECT_FALSE(found.hasMatch()) << found.captured(0).toStdString() << " in\n" << all.toStdString();
    }
    EXPECT_GE(covers, 3);
    // QSet::intersect changes the arm set itself, so this has to stay its last use.
    EXPECT_TRUE(pictures[QStringLiteral("arm")].intersect(pictures[QStringLiteral("leg")]).isEmpty());
}

// Every attribute of the shipped demo gets a control on the configuration step, not the text
// shown for a display type without one; file uploads belong to the extras step.
TEST_F(DemoProductTest, EveryShippedAttributeGetsAControl)
{
    for (const Json &a : shippedRecords("product.attribute")) {
        const std::string type = a["display_type"].get<std::string>();
        if (type == "file_upload")
            continue;
        SCOPED_TRACE(a["id"].dump() + " " + type);
        ProductAttribute attribute;
        attribute.id = a["id"].get<qint64>();
        // The code is made up from the id and is the same one put into the code list below, which
        // is what lets the attribute through to the step.
        attribute.code = QStringLiteral("C") + QString::number(attribute.id);
        attribute.name = attribute.displayName = QStringLiteral("Shipped");
        attribute.displayType = QString::fromStdString(type);
        ProductAttributeValue value;
        value.id = 1;
        value.name = QStringLiteral("Value");
        attribute.values.append(value);
        // Colours come from the colour list, the others from the attribute list.
        const bool colour = type == "color";
        // Exactly one list holds the code and the other is emptied, so nothing is left over from
        // the attribute before.
        firebase().productOptionsAttributes().set(colour ? QString() : attribute.code);
        firebase().productOptionsColors().set(colour ? attribute.code : QString());
        ProductExtended product;
        product.id = 96;
        product.productAttributes.set({attribute});
        // Carries the key the wizard uses for its configuration form, and the step's field is
        // expected to turn up in it. Declared before the step, so it is destroyed after it.
        Form wizardForm(QString::fromLatin1(OrderWizard::configuratorFormKey), nullptr);
        ProductConfiguratorWidget step(product);
        step.resize(1280, 720);
        step.show();
        QTest::qWait(20);
        EXPECT_TRUE(wizardForm.field(QString::number(attribute.id)));
    }
}

// Widgets that Tab reaches from `root`, in the order it reaches them.
QList<QWidget *> tabChain(QWidget *root)
{
    QList<QWidget *> out;
    // Qt's focus chain is a ring through the whole window, so the walk ends on coming back to
    // root, which is itself left out. Widgets outside root, hidden, disabled or without the Tab
    // focus flag are passed over, so the window must be shown before this is called.
    for (QWidget *w = root->nextInFocusChain(); w && w != root; w = w->nextInFocusChain()) {
        if (root->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            out.append(w);
    }
    return out;
}

// Every control of every shown field is reachable by Tab.
void expectFieldsTabReachable(QWidget *root, Form *form, const QStringList &names)
{
    const QList<QWidget *> chain = tabChain(root);
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        FormField *field = form->field(name);
        // An ASSERT in a helper leaves the helper alone: the remaining names go unchecked, while
        // the calling test carries on.
        ASSERT_TRUE(field);
        bool reached = false;
        for (QWidget *w : chain)
            reached = reached || w == field->control() || field->control()->isAncestorOf(w);
        EXPECT_TRUE(reached);
    }
}

// Field names and choice ids are separate numberings that overlap: choice 205 in field 202 brings
// up field 204, whose single choice is 209. The test first checks the controls as opened, then
// changes choices and follows them into the server calls.
TEST_F(DemoProductTest, ConfiguratorShowsEveryDisplayTypeFillsTheConditionalChoiceAndCreatesTheOrder)
{
    OrderWizard *wizard = open(2);
    EXPECT_EQ(codes(wizard), (QStringList{"config", "measurements", "medias", "extras", "summary"}));
    auto *step = qobject_cast<ProductConfiguratorWidget *>(wizard->stepPage(0));
    ASSERT_TRUE(step);
    Form *form = configuratorForm();
    EXPECT_TRUE(qobject_cast<FormSegmented *>(form->field(QStringLiteral("201"))));
    EXPECT_TRUE(qobject_cast<FormDropdown *>(form->field(QStringLiteral("202"))));
    EXPECT_TRUE(qobject_cast<FormChips *>(form->field(QStringLiteral("203"))));
    EXPECT_FALSE(form->field(QStringLiteral("204"))) << "Zip pull only with a zip";
    EXPECT_TRUE(qobject_cast<FormChips *>(form->field(QStringLiteral("205"))));
    auto *fabric = qobject_cast<FormDropdown *>(form->field(QStringLiteral("206")));
    ASSERT_TRUE(fabric);
    EXPECT_EQ(fabric->comboBox()->accessibleName(), QStringLiteral("Fabric colour (*)"));
    // The colour pictures come from the server's own address.
    ASSERT_TRUE(waitUntil([&] { return !fabric->comboBox()->itemIcon(1).isNull(); }));
    // Maps each field's origin into the step's coordinates, so heights can be compared even when
    // the fields sit in different parent widgets.
    const auto top = [&](const char *name) { return form->field(QString::fromLatin1(name))->mapTo(step, QPoint()).y(); };
    EXPECT_EQ(top("201"), top("202")) << "short side and fixing share a line";

    form->setValue(QStringLiteral("202"), QStringLiteral("205"));
    // Field 204 is created in response to the new value, so events must run before it is looked
    // up.
    settle();
    ASSERT_TRUE(form->field(QStringLiteral("204")));
    EXPECT_EQ(form->value(QStringLiteral("204")), QVariant(QStringLiteral("209"))) << "its only value, chosen once shown";
    form->setValue(QStringLiteral("206"), QStringLiteral("212"));
    expectNamedOnceWithoutGlyphs(wizard);
    expectFieldsTabReachable(wizard, form, {"201", "202", "203", "204", "205", "206", "207"});
    shot(QStringLiteral("configurator_demo"));

    form->setValue(QStringLiteral("201"), QStringLiteral("202"));
    form->setValue(QStringLiteral("203"), QStringLiteral("207"));
    form->setValue(QStringLiteral("207"), QStringLiteral("214"));
    settle();
    next(wizard);
    ASSERT_EQ(wizard->currentStep(), 1);
    // One id per chosen field: 201 gives 202, 202 gives 205, 203 gives 207, 204 gives 209, 206
    // gives 212 and 207 gives 214. The test never sets 209, so its presence proves that the
    // automatic choice is sent; field 205 was left empty and adds nothing.
    EXPECT_EQ(callOf("get_variant_for_combination")["kwargs"]["combination"], Json::parse("[202, 205, 207, 209, 212, 214]"));
    const Json line = callOf("app_create")["args"][0]["order_line"][0][2];
    EXPECT_EQ(line["product_id"], 5);
    EXPECT_EQ(line["product_no_variant_attribute_value_ids"], Json::parse("[[6, false, [202, 205, 207, 209, 212, 214]]]"));
    EXPECT_EQ(orderWizard().laterality().value(), QStringLiteral("R"));
}

// The demo "Leg cover Classic" (template 1) as shipped: its colour and its width decide the
// variant, so both are required choices and no variant is picked for the user; its calf circumference
// and cover length are measurements, never choices of the configuration.
TEST_F(OrderWizardTest, TheDemoVariantIsChosenByTheUserAloneAndItsMeasurementsAreNoChoices)
{
    using Pairs = std::vector<std::pair<const char *, const char *>>;
    // Each row gives the choices made and what Next must do with them. A variant of 0 means the
    // step stays; otherwise it is the product id expected in the created order.
    const struct {
        const char *what;
        Pairs chosen;
        QStringList refused; // fields showing an error; none: the step moves on
        qint64 variant;
    } cases[] = {
        {"nothing", {}, {"1", "2"}, 0},
        {"the colour alone", {{"1", "1"}}, {"2"}, 0},
        {"the width alone", {{"2", "4"}}, {"1"}, 0},
        {"both", {{"1", "2"}, {"2", "4"}}, {}, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        OrderWizard *wizard = open(1);
        ASSERT_EQ(codes(wizard), (QStringList{"config", "measurements", "medias", "summary"}));
        auto *step = qobject_cast<ProductConfiguratorWidget *>(wizard->stepPage(0));
        ASSERT_TRUE(step);
        Form *form = step->form();
        ASSERT_TRUE(form->field(QStringLiteral("2")));
        EXPECT_EQ(form->field(QStringLiteral("2"))->control()->accessibleName(), QStringLiteral("Width (*)"));
        // Searched for among the step's widgets by object name, so a measurement drawn there
        // without belonging to the form would be found too.
        for (const char *measurement : {"209", "210"})
            EXPECT_FALSE(step->findChild<QWidget *>(QStringLiteral("wizard-field-") + QString::fromLatin1(measurement)))
                << measurement;
        for (const auto &[name, value] : c.chosen)
            form->setValue(QString::fromLatin1(name), QString::fromLatin1(value));
        QCoreApplication::processEvents();
        next(wizard);
        for (const char *name : {"1", "2"})
            EXPECT_EQ(form->field(QString::fromLatin1(name))->errorText().isEmpty(), !c.refused.contains(QString::fromLatin1(name)))
                << name;
        if (c.variant == 0) {
            EXPECT_EQ(wizard->currentStep(), 0);
            // A refusal has to happen before the server is asked, so no order may exist for an
            // incomplete choice.
            EXPECT_TRUE(calls().empty());
        } else {
            ASSERT_EQ(wizard->currentStep(), 1);
            EXPECT_EQ(callOf("app_create")["args"][0]["order_line"][0][2]["product_id"], c.variant);
            auto *measures = qobject_cast<ProductMeasurementsWidget *>(wizard->stepPage(1));
            ASSERT_TRUE(measures);
            Form *measurementsForm = Form::find(QString::fromLatin1(OrderWizard::measurementsFormKey));
            EXPECT_TRUE(measurementsForm->field(QStringLiteral("219")) && measurementsForm->field(QStringLiteral("220")));
        }
        // Each row opens a fresh wizard; waiting for depth 1 makes sure the old one has left the
        // stack before the next is opened.
        nav->pop();
        ASSERT_TRUE(waitUntil([&] { return nav->depth() == 1; }));
    }
}

// What the measurement form shows matches what it asks: a shipped measurement left empty is
// refused exactly when its label says it is required.
TEST_F(DemoProductTest, EmptyMeasurementsAreRefusedOnlyWhereTheLabelSaysRequired)
{
    OrderWizard *wizard = armCoverAtMeasurements();
    ASSERT_EQ(wizard->currentStep(), 1);
    Form *form = measurementsForm();
    next(wizard);
    // The step stays only if at least one of the three is required, so this also keeps the
    // comparison below from passing with no error at all.
    EXPECT_EQ(wizard->currentStep(), 1);
    for (const char *name : {"216", "217", "218"}) {
        SCOPED_TRACE(name);
        FormField *field = form->field(QString::fromLatin1(name));
        ASSERT_TRUE(field);
        EXPECT_EQ(field->control()->accessibleName().endsWith(QStringLiteral(" (*)")), !field->errorText().isEmpty())
            << field->control()->accessibleName().toStdString() << ": " << field->errorText().toStdString();
    }
}

TEST_F(DemoProductTest, MeasurementsShowTheirErrorsThenSaveEveryValue)
{
    OrderWizard *wizard = armCoverAtMeasurements();
    ASSERT_EQ(wizard->currentStep(), 1);
    auto *step = qobject_cast<ProductMeasurementsWidget *>(wizard->stepPage(1));
    ASSERT_TRUE(step);
    EXPECT_TRUE(step->findChild<QLabel *>(QStringLiteral("wizard-field-216-help-image")));
    Form *form = measurementsForm();
    // Each wrong value breaks a different rule: 1 lies below the minimum of 20, 41 above the
    // maximum of 40, and "ab1" misses the pattern. The error texts are compared exactly.
    const struct {
        const char *name;
        const char *wrong;
        const char *error;
        const char *right;
    } fields[] = {
        {"216", "1", "The value need to be equal or greather than 20", "45.5"},
        {"217", "41", "The value need to be less or equal than 40", "30"},
        {"218", "ab1", "The value doesn't match a valid pattern", "AB123"},
    };
    for (const auto &f : fields)
        form->setValue(QString::fromLatin1(f.name), QString::fromLatin1(f.wrong));
    // Cleared after the wizard has created its order, so that the empty log below speaks for the
    // refused Next alone.
    server().clearLog();
    next(wizard);
    EXPECT_EQ(wizard->currentStep(), 1);
    EXPECT_TRUE(calls().empty());
    for (const auto &f : fields) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(form->field(QString::fromLatin1(f.name))->errorText(), QString::fromLatin1(f.error));
    }
    expectNamedOnceWithoutGlyphs(wizard);
    expectFieldsTabReachable(wizard, form, {"216", "217", "218"});
    shot(QStringLiteral("measurements_errors"));
    // The errors must survive the change to the compact layout and back. The short waits let the
    // resize reach the layout before it is checked.
    nav->resize(420, 720);
    QTest::qWait(20);
    EXPECT_TRUE(step->shell()->isCompact());
    EXPECT_TRUE(form->field(QStringLiteral("218"))->isVisible());
    shot(QStringLiteral("measurements_errors_compact"));
    nav->resize(1280, 720);
    QTest::qWait(20);

    for (const auto &f : fields)
        form->setValue(QString::fromLatin1(f.name), QString::fromLatin1(f.right));
    next(wizard);
    ASSERT_EQ(wizard->currentStep(), 2);
    const Json commands = callOf("app_write")["args"][1]["order_line"][0][2]["product_custom_attribute_value_ids"];
    // One leading [5, 0, 0] and one command per measurement, in the order of the table, hence the
    // i + 1 below. The field name read as a number is the value id sent, and the measurement
    // itself goes as text.
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0], Json::parse("[5, 0, 0]"));
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(fields[i].name);
        EXPECT_EQ(commands[i + 1][2]["custom_product_template_attribute_value_id"], std::stoi(fields[i].name));
        EXPECT_EQ(commands[i + 1][2]["custom_value"], fields[i].right);
    }
}

// The demo "Arm cover" in German and in English: its length takes whole centimetres, its
// circumference decimals. What is typed reaches the order whole; a text the field took only in
// part says what it refused, also once the field is left, and Next keeps the step.
TEST_F(DemoProductTest, ATypedMeasurementReachesTheOrderWholeOrKeepsTheStep)
{
    // These English sentences are also the keys of the translation maps; where a locale has no
    // entry, the key itself is the expected text.
    const char *digits = "Only digits are allowed.";
    const char *decimal = "Only digits and one decimal separator are allowed.";
    const struct {
        const char *field; // 217: length, whole centimetres; 216: circumference, decimals
        const char *typed;
        const char *shown;
        const char *sent; // the custom value of the order line; null: refused, Next keeps the step
    } cases[] = {
        {"217", "26,5", "26", nullptr}, {"217", "26.5", "26", nullptr},   {"217", "26 5", "26", nullptr},
        {"217", "1e3", "1", nullptr},   {"217", "26", "26", "26"},        {"216", "26,5", "26,5", "26.5"},
        {"216", "27.5", "27.5", "27.5"}, {"216", "26 5", "26", nullptr},   {"216", "1e3", "1", nullptr},
    };
    const Json maps = demoTranslationMaps();
    for (const char *locale : {"de_DE", "en_US"}) {
        SCOPED_TRACE(locale);
        // Created before the wizard and alive for the whole pass, so the pages are built and
        // checked under this locale.
        DemoLanguage language{QLocale(QString::fromLatin1(locale))};
        const auto translated = [&](const char *key) {
            return QString::fromStdString(maps[locale].value(key, std::string(key)));
        };
        OrderWizard *wizard = armCoverAtMeasurements();
        ASSERT_EQ(wizard->currentStep(), 1);
        Form *form = measurementsForm();
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.field) + " \"" + c.typed + "\"");
            // All three fields get valid values first, so the typed text alone decides whether
            // Next moves on. The tested field is then emptied, as key clicks add to what is there.
            for (const auto &[name, valid] : {std::pair{"216", "45.5"}, {"217", "30"}, {"218", "AB123"}})
                form->setValue(QString::fromLatin1(name), QString::fromLatin1(valid));
            form->setValue(QString::fromLatin1(c.field), QString());
            auto *field = qobject_cast<FormTextInput *>(form->field(QString::fromLatin1(c.field)));
            ASSERT_TRUE(field);
            QLineEdit *line = field->lineEdit();
            line->setFocus(Qt::TabFocusReason);
            QTest::keyClicks(line, QString::fromLatin1(c.typed));
            // Tab moves the focus away, which checks that the refusal outlasts leaving the field.
            QTest::keyClick(line, Qt::Key_Tab);
            EXPECT_EQ(line->text(), QString::fromLatin1(c.shown));
            const QString refusal = c.sent ? QString() : translated(std::string(c.field) == "217" ? digits : decimal);
            EXPECT_EQ(field->errorText(), refusal) << "said, also once the field is left";
            server().clearLog();
            next(wizard);
            if (!c.sent) {
                EXPECT_EQ(wizard->currentStep(), 1);
                EXPECT_FALSE(called("app_write"));
                EXPECT_EQ(field->errorText(), refusal) << "and by Next";
                // The wizard is still on the measurements, so the step back at the end of the loop
                // must be skipped.
                continue;
            }
            ASSERT_EQ(wizard->currentStep(), 2);
            const Json commands = callOf("app_write")["args"][1]["order_line"][0][2]["product_custom_attribute_value_ids"];
            Json sent;
            for (const Json &command : commands)
                if (command[0] == 0 && command[2]["custom_product_template_attribute_value_id"] == std::stoi(c.field))
                    sent = command[2]["custom_value"];
            EXPECT_EQ(sent, c.sent);
            // Returns to the measurements so the next case starts from the same step, with the
            // form fetched once per locale.
            wizard->previousStepClick();
            ASSERT_EQ(wizard->currentStep(), 1);
        }
        // The last case is a refused one, so the picture shows its error. Keep a refused case last
        // when adding rows.
        shot(QStringLiteral("measurements_refused_") + QString::fromLatin1(locale));
        nav->pop();
        ASSERT_TRUE(waitUntil([&] { return nav->depth() == 1; }));
    }
}

} // namespace

namespace {

// A customer whose logo engraving is on: the extras start with the engraving option.
class DemoRoadTest : public DemoProductTest {
protected:
    QString loginName() const override { return QStringLiteral("engrave@qorb.example"); }
    QString loginPassword() const override { return QStringLiteral("engrave"); }
};

TEST_F(DemoRoadTest, ConfigureMeasureExtrasSummaryAndConfirmEndInSubmissionDone)
{
    OrderWizard *wizard = open(2);
    ASSERT_EQ(codes(wizard), (QStringList{"config", "measurements", "medias", "extras", "summary"}));
    Form *config = configuratorForm();
    for (const auto &[name, choice] : {std::pair{"201", "202"}, {"202", "203"}, {"206", "213"}, {"207", "214"}})
        config->setValue(QString::fromLatin1(name), QString::fromLatin1(choice));
    settle();
    next(wizard);
    ASSERT_EQ(wizard->currentStep(), 1) << "configured";
    // Kept from the moment the order exists, to prove at the end that the confirmed order is this
    // one and not a second.
    const qint64 orderId = orderWizard().orderId().value();
    ASSERT_GT(orderId, 0);

    Form *measures = measurementsForm();
    for (const auto &[name, text] : {std::pair{"216", "52.5"}, {"217", "18"}, {"218", "CE042"}})
        measures->setValue(QString::fromLatin1(name), QString::fromLatin1(text));
    next(wizard);
    ASSERT_EQ(wizard->currentStep(), 2) << "measured";
    walkTo(wizard, 3);
    ASSERT_EQ(wizard->currentStep(), 3);

    auto *extras = qobject_cast<ProductExtrasWidget *>(wizard->stepPage(3));
    ASSERT_TRUE(extras) << "the real extras step";
    EXPECT_TRUE(extras->selection().value(1037)) << "the engraving starts chosen";
    // Option 3 is switched on by hand while the engraving is already chosen; they show up below as
    // products 6 and 1037.
    extras->form()->setValue(ProductExtrasWidget::switchName(3), true);
    settle();
    // Measurements were saved with app_write too, so the log is emptied to make the next one found
    // the extras' own.
    server().clearLog();
    next(wizard);
    ASSERT_EQ(wizard->currentStep(), 4) << "extras saved";
    const Json lines = callOf("app_write")["args"][1]["order_line"];
    std::set<qint64> added;
    for (const Json &command : lines)
        if (command[0] == 0)
            added.insert(command[2]["product_id"].get<qint64>());
    EXPECT_EQ(added, (std::set<qint64>{6, 1037})) << "one new line per chosen option";

    // The answer has to be in place before Next, which brings up the confirmation request.
    // Completion comes later, hence the wait.
    answers = {confirmRequest};
    next(wizard);
    ASSERT_TRUE(waitUntil([&] { return wizard->isCompleted(); }));
    EXPECT_TRUE(called("confirm_app_order"));
    // Must stop the test here when no dialog was recorded, as back() on an empty list is
    // undefined.
    ASSERT_FALSE(dialogs.empty());
    EXPECT_EQ(dialogs.back().objectName, QStringLiteral("orderDonePage"));
    EXPECT_EQ(dialogs.back().title, QStringLiteral("SUBMISSION DONE!"));
    EXPECT_EQ(doneOrderId, orderId);
}

} // namespace
