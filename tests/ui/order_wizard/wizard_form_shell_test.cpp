/*
 * Checks how the wizard's form arranges its fields, first as bare arithmetic on widths and then
 * with real widgets. The line breaking is tested through a static function that needs no window;
 * the shell is then resized to see it swap between its compact view and the field flow. The last
 * test covers the centred tile, whose width is limited.
 */
#include "ui/pages/order_wizard/wizard_form_shell.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

namespace {

// The widget stays null because the width calculation uses only the flags, the minimum width and
// the key.
WizardFormItem item(bool fullWidth, int minWidth, const char *key = "")
{
    return {nullptr, fullWidth, minWidth, QString::fromLatin1(key)};
}

// Half a line is (600 - 16) / 2 = 292, with 16 as the gap. Two items of at least 280 need 280 + 16
// + 280 = 576, so 575 is one too few and each gets a line. A minimum of 400 exceeds 292 and takes
// the whole line.
TEST(WizardFormShell, LinesPairNeighboursThatFitAndFlowTheRest)
{
    const struct {
        const char *name;
        // Items in reading order; the expected lines list the widths of the items on each line.
        QList<WizardFormItem> items;
        int available;
        QList<QList<int>> lines;
    } cases[] = {
        {"a pair that fits shares a line", {item(false, 280, "m"), item(false, 280, "m")}, 600, {{292, 292}}},
        {"too narrow: each alone, full width", {item(false, 280, "m"), item(false, 280, "m")}, 575, {{575}, {575}}},
        {"different keys do not pair, half widths still flow",
         {item(false, 0, "a"), item(false, 0, "b")}, 600, {{292, 292}}},
        {"a full-width item is never paired", {item(true, 0, "m"), item(false, 0, "m")}, 600, {{600}, {292}}},
        {"plain items flow two a line", {item(false, 0), item(false, 0), item(false, 0)}, 600, {{292, 292}, {292}}},
        {"a pair starts a line of its own",
         {item(false, 0), item(false, 100, "p"), item(false, 100, "p"), item(false, 0)}, 600,
         {{292}, {292, 292}, {292}}},
        {"a minimum over half takes the line", {item(false, 400), item(false, 0)}, 600, {{600}, {292}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WizardFormShell::lineWidths(c.items, c.available), c.lines);
    }
}

TEST(WizardFormShell, CompactWindowsShowTheCompactViewOnly)
{
    auto *compact = new QLabel(QStringLiteral("compact"));
    auto *field = new QLabel(QStringLiteral("field"));
    auto *wide = new QLabel(QStringLiteral("wide"));
    // The widgets are created without a parent and handed to the shell, which places them in its
    // own layout.
    WizardFormShell shell(compact, {{field, false, 0, {}}, {wide, true, 0, {}}});
    // The narrow width comes first on purpose: the geometry checks after the loop need the wide
    // layout to be the last one shown.
    for (const auto &[width, isCompact] : {std::pair{420, true}, {900, false}}) {
        SCOPED_TRACE(width);
        shell.resize(width, 600);
        shell.show();
        // Gives the event loop time to deliver the resize and lay out the children before they are
        // asked for their state.
        QTest::qWait(10);
        EXPECT_EQ(shell.isCompact(), isCompact);
        EXPECT_EQ(compact->isVisible(), isCompact);
        EXPECT_EQ(field->isVisible(), !isCompact);
    }
    EXPECT_GE(field->height(), WizardFormShell::minItemHeight);
    EXPECT_GE(wide->y(), field->y() + field->height() + WizardFormShell::gap) << "a full-width item has its own line";
    // A full line is as wide as two half items and the gap between them.
    EXPECT_EQ(wide->width(), 2 * field->width() + WizardFormShell::gap);
    EXPECT_GE(wide->parentWidget()->height(), wide->y() + wide->height()) << "the flow is as tall as its lines";
}

} // namespace

// Above 960 the rest is split evenly: (1240 - 960) / 2 = 140 on the left. At 960 or less the tile
// fills the width from 0.
TEST(WizardFormShell, OptionalProductTileTakesTheWidthUpTo960Centred)
{
    const struct {
        int available;
        QRect tile;
    } cases[] = {
        {1240, {140, 0, 960, 80}},
        {960, {0, 0, 960, 80}},
        {500, {0, 0, 500, 80}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.available);
        auto *tile = new QWidget;
        tile->setFixedHeight(80);
        ResponsiveOptionalProductGroup group(tile);
        group.resize(c.available, 80);
        group.show();
        // The geometry is final only after the pending layout events have been handled.
        QCoreApplication::processEvents();
        EXPECT_EQ(tile->geometry(), c.tile);
    }
}
