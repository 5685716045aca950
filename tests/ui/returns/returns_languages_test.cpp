/*
 * Opens the return list, five return pages and the return wizard in four languages, and fails when
 * a shown text still holds an English key that the language's map translates. Widget texts are
 * gathered into a string list, cut into pieces and compared with the map's keys, so an empty
 * result means nothing was left in English. Each pass sets its language before opening a screen,
 * then waits for loaded data before reading any text. Exact checks on expected words stand beside
 * the empty-list checks, which would also hold for a screen without text.
 */
#include "returns_screen_fixture.h"
#include "ui/demo_language.h"

#include "ui/pages/returns/rma_page.h"
#include "ui/pages/returns/rmas_page.h"
#include "ui/pages/returns/wizard/rma_wizard.h"
#include "ui/forms/form_fields.h"
#include "ui/navigation/page_links.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/paged_list/paged_list_model.h"
#include "ui/widgets/paged_list/paged_list_view.h"
#include "ui/widgets/timeline/rma_timeline_widget.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QListWidget>
#include <QLabel>
#include <QRegularExpression>

namespace {

class ReturnsLanguagesTest : public ReturnsScreenTest {
protected:
    // The pieces a shown text is made of: separated by commas, dashes, line breaks or the
    // space after a glyph.
    static QStringList pieces(const QString &text)
    {
        // A comma or colon splits only before whitespace and a hyphen only between whitespace, so
        // "1,5" and "RMA-1" stay whole. "Repair, Confirmed" gives "Repair" and "Confirmed", while
        // the single space in "In Progress" does not split it.
        static const QRegularExpression separator(QStringLiteral(R"(,\s|\s-\s|\n|\s{2,}|:\s)"));
        QStringList out;
        for (const QString &piece : text.split(separator, Qt::SkipEmptyParts))
            out << piece.trimmed();
        return out;
    }

    // Every text a page shows or names: labels, buttons and assistive names.
    static QStringList shownTexts(QWidget *page)
    {
        // isVisibleTo(page) leaves out widgets hidden inside the page without requiring the page
        // itself to be on screen. Empty texts may enter the list, since pieces() yields nothing
        // for them.
        QStringList out;
        for (const QLabel *label : page->findChildren<QLabel *>())
            if (label->isVisibleTo(page))
                out << label->text() << label->accessibleName();
        for (const FitLabel *label : page->findChildren<FitLabel *>())
            if (label->isVisibleTo(page))
                out << label->text();
        for (const QAbstractButton *button : page->findChildren<QAbstractButton *>())
            if (button->isVisibleTo(page))
                out << button->text() << button->accessibleName();
        // Step names come from the timeline's data, so they count whether or not the timeline is
        // visible.
        for (const RmaTimelineWidget *timeline : page->findChildren<RmaTimelineWidget *>())
            for (const TimelineStatusInfo &step : timeline->steps().steps)
                out << step.name;
        // Every item is taken, not just the current one, because the others would show once the
        // list is opened.
        for (const QComboBox *combo : page->findChildren<QComboBox *>())
            if (combo->isVisibleTo(page))
                out << choices(combo) << combo->accessibleName();
        return out;
    }

    static QStringList choices(const QComboBox *combo)
    {
        QStringList out;
        for (int i = 0; i < combo->count(); ++i)
            out << combo->itemText(i);
        return out;
    }

    // The map's words for an English key.
    static QString word(const Json &map, const char *key) { return QString::fromStdString(map.at(key).get<std::string>()); }

    // The English keys of the shown pieces whose map gives them other words.
    static QStringList english(const QStringList &texts, const Json &map)
    {
        QStringList out;
        for (const QString &text : texts) {
            for (const QString &piece : pieces(text)) {
                // Only a whole piece counts as a match, so the key "Repair" is not reported for a
                // piece such as "Repair kit".
                for (const auto &[key, value] : map.items()) {
                    const QString english = QString::fromStdString(key);
                    // Entries whose translation equals the key are skipped, as the English word is
                    // then the right one. is_string() has to come first because get<std::string>()
                    // throws on other types.
                    if (value.is_string() && value.get<std::string>() != key
                        && piece.compare(english, Qt::CaseInsensitive) == 0)
                        out << piece + QStringLiteral(" (in \"") + text + QStringLiteral("\")");
                }
            }
        }
        // The same text can arrive from several widgets, or as both text and accessible name; one
        // report is enough.
        out.removeDuplicates();
        return out;
    }
};

} // namespace

// In every shipped language the return list, each demo return's page and its timeline show the
// words of that language's map: no state, operation or step is left in English.
TEST_F(ReturnsLanguagesTest, ReturnScreensShowNoEnglishTheMapsTranslate)
{
    const Json maps = demoTranslationMaps();
    for (const char *locale : {"es_ES", "de_DE", "fr_FR", "it_IT"}) {
        SCOPED_TRACE(locale);
        // The maps are const, so operator[] cannot add an entry: each locale in the loop must
        // already be a key.
        const Json &map = maps[locale];
        // Has to exist before the route is opened, and stays in scope for the whole pass.
        DemoLanguage language{QLocale(QString::fromLatin1(locale))};

        auto *list = qobject_cast<RmasPage *>(openRoute(QStringLiteral("/returns"), {}));
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(waitUntil([&] { return list->list()->rowCount() == 5; }));
        QTest::qWait(300);
        QStringList rows;
        for (int i = 0; i < list->list()->rowCount(); ++i) {
            // Reading through the model's roles covers all rows, including those scrolled out of
            // view.
            const QModelIndex index = list->list()->model()->index(i, 0);
            rows << index.data(Qt::DisplayRole).toString() << index.data(Qt::AccessibleDescriptionRole).toString();
        }
        EXPECT_EQ(english(rows, map), QStringList{});
        // RMA0001: repaired, confirmed.
        EXPECT_TRUE(rows.join(QLatin1Char('\n')).contains(word(map, "Repair") + QStringLiteral(", ") + word(map, "Confirmed")))
            << rows.join(QLatin1Char('\n')).toStdString();
        // The locale in the file name keeps one language's picture from overwriting another's.
        EXPECT_TRUE(navigator->grab().save(screenshotPath((QStringLiteral("rma_list_") + QString::fromLatin1(locale)
                                                           + QStringLiteral(".png")).toLatin1().constData())));

        for (int id = 1; id <= 5; ++id) {
            SCOPED_TRACE(id);
            auto *page = qobject_cast<RmaPage *>(openRoute(QStringLiteral("/rma"), id));
            ASSERT_NE(page, nullptr);
            // Texts read while a load is still running could be incomplete, so both conditions
            // must hold.
            ASSERT_TRUE(waitUntil([page] { return page->view() == RmaPage::View::shown && !page->isLoading(); }));
            QTest::qWait(200);
            EXPECT_EQ(english(shownTexts(page), map), QStringList{});
            if (auto *timeline = page->findChild<RmaTimelineWidget *>()) {
                QStringList steps;
                for (const TimelineStatusInfo &step : timeline->steps().steps)
                    steps << step.name;
                // The comparison is exact in wording and order. word() uses at(), which throws if
                // the map lacks the key.
                EXPECT_EQ(steps, (QStringList{word(map, "Confirmed"), word(map, "In Progress"), word(map, "Done")}));
            }
            EXPECT_TRUE(navigator->grab().save(screenshotPath(
                (QStringLiteral("rma_detail_") + QString::number(id) + QLatin1Char('_') + QString::fromLatin1(locale)
                 + QStringLiteral(".png")).toLatin1().constData())));
        }
    }
}

// In every shipped language each page of the return wizard shows the words of that language's
// map: its titles, fields and steps, and the operations a product can be returned for, which
// read as the return list and page name them.
TEST_F(ReturnsLanguagesTest, TheReturnWizardShowsNoEnglishTheMapsTranslate)
{
    const Json maps = demoTranslationMaps();
    for (const char *locale : {"es_ES", "de_DE", "fr_FR", "it_IT"}) {
        SCOPED_TRACE(locale);
        const Json &map = maps[locale];
        DemoLanguage language{QLocale(QString::fromLatin1(locale))};
        // Returns to the bottom page, so that the wizard of the previous language is not left on
        // the stack and currentPage() is the same starting point in each pass.
        while (navigator->canPop())
            navigator->pop();
        settle();
        ASSERT_TRUE(PageLinks::openReturnWizard(navigator->currentPage(), 1, QStringLiteral("S00001")));
        auto *wizard = current<RmaWizard>();
        ASSERT_NE(wizard, nullptr);
        const auto pageTexts = [&] {
            // Adds the step index to failure messages, since the same check runs on each wizard
            // page.
            SCOPED_TRACE(wizard->currentStep());
            EXPECT_EQ(english(shownTexts(wizard), map), QStringList{});
        };
        const auto next = [&](int to) {
            waitTask(wizard->nextStepClick());
            ASSERT_EQ(wizard->currentStep(), to);
        };
        pageTexts();
        next(1);
        pageTexts();
        wizard->form()->setValue(QStringLiteral("description"), QStringLiteral("La costura"));
        next(2);
        // The cast is unchecked, so step 2 must remain the address step; reordering the wizard's
        // steps means changing this index too.
        auto *addresses = static_cast<RmaDeliveryAddressSelectionWidget *>(wizard->step(2));
        // select(0) below needs at least one address in the list.
        ASSERT_TRUE(waitUntil([&] { return addresses->list()->count() > 0; }));
        pageTexts();
        addresses->select(0);
        next(3);

        RmaStep *products = wizard->step(3);
        ASSERT_TRUE(waitUntil([&] { return !products->findChildren<FormDropdown *>().isEmpty(); }));
        pageTexts();
        // The order matters as well as the words: Replace at index 0, Repair at index 1. The
        // selection further down relies on it.
        for (FormDropdown *operation : products->findChildren<FormDropdown *>())
            EXPECT_EQ(choices(operation->comboBox()), (QStringList{word(map, "Replace"), word(map, "Repair")}));
        EXPECT_TRUE(navigator->grab().save(screenshotPath(
            (QStringLiteral("rma_wizard_products_") + QString::fromLatin1(locale) + QStringLiteral(".png"))
                .toLatin1()
                .constData())));
        // Gives each product line a quantity of 1 and picks index 1, Repair, in each dropdown not
        // named as a quantity, before moving on to step 4.
        for (FormField *field : products->findChildren<FormField *>()) {
            if (field->name().startsWith(QStringLiteral("quantity_")))
                wizard->form()->setValue(field->name(), QStringLiteral("1"));
            else if (auto *operation = qobject_cast<FormDropdown *>(field))
                operation->comboBox()->setCurrentIndex(1);
        }
        next(4);
        // The problem dropdown is looked up again below to pick its first entry, so it must exist
        // by then.
        ASSERT_TRUE(waitUntil([&] { return wizard->step(4)->findChild<FormDropdown *>(QStringLiteral("rma_problem_id")); }));
        pageTexts();
        wizard->form()->setValue(QStringLiteral("issue_detection_date"), QDate(2024, 3, 3));
        wizard->findChild<FormDropdown *>(QStringLiteral("rma_problem_id"))->comboBox()->setCurrentIndex(0);
        // Step 5 is only read; the wizard is not advanced any further.
        next(5);
        pageTexts();
    }
}
