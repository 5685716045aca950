/*
 * Exercises the signature field from pad to form: strokes are drawn on the pad, the save button
 * turns them into the form's text value, and the clean button removes both. Drawing alone does not
 * change the value, so the tests look at pad, buttons, value and error together. The remaining
 * tests cover the pad size, drawing by keyboard, the exported picture and the required rule on its
 * own.
 */
#include "ui/forms/signature_field.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <QTest>

namespace {

// A form with one signature field, shown.
struct SignatureForm {
    SignatureForm()
    {
        // The window gets its size before the field is made, because the pad's height follows the
        // window: 720 gives the 180 checked below.
        window.resize(1280, 720);
        field = new FormBuilderSign(&form, QStringLiteral("signature"), QString(), &window);
        field->setValidators({FormBuilderSignValidators::required()});
        field->setGeometry(10, 10, 700, 260);
        window.show();
    }
    // Draws one stroke in the pad's own coordinates, passing through the middle point. From (20,
    // 20) to (120, 60) the pad sees (20, 20), (70, 40) and (120, 60).
    void draw(QPoint from, QPoint to)
    {
        QTest::mousePress(field->pad(), Qt::LeftButton, {}, from);
        QTest::mouseMove(field->pad(), (from + to) / 2);
        QTest::mouseMove(field->pad(), to);
        QTest::mouseRelease(field->pad(), Qt::LeftButton, {}, to);
    }
    QWidget window;
    Form form;
    // Owned by the window as its child, so it is not deleted here.
    FormBuilderSign *field;
};

} // namespace

TEST(SignatureField, PadFollowsTheWindow)
{
    struct Case {
        QSize window;
        QSize pad;
    };
    // The sizes fit the window's width less 32, but at least 200, and a quarter of its height held
    // between 150 and 300. For 400 by 500 that is 368 and 125, raised to 150; for 180 by 1400 it
    // is 148, raised to 200, and 350, cut to 300.
    for (const Case &c : {Case{{1280, 720}, {1248, 180}}, Case{{400, 500}, {368, 150}}, Case{{180, 1400}, {200, 300}}}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.window.width()).arg(c.window.height()).toStdString());
        EXPECT_EQ(FormBuilderSign::padSize(c.window), c.pad);
    }
    // A narrower dialog narrows the pad; the height stays.
    SignatureForm s;
    EXPECT_EQ(s.field->pad()->height(), 180);
    EXPECT_LE(s.field->pad()->width(), 700);
}

TEST(SignatureField, StatesFromNewToCleaned)
{
    SignatureForm s;
    struct Step {
        const char *state;
        std::function<void()> act;
        // Separates empty text from no value at all: a new field holds the empty string it was
        // given, while a cleaned one holds an invalid QVariant.
        bool valueIsText; // else none
        bool valueEmpty;
        bool cleanEnabled;
        const char *error;
    };
    // The steps build on each other and must stay in this order. A new stroke after saving leaves
    // the saved value and its validity alone until the next save, and saving an empty pad stores
    // nothing.
    const Step steps[] = {
        {"new", [] {}, true, true, false, "You need to sign"},
        {"drawn, not saved", [&] { s.draw({20, 20}, {120, 60}); }, true, true, true, "You need to sign"},
        {"saved", [&] { s.field->saveButton()->click(); }, true, false, true, ""},
        {"drawn again, value kept", [&] { s.draw({130, 20}, {160, 90}); }, true, false, true, ""},
        {"cleaned", [&] { s.field->cleanButton()->click(); }, false, true, false, "You need to sign"},
        {"saved on an empty pad", [&] { s.field->saveButton()->click(); }, false, true, false, "You need to sign"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.state);
        step.act();
        const QVariant value = s.form.value(QStringLiteral("signature"));
        EXPECT_EQ(value.isValid(), step.valueIsText);
        EXPECT_EQ(value.toString().isEmpty(), step.valueEmpty);
        EXPECT_EQ(s.field->cleanButton()->isEnabled(), step.cleanEnabled);
        EXPECT_EQ(s.form.validate(), QString::fromLatin1(step.error).isEmpty());
        EXPECT_EQ(s.field->pad()->errorText(), QString::fromLatin1(step.error));
    }
}

TEST(SignatureField, KeyboardDrawsWithSpaceAndArrows)
{
    SignatureForm s;
    s.field->pad()->setFocus();
    QTest::keyClick(s.field->pad(), Qt::Key_Space);
    // Five moves with the pen down add five points to the one where it was set down, which makes
    // the six expected below.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(s.field->pad(), Qt::Key_Right);
    QTest::keyClick(s.field->pad(), Qt::Key_Space);
    QTest::keyClick(s.field->pad(), Qt::Key_Down); // pen up: nothing drawn
    ASSERT_EQ(s.field->pad()->strokes().size(), 1);
    EXPECT_EQ(s.field->pad()->strokes().first().size(), 6);
    EXPECT_TRUE(s.field->cleanButton()->isEnabled());
}

TEST(SignatureField, ExportIsCutToTheStrokesOnTheBackground)
{
    SignaturePad pad;
    pad.setPen(Qt::black, 2);
    pad.setBackground(QColor(0xF5, 0xF5, 0xF5));
    // A pad without strokes has nothing to cut to, so the export gives no data rather than a blank
    // picture.
    EXPECT_FALSE(pad.toPng());
    pad.addStroke({QPointF(10, 10), QPointF(50, 10)});
    // A stroke of one point counts towards the bounds. It lies below the line and stretches the
    // height from 0 to 20.
    pad.addStroke({QPointF(30, 30)});
    const auto png = pad.toPng();
    ASSERT_TRUE(png);
    QImage image;
    ASSERT_TRUE(image.loadFromData(*png, "PNG"));
    // Points span 40 by 20; 2 more on every side.
    EXPECT_EQ(image.size(), QSize(44, 24));
    EXPECT_EQ(image.pixel(0, 0), 0xFFF5F5F5u);
    EXPECT_EQ(image.pixel(43, 23), 0xFFF5F5F5u);
    // The line at y 10 is 2 wide: rows 1 and 2 of the picture, from x 2 to 42.
    for (int y : {1, 2}) {
        EXPECT_EQ(image.pixel(22, y), 0xFF000000u) << y;
        EXPECT_EQ(image.pixel(3, y), 0xFF000000u) << y;
    }
    // Just under the line and just left of its start: both must be background, so the stroke is
    // neither thicker nor longer than the pen allows.
    EXPECT_EQ(image.pixel(22, 5), 0xFFF5F5F5u);
    EXPECT_EQ(image.pixel(0, 2), 0xFFF5F5F5u);
}

TEST(SignatureField, RequiredValidator)
{
    struct Case {
        const char *what;
        QVariant value;
        std::optional<QString> error;
    };
    // Missing and empty values share one message, and text that is not base64 has another. The
    // last case passes on its encoding.
    const Case cases[] = {
        {"none", QVariant(), QStringLiteral("You need to sign")},
        {"empty", QString(), QStringLiteral("You need to sign")},
        {"not base64", QStringLiteral("@@ not base64 @@"), QStringLiteral("Invalid sign")},
        {"base64", QStringLiteral("iVBORw0KGgo="), std::nullopt},
    };
    const FormValidator required = FormBuilderSignValidators::required();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(required(c.value), c.error);
    }
}
