/*
 * Drives a form and its fields as a user, calling code or an assistive tool would, then compares
 * the value the form holds, what the widgets show and the error text. The fixture gives a test a
 * fresh window and a form that can be found by name; fields are views that attach to the form
 * under their own name. Saving is a separate step that copies current values, through a
 * transformer if one is set, into a second map. Several tests run a table of cases on one form, so
 * the state one case leaves can be the start of the next.
 */
#include "platform/translations.h"
#include "ui/forms/form.h"
#include "ui/forms/form_fields.h"
#include "ui/theme/app_theme.h"

#include "wait_until.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCalendarWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// The window owns the whole tree: the form and the fields made by add() are its children, so the
// raw pointers used in the tests stay good until the window is destroyed or a test deletes a field
// itself.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->setLayout(new QVBoxLayout);
        // The form is a raw pointer because the window is its parent and deletes it. After
        // window.reset() this pointer dangles, and the form can then be checked only through
        // Form::find().
        form = new Form(QStringLiteral("test_form"), window.get());
    }
    // Builds a field with the form first, the caller's arguments in the middle and the window as
    // the parent last, so a call passes just the name, the initial value and what is special to
    // that field type. The field joins the end of the window's layout, below those added before
    // it.
    template<typename Field, typename... Args>
    Field *add(Args &&...args)
    {
        auto *f = new Field(form, std::forward<Args>(args)..., window.get());
        window->layout()->addWidget(f);
        return f;
    }
    std::unique_ptr<QWidget> window;
    Form *form = nullptr;
};

TEST_F(FormTest, ValuesLiveInTheFormAndOutliveTheirViews)
{
    EXPECT_EQ(Form::find(QStringLiteral("test_form")), form);
    auto *width = add<FormTextInput>(QStringLiteral("width"), QString("5"), FormTextInput::Kind::decimal);
    // Setting the text directly sends no key events, so this shows that the form follows the line
    // edit's text and not the keyboard.
    width->lineEdit()->setText(QStringLiteral("12.5")); // as an assistive tool sets it
    EXPECT_EQ(form->value("width"), QVariant(QString("12.5")));

    // Destroying the view must detach it without taking its value along: field() then gives null
    // for the name, while values() still holds 12.5.
    delete width; // the step hides the field
    EXPECT_EQ(form->values().value("width"), QVariant(QString("12.5")));
    EXPECT_EQ(form->field("width"), nullptr);

    // A second view under the same name picks up the value already in the form. Its initial "5"
    // would count only if the form had no value for "width".
    auto *again = add<FormTextInput>(QStringLiteral("width"), QString("5"), FormTextInput::Kind::decimal);
    EXPECT_EQ(again->lineEdit()->text(), QStringLiteral("12.5")) << "the kept value wins over the initial one";

    // Destroying the window destroys the form, which must also leave the lookup by name; otherwise
    // find() would return a pointer to a deleted object.
    window.reset();
    EXPECT_EQ(Form::find(QStringLiteral("test_form")), nullptr);
}

TEST_F(FormTest, SaveCopiesValuesThroughTransformersIncludingHiddenOnes)
{
    auto *qty = add<FormTextInput>(QStringLiteral("quantity_7"), QString("0"), FormTextInput::Kind::integer);
    // The transformer runs on saving, not on typing: value() keeps the text "04" while
    // savedValues() gets the number 4.
    qty->setTransformer([](const QVariant &v) { return QVariant(v.toString().toInt()); });
    // A hidden field has a value and no widget. It must still appear in the saved map, here
    // unchanged as 31.
    form->addHiddenField(QStringLiteral("moveId_7"), 31);
    // The keys are added after the initial "0", so "4" gives "04" and "x" leaves the text as it
    // was.
    QTest::keyClicks(qty->lineEdit(), QStringLiteral("4x"));
    EXPECT_EQ(form->value("quantity_7"), QVariant(QString("04"))) << "the filter drops the letter";
    EXPECT_FALSE(form->hasSaved());
    form->save();
    EXPECT_EQ(form->savedValues(), (QVariantMap{{"quantity_7", 4}, {"moveId_7", 31}}));
    // The live value is now "9", but the saved map is a copy taken at save() and has to stay at 4
    // until the next save.
    qty->lineEdit()->setText(QStringLiteral("9"));
    EXPECT_EQ(form->savedValues().value("quantity_7"), 4) << "saved values change only on save";
}

TEST_F(FormTest, SaveAndValidateShowsEachErrorAndFocusesTheFirst)
{
    // The focus check further down needs a visible window in the active state; without that
    // hasFocus() would be false even if the right editor had been picked.
    window->show();
    QApplication::setActiveWindow(window.get());
    auto *name = add<FormTextInput>(QStringLiteral("name"), QVariant(), FormTextInput::Kind::text);
    name->setValidators({FormValidators::required()});
    // The first field is filled in, so the first one with an error is the second. That tells
    // focusing the first error apart from simply focusing the first field.
    name->lineEdit()->setText(QStringLiteral("Cover"));
    auto *notes = add<FormTextInput>(QStringLiteral("notes"), QVariant(), FormTextInput::Kind::multiLine);
    notes->setValidators({FormValidators::required(QStringLiteral("Please describe it"))});
    auto *size = add<FormDropdown>(QStringLiteral("size"), QVariant());
    size->setOptions({{QString("3"), QString("Small")}, {QString("4"), QString("Large")}});
    size->setValidators({FormValidators::required()});

    // isValid() answers without touching the views, so the error text is still empty after it.
    // saveAndValidate() gives the same answer and also shows the errors.
    EXPECT_FALSE(form->isValid());
    EXPECT_EQ(notes->errorText(), QString()) << "isValid shows nothing";
    EXPECT_FALSE(form->saveAndValidate());
    EXPECT_EQ(name->errorText(), QString());
    EXPECT_EQ(notes->errorText(), QStringLiteral("Please describe it"));
    EXPECT_EQ(size->errorText(), QStringLiteral("This field cannot be empty."));
    EXPECT_EQ(notes->textEdit()->accessibleDescription(), QStringLiteral("Please describe it"));
    EXPECT_TRUE(notes->textEdit()->hasFocus());
    // Saving does not depend on the outcome of validation: the form counts as saved although two
    // fields were refused.
    EXPECT_TRUE(form->hasSaved());

    QTest::keyClicks(notes->textEdit(), QStringLiteral("Torn"));
    // Index 1 is the option "Large", whose value is "4". The form stores the option's value and
    // not its label, as the saved map below shows.
    size->comboBox()->setCurrentIndex(1);
    EXPECT_TRUE(form->saveAndValidate());
    EXPECT_EQ(notes->errorText(), QString());
    EXPECT_EQ(form->savedValues(), (QVariantMap{{"name", "Cover"}, {"notes", "Torn"}, {"size", "4"}}));
}

TEST_F(FormTest, ChoiceFieldsFollowTheUserAndValuesSetFromCode)
{
    const QList<FormOption> sides{{QString("10"), QString("Left")}, {QString("11"), QString("Right")}};
    auto *dropdown = add<FormDropdown>(QStringLiteral("d"), QVariant());
    dropdown->setOptions(sides);
    auto *segmented = add<FormSegmented>(QStringLiteral("s"), QVariant());
    segmented->setOptions(sides);
    auto *chips = add<FormChips>(QStringLiteral("c"), QString("11"));
    chips->setOptions(sides);
    auto *engrave = add<FormSwitch>(QStringLiteral("w"), false, QStringLiteral("Engraving"));
    auto *detected = add<FormDate>(QStringLiteral("t"), QVariant());
    detected->setValidators({FormValidators::required()});
    EXPECT_FALSE(detected->validate()) << "a date field starts empty";
    detected->openCalendar();
    EXPECT_EQ(detected->calendar()->minimumDate(), QDate(1900, 1, 1));
    EXPECT_EQ(detected->calendar()->maximumDate(), QDate(2100, 1, 1));
    EXPECT_EQ(detected->calendar()->selectedDate(), QDate::currentDate()) << "an empty field's calendar opens on today";
    // The calendar is closed before the spy is made, so nothing from opening or closing it enters
    // the count of changes. Opening on today must not turn today into the field's value.
    detected->calendar()->window()->close();
    EXPECT_FALSE(form->value("t").isValid()) << "closed without a choice";
    // Made after the fields are added and their initial values set, so it counts just the four
    // user actions that follow.
    QSignalSpy changes(form, &Form::changed);

    EXPECT_EQ(dropdown->comboBox()->currentIndex(), -1) << "nothing chosen while empty";
    for (QAbstractButton *b : segmented->buttons())
        EXPECT_FALSE(b->isChecked());
    EXPECT_TRUE(chips->buttons().at(1)->isChecked());

    // The chips start on "11", so clicking the first replaces that choice with "10" instead of
    // adding to it. The segmented field goes from no choice to "10".
    QTest::mouseClick(segmented->buttons().at(0), Qt::LeftButton);
    QTest::mouseClick(chips->buttons().at(0), Qt::LeftButton);
    QTest::mouseClick(engrave->checkBox(), Qt::LeftButton);
    detected->lineEdit()->setText(QDate(2026, 3, 4).toString(detected->format())); // as an assistive tool sets it
    // The untouched drop-down is still a key in the map, with an invalid QVariant as its value.
    // Leaving the key out would make the maps differ.
    EXPECT_EQ(form->values(),
              (QVariantMap{{"d", QVariant()}, {"s", "10"}, {"c", "10"}, {"w", true}, {"t", QDate(2026, 3, 4)}}));
    // Four fields were changed, one signal for each. The drop-down was left alone and must add
    // none.
    EXPECT_EQ(changes.size(), 4);

    // A value set as the user would: the views show it and listeners hear it.
    struct Case {
        const char *name;
        QVariant value;
        // Reads the widget itself, so a value that reached the form but not the view fails the
        // case.
        std::function<bool()> shown;
    };
    // Each value differs from what the steps above left, for example "c" goes from "10" back to
    // "11" and "w" from true to false. A case that set the value already held could not be relied
    // on to send a signal.
    const Case cases[] = {
        {"d", QString("11"), [&] { return dropdown->comboBox()->currentText() == "Right"; }},
        {"s", QVariant(), [&] { return !segmented->buttons().at(0)->isChecked(); }},
        {"c", QString("11"), [&] { return chips->buttons().at(1)->isChecked() && !chips->buttons().at(0)->isChecked(); }},
        {"w", false, [&] { return !engrave->checkBox()->isChecked(); }},
        {"t", QVariant(), [&] { return detected->lineEdit()->text().isEmpty(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        changes.clear();
        form->setValue(c.name, c.value);
        EXPECT_EQ(form->value(c.name), c.value);
        EXPECT_TRUE(c.shown());
        // Must stop the test when the count is wrong, because the next line takes the first entry
        // and an empty list has none.
        ASSERT_EQ(changes.size(), 1);
        EXPECT_EQ(changes.first().at(0).toString(), QString::fromLatin1(c.name));
    }
}

// A form with errors, rendered for a person to look at.
// A screen reader chooses a drop-down's item through the accessibility interface only and
// reads the choice back from the control's name; moving the highlight in the open list (the
// keyboard or the pointer) chooses nothing.
TEST_F(FormTest, DropdownIsChosenAndReadThroughAccessibility)
{
    window->show();
    auto *colour = add<FormDropdown>(QStringLiteral("colour"), QVariant());
    colour->setLabel(QStringLiteral("Colour"));
    colour->setOptions({{QString("1"), QString("Red")}, {QString("2"), QString("Blue")}, {QString("3"), QString("Green")}});
    QComboBox *combo = colour->comboBox();
    // QComboBox sends activated for a choice made by the user, not for an index set by code.
    // Counting it shows that a choice through accessibility is reported like a click, also to
    // listeners on the combo box itself.
    QSignalSpy activated(combo, &QComboBox::activated);
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(combo);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Colour")) << "the label alone while empty";

    // Finds a list item by its accessible name, going through the combo box's first accessible
    // child, which is the list. It asks for the interface again on every call, so it holds none
    // across the opening and closing of the list. It gives null if there is no list or no such
    // item.
    const auto item = [&](const QString &name) -> QAccessibleInterface * {
        QAccessibleInterface *list = node->child(0);
        for (int i = 0; list && i < list->childCount(); ++i) {
            if (list->child(i)->text(QAccessible::Name) == name)
                return list->child(i);
        }
        return nullptr;
    };
    struct Case {
        const char *what;
        std::function<void()> act;
        QVariant value;
        const char *name;
        // A running total since the spy was made, not a count for this case: the highlight case
        // expects 2 again because it must add nothing.
        int activations;
    };
    // The order matters. Row 2 is "Green", value "3"; the highlight case then opens the list and
    // moves up from there without choosing, and leaves the list open for the last case, which
    // picks "Red" in it.
    const Case cases[] = {
        {"the item's action", [&] { item("Blue")->actionInterface()->doAction(QAccessibleActionInterface::toggleAction()); },
         QString("2"), "Colour: Blue", 1},
        {"selecting the row in the list",
         [&] { node->child(0)->tableInterface()->selectRow(2); }, QString("3"), "Colour: Green", 2},
        {"the keyboard's highlight in the open list",
         [&] {
             combo->showPopup();
             QTest::keyClick(combo->view(), Qt::Key_Up);
         },
         QString("3"), "Colour: Green", 2},
        {"the item's action while the list is open",
         [&] { item("Red")->actionInterface()->doAction(QAccessibleActionInterface::toggleAction()); }, QString("1"),
         "Colour: Red", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        // Lets posted events run before the checks, so work that a choice has queued is done by
        // then.
        QCoreApplication::processEvents();
        EXPECT_EQ(form->value("colour"), c.value);
        EXPECT_EQ(node->text(QAccessible::Name), QString::fromUtf8(c.name));
        EXPECT_EQ(activated.size(), c.activations);
    }
    EXPECT_FALSE(combo->view()->isVisible()) << "a choice closes the list as a click does";
}

// A segment chosen in any way is the field's value: the pointer, the keyboard, or an assistive
// tool's press or toggle. An error on screen goes as soon as the choice fixes it.
TEST_F(FormTest, SegmentChosenAnyWayIsTheValueAndClearsItsError)
{
    window->show();
    auto *side = add<FormSegmented>(QStringLiteral("side"), QVariant());
    side->setLabel(QStringLiteral("Side (*)"));
    side->setOptions({{QString("l"), QString("Left")}, {QString("r"), QString("Right")}, {QString("b"), QString("Both")}});
    side->setValidators({FormValidators::required()});
    const auto button = [&](int i) { return side->buttons().at(i); };
    // Goes through the button's accessibility interface, so no mouse or key event is sent and the
    // field must react to the button's own change.
    const auto accessible = [&](int i, const QString &action) {
        QAccessible::queryAccessibleInterface(button(i))->actionInterface()->doAction(action);
    };
    struct Case {
        const char *what;
        std::function<void()> act;
        QVariant value;
    };
    const Case cases[] = {
        {"an assistive tool's toggle", [&] { accessible(0, QAccessibleActionInterface::toggleAction()); }, QString("l")},
        {"an assistive tool's press", [&] { accessible(1, QAccessibleActionInterface::pressAction()); }, QString("r")},
        {"the pointer", [&] { QTest::mouseClick(button(2), Qt::LeftButton); }, QString("b")},
        {"the keyboard",
         [&] {
             // A key press goes to the button itself, and Space is the key that clicks a focused
             // button in Qt.
             button(0)->setFocus();
             QTest::keyClick(button(0), Qt::Key_Space);
         },
         QString("l")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the choice left by the case before, so that validation fails and there is an
        // error on screen for the next choice to remove.
        form->setValue(QStringLiteral("side"), QVariant());
        EXPECT_FALSE(form->validate());
        EXPECT_EQ(side->errorText(), QStringLiteral("This field cannot be empty."));
        c.act();
        QTest::qWait(250); // an accessible press clicks after a short animation
        EXPECT_EQ(form->value(QStringLiteral("side")), c.value);
        // Turns the expected value back into a button position: "l" is 0, "r" is 1 and anything
        // else, here "b", is 2.
        EXPECT_TRUE(button(c.value == QString("l") ? 0 : c.value == QString("r") ? 1 : 2)->isChecked());
        EXPECT_EQ(side->errorText(), QString()) << "the fixed field still says it is wrong";
        EXPECT_TRUE(form->validate());
    }
}

// A whole date typed in the format the field shows, or as yyyy-MM-dd, is exactly that date,
// over an empty field or over a date selected whole; anything else is refused at the field
// when the field is left, and the form then holds no date. Typed as the user did.
TEST_F(FormTest, TypedDateIsThatDateOrRefusedAtTheField)
{
    // The expected texts, such as M/d/yyyy and 9/5/2024, are those of US English. The locale is
    // fixed before the field is made, so the result does not depend on the machine's own settings.
    qorb::Translations::instance().setInitialLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    auto *date = add<FormDate>(QStringLiteral("client_delivery_date"), QVariant());
    date->setLabel(QStringLiteral("Client Delivery Date"));
    // Gives Tab somewhere to go. Without a second field the date could not lose the focus to
    // another control, and leaving the field is what triggers the check.
    add<FormTextInput>(QStringLiteral("next"), QVariant(), FormTextInput::Kind::text);
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto *edit = qobject_cast<QLineEdit *>(date->control());
    ASSERT_NE(edit, nullptr) << "a date is typed as text, not section by section";
    EXPECT_EQ(edit->placeholderText(), QStringLiteral("M/d/yyyy")) << "the field shows its format";
    EXPECT_EQ(edit->accessibleName(), QStringLiteral("Client Delivery Date"));

    const QString badText = QStringLiteral("Enter a valid date (M/d/yyyy or yyyy-MM-dd)");
    const struct {
        const char *typed;
        QDate over; // the field's date before, selected whole
        QDate value;
        const char *shown; // the text once the field is left
        // A four-digit year is needed, so 9/20/24 is refused rather than read as a year near 1924
        // or 2024. 2/30/2024 has the right shape but is no real date. 1/1/1800 is a real date
        // outside the range and gets its own message. Refused text stays in the field as typed,
        // while accepted text is rewritten, 09/05/2024 to 9/5/2024. Empty text is no error because
        // the field has no required rule.
        QString error;
    } cases[] = {
        {"2024-09-20", QDate(2026, 2, 2), QDate(2024, 9, 20), "9/20/2024", QString()},
        {"9/20/2024", QDate(2026, 2, 2), QDate(2024, 9, 20), "9/20/2024", QString()},
        {"09/05/2024", QDate(), QDate(2024, 9, 5), "9/5/2024", QString()},
        {"12/31/2099", QDate(2024, 1, 1), QDate(2099, 12, 31), "12/31/2099", QString()},
        {"9/20/24", QDate(2026, 2, 2), QDate(), "9/20/24", badText},
        {"20/9/2024", QDate(), QDate(), "20/9/2024", badText},
        {"2/30/2024", QDate(), QDate(), "2/30/2024", badText},
        {"2024-9-20", QDate(), QDate(), "2024-9-20", badText},
        {"9.20.2024", QDate(), QDate(), "9.20.2024", badText},
        {"tomorrow", QDate(2026, 2, 2), QDate(), "tomorrow", badText},
        {"1/1/1800", QDate(), QDate(), "1/1/1800", QStringLiteral("Enter a date from 1/1/1900 to 1/1/2100")},
        {"", QDate(2026, 2, 2), QDate(), "", QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        // An invalid QDate inside a QVariant would still be a valid QVariant, so a case without a
        // starting date passes an empty QVariant to mean no value.
        form->setValue(QStringLiteral("client_delivery_date"), c.over.isValid() ? QVariant(c.over) : QVariant());
        date->validate();
        edit->setFocus(Qt::TabFocusReason);
        // Selects the whole text, so the first key typed replaces the old date instead of being
        // inserted into it.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        // Typing an empty string sends no keys and would leave the selected date in place, so the
        // empty case deletes it explicitly.
        if (qstrlen(c.typed) == 0)
            QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, QString::fromLatin1(c.typed));
        QTest::keyClick(edit, Qt::Key_Tab); // leaves the field
        // toDate() on an empty value gives an invalid QDate, which equals the QDate() in the
        // refused cases. One comparison covers both outcomes.
        EXPECT_EQ(form->value(QStringLiteral("client_delivery_date")).toDate(), c.value);
        EXPECT_EQ(edit->text().toStdString(), c.shown);
        EXPECT_EQ(date->errorText().toStdString(), c.error.toStdString()) << "said when the field is left";
        // The other field has no validators, so the form's validity here depends on the date
        // alone. Refused text must make the form invalid even though the date is optional.
        EXPECT_EQ(form->isValid(), c.error.isEmpty());
        EXPECT_EQ(edit->accessibleDescription().toStdString(), c.error.toStdString());
    }
}

// The calendar opens on the field's date by Alt+Down; Enter chooses the date under the
// cursor, Esc closes it without a choice, and the arrow keys step the field's date.
TEST_F(FormTest, DateCalendarAndArrowKeys)
{
    window->show();
    QApplication::setActiveWindow(window.get());
    // The cases share this field and run in order: 20 September goes to 21, back to 20, stays at
    // 20 after Esc, and ends at 21 after Enter.
    auto *date = add<FormDate>(QStringLiteral("t"), QDate(2024, 9, 20));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QLineEdit *edit = date->lineEdit();
    const struct {
        const char *name;
        std::function<void()> act;
        QDate value;
    } cases[] = {
        {"Up steps a day", [&] { QTest::keyClick(edit, Qt::Key_Up); }, QDate(2024, 9, 21)},
        {"Down steps back", [&] { QTest::keyClick(edit, Qt::Key_Down); }, QDate(2024, 9, 20)},
        {"Esc in the calendar chooses nothing",
         [&] {
             QTest::keyClick(edit, Qt::Key_Down, Qt::AltModifier);
             // A failed ASSERT leaves just this lambda, not the test. It keeps the lines below
             // from using a calendar that is not there.
             ASSERT_TRUE(date->calendar() && date->calendar()->isVisible());
             EXPECT_EQ(date->calendar()->selectedDate(), QDate(2024, 9, 20));
             // Keys go to the child of the calendar that has the focus, not to the calendar
             // widget. Right moves the cursor to the 21st, so Esc has a real move to discard.
             QTest::keyClick(date->calendar()->focusWidget(), Qt::Key_Right);
             QTest::keyClick(date->calendar()->focusWidget(), Qt::Key_Escape);
         },
         QDate(2024, 9, 20)},
        {"Enter in the calendar chooses",
         [&] {
             // F4 is a second way to open the calendar. It opens on the 20th, Right moves to the
             // 21st and Return takes it.
             QTest::keyClick(edit, Qt::Key_F4);
             QTest::keyClick(date->calendar()->focusWidget(), Qt::Key_Right);
             QTest::keyClick(date->calendar()->focusWidget(), Qt::Key_Return);
         },
         QDate(2024, 9, 21)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        edit->setFocus(Qt::TabFocusReason);
        c.act();
        // An open popup would receive the input meant for the field, so the case ends only when no
        // popup is left.
        EXPECT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
        EXPECT_EQ(form->value(QStringLiteral("t")).toDate(), c.value);
        EXPECT_EQ(edit->text(), c.value.toString(date->format()));
    }
}

// In a scrolling form the wheel scrolls the form while the pointer crosses a field; a
// drop-down takes the wheel only while it has the keyboard focus, and the wheel never gives
// a field the focus.
TEST_F(FormTest, WheelScrollsTheFormUnlessTheFieldHasTheFocus)
{
    // The fields are built directly and not with add(), which would make the window their parent
    // and put them in its layout, outside the scrolled page.
    auto *area = new QScrollArea(window.get());
    area->setWidgetResizable(true);
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    // The gap above leaves the fields in view when the bar stands at 100, and the 2000 below makes
    // the page much taller than the 500 high window, so the bar has room to move down.
    column->addSpacing(300);
    auto *dropdown = new FormDropdown(form, QStringLiteral("d"), QString("2"), page);
    dropdown->setOptions({{QString("1"), QString("Small")}, {QString("2"), QString("Medium")}, {QString("3"), QString("Large")}});
    auto *date = new FormDate(form, QStringLiteral("t"), QDate(2024, 9, 20), page);
    auto *other = new FormTextInput(form, QStringLiteral("x"), QVariant(), FormTextInput::Kind::text, page);
    column->addWidget(dropdown);
    column->addWidget(date);
    column->addWidget(other);
    column->addSpacing(2000);
    // The scroll area takes ownership of the page, and with it the fields.
    area->setWidget(page);
    window->layout()->addWidget(area);
    window->resize(600, 500);
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    // A turn of the wheel as the window system delivers it: to the widget under the pointer,
    // then up through its parents while ignored.
    const auto wheel = [](QWidget *over) {
        const QPoint at = over->rect().center();
        // An angle delta of -120 is one notch of an ordinary wheel, turned down.
        QWheelEvent event(at, over->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // Marks the event as coming from the window system instead of the program. It is then sent
        // with notify(), which does the passing on to parents; handing it to the widget's own
        // handler would stop there.
        QSpontaneKeyEvent::setSpontaneous(&event);
        qApp->notify(over, &event);
    };
    const struct {
        const char *name;
        FormField *field;
        bool focused;
        bool scrolls;
        // The value after the notch. The drop-down starts on "2" and moves one option down to "3"
        // in the last case, where the page stays still; the date scrolls the page with or without
        // the focus and keeps its value.
        QVariant value;
    } cases[] = {
        {"a drop-down without the focus", dropdown, false, true, QString("2")},
        {"a date without the focus", date, false, true, QDate(2024, 9, 20)},
        {"a date with the focus", date, true, true, QDate(2024, 9, 20)},
        {"a drop-down with the focus", dropdown, true, false, QString("3")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget *control = c.field->control();
        // Without the focus on this control, it is parked on the text field, so a control that
        // takes it on a wheel turn is caught below.
        if (c.focused)
            control->setFocus(Qt::TabFocusReason);
        else
            other->control()->setFocus(Qt::TabFocusReason);
        // Puts the bar back to the same place for every case, so a value above 100 afterwards
        // means that this notch scrolled the page down.
        area->verticalScrollBar()->setValue(100);
        wheel(control);
        EXPECT_EQ(area->verticalScrollBar()->value() > 100, c.scrolls);
        EXPECT_EQ(form->value(c.field->name()), c.value);
        EXPECT_EQ(control->hasFocus(), c.focused) << "the wheel moved the focus";
    }
}

// Builds one field of nearly every kind in different error states, checks that the form is refused
// and saves a picture of it. The looks are left to a person: the test itself fails only if
// validation passes or the file cannot be written.
TEST_F(FormTest, Screenshot)
{
    window->resize(1280, 720);
    AppTheme::install(*qApp);
    auto *name = add<FormTextInput>(QStringLiteral("ref"), QVariant(), FormTextInput::Kind::text);
    name->setLabel(QStringLiteral("Patient reference (*)"));
    name->setHelpText(QStringLiteral("As written on the prescription"));
    name->setValidators({FormValidators::required()});
    auto *width = add<FormTextInput>(QStringLiteral("width"), QString("9"), FormTextInput::Kind::decimal);
    width->setLabel(QStringLiteral("Width (cm)"));
    // The initial "9" is numeric but below 10, so it passes the first rule and fails the second.
    // This puts a range error in the picture beside the empty-field ones.
    width->setValidators({FormValidators::numeric(), FormValidators::minimum(QStringLiteral("10"))});
    auto *side = add<FormSegmented>(QStringLiteral("side"), QVariant());
    side->setLabel(QStringLiteral("Side (*)"));
    side->setOptions({{QString("l"), QString("Left")}, {QString("r"), QString("Right")}});
    side->setValidators({FormValidators::required()});
    auto *colour = add<FormChips>(QStringLiteral("colour"), QString("b"));
    colour->setLabel(QStringLiteral("Colour"));
    colour->setOptions({{QString("a"), QString("Grey")}, {QString("b"), QString("Black")}, {QString("c"), QString("Blue")}});
    auto *notes = add<FormTextInput>(QStringLiteral("notes"), QVariant(), FormTextInput::Kind::multiLine);
    notes->setLabel(QStringLiteral("Description"));
    notes->setValidators({FormValidators::required(QStringLiteral("Please select a problem"))});
    auto *date = add<FormDate>(QStringLiteral("issue_detection_date"), QVariant());
    date->setLabel(QStringLiteral("Issue Detection Date"));
    date->setValidators({FormValidators::required()});
    date->setRequired(true);
    auto *typed = add<FormDate>(QStringLiteral("client_delivery_date"), QVariant());
    typed->setLabel(QStringLiteral("Client Delivery Date"));
    // The month has one digit, so the text fits neither M/d/yyyy nor yyyy-MM-dd. The field shows a
    // refused date although it has no required rule.
    typed->lineEdit()->setText(QStringLiteral("2024-9-20"));
    add<FormSwitch>(QStringLiteral("engrave"), true, QStringLiteral("Engraving"));
    // The stretch takes the spare height at the bottom, so the fields keep their natural size at
    // the top.
    static_cast<QVBoxLayout *>(window->layout())->addStretch(1);
    window->show();
    // Must come before the picture is taken, since this call is what puts the errors on screen.
    EXPECT_FALSE(form->saveAndValidate());
    // Runs the event loop briefly so that pending layout and painting can finish before the grab.
    QTest::qWait(50);
    const QString folder = QStringLiteral(QORB_BINARY_DIR) + QStringLiteral("/screenshots");
    // Creates the missing folders on the path and also succeeds when they exist. Saving an image
    // does not create folders.
    QDir().mkpath(folder);
    EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/form_errors.png")));
}

} // namespace
