/*
 * Drives the catalogue's pages inside a navigator against the devserver: the product grid, the
 * category page, the product page and the zoom route of its pictures. Two plain tests check
 * attribute sorting and column counts without a server; the rest share CatalogueScreensTest, which
 * opens a page through PageLinks, waits for its data with waitUntil, and then reads widgets,
 * logged events or the recorded backend calls. Pages are pushed on top of one another, so a test
 * presses Escape to uncover the page below. Several tests also save a screenshot, whose content is
 * not compared.
 */
#include "ui/accessible_nodes.h"
#include "ui/backend_screen_fixture.h"
#include "ui/focus_drawing.h"
#include "ui/screen_shot.h"
#include "ui/modals/open_dialog.h"

#include "logic/device/firebase_manager.h"
#include "logic/odoo/odoo_product_manager.h"
#include "ui/pages/catalogue/category_page.h"
#include "ui/pages/catalogue/load_failure_view.h"
#include "ui/pages/catalogue/product_attribute_sorting.h"
#include "ui/pages/catalogue/product_grid.h"
#include "ui/pages/catalogue/product_image_zoom_page.h"
#include "ui/pages/catalogue/product_page.h"
#include "ui/pages/catalogue/products_page.h"
#include "ui/widgets/entrance_animation.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/home/grid_collections_widget.h"
#include "ui/widgets/network_image.h"
#include "ui/widgets/paged_list/list_header.h"
#include "pixels.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// mkpath creates missing parents and is content with a folder that exists already, so a test can
// ask for the path without any set-up of its own.
QString screenshotFolder()
{
    const QString folder = QStringLiteral(QORB_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder;
}

// The code doubles as the name. No values are set, so a test that needs some appends them to the
// result, as the check of the compact colour tabs does.
ProductAttribute attribute(qint64 id, const QString &code)
{
    ProductAttribute a;
    a.id = id;
    a.code = code;
    a.name = code;
    return a;
}

// Reduces attributes to their ids in list order, so a comparison checks both which attributes were
// picked and the order they come in.
QList<qint64> ids(const QList<ProductAttribute> &attributes)
{
    QList<qint64> out;
    for (const auto &a : attributes)
        out.append(a.id);
    return out;
}

TEST(ProductAttributeSortingTest, CodesMatchExactlyAndMayLandInBothLists)
{
    // Ids 3 and 4 differ from LS only by case and by a leading space, so folding or trimming would
    // add them to the {1} of the first case. Id 5 has the empty code, which is selected only by a
    // list with an empty part.
    const QList<ProductAttribute> attributes{attribute(1, "LS"), attribute(2, "GL"), attribute(3, "ls"),
                                             attribute(4, " LS"), attribute(5, ""), attribute(6, "BOTH")};
    struct Case {
        const char *name;
        QString options;
        QString colors;
        QList<qint64> expectOptions;
        QList<qint64> expectColors;
    };
    // "LS," splits into "LS" and "", which gives ids 1 and 5, while " LS" gives id 4 and not 1.
    // BOTH stands in both lists and id 6 is expected on both sides, so taking an attribute as an
    // option does not use it up. The last case names codes that no attribute carries.
    const Case cases[] = {
        {"exact and case-sensitive", "LS,X", "GL", {1}, {2}},
        {"a trailing comma gives the empty code", "LS,", "GL", {1, 5}, {2}},
        {"parts are not trimmed", " LS", "GL", {4}, {2}},
        {"a code in both lists", "LS,BOTH", "BOTH,GL", {1, 6}, {2, 6}},
        {"no lists", "X", "Y", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SortedAttributes sorted = sortAttributes(attributes, c.options, c.colors);
        EXPECT_EQ(ids(sorted.options), c.expectOptions);
        EXPECT_EQ(ids(sorted.colors), c.expectColors);
    }
}

TEST(ProductGridTest, ColumnCountFollowsTheAvailableWidth)
{
    // Three cases are written as an inner width plus 40: 620 still gives two columns and 621 gives
    // three, so that boundary is tested from both sides. A screen of 10 is narrower than the 40
    // alone and must still give one column, not zero or a negative count.
    const struct {
        int screenWidth;
        int columns;
    } cases[] = {{300 + 40, 1}, {620 + 40, 2}, {621 + 40, 3}, {1280, 4}, {10, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.screenWidth);
        EXPECT_EQ(ProductGrid::columnsFor(c.screenWidth), c.columns);
    }
}

// The opening helpers return a page, and a fatal gtest assertion is only possible in a function
// returning void. They report a failure as nullptr instead, so a caller must check the result
// before using it.
class CatalogueScreensTest : public BackendScreenTest {
protected:
    // Reads of the template's detail (the attribute step reads the same record for its lines).
    int templateReads(qint64 id)
    {
        int n = 0;
        // The wanted domain is built and dumped like the logged one and compared as text; id 1
        // gives [["id","=",1]].
        const std::string domain = Json::array({Json::array({"id", "=", id})}).dump();
        // The comparison adds 0 or 1 per call. The domain alone would also count the read of the
        // attribute step, which the look for default_code among the fields leaves out.
        for (const Json &c : calls("product.template", "search_read"))
            n += c["args"][0].dump() == domain && c["kwargs"]["fields"].dump().find("default_code") != std::string::npos;
        return n;
    }
    // Opens a top-level category; its page, or nullptr.
    CategoryPage *openCategory(qint64 id, const QString &name)
    {
        ProductCategory category;
        category.id = id;
        category.name = name;
        category.displayName = name;
        // The link starts from whichever page is on top now; current() then looks at the top
        // again, after the push, and gives nullptr if that is no CategoryPage.
        return PageLinks::openCategory(navigator->currentPage(), category) ? current<CategoryPage>() : nullptr;
    }
    // Opens the top-level category "Covers" and waits for its subcategories and products.
    CategoryPage *openCovers()
    {
        auto *page = openCategory(1, QStringLiteral("Covers"));
        // A grid that is not loading says nothing about the subcategory band, so both are awaited.
        // A missing band ends the helper at once rather than after a full timeout.
        auto *band = page ? page->findChild<GridCollectionsWidget *>() : nullptr;
        if (!band || !waitUntil([&] { return !page->grid()->isLoading() && band->hasContent(); }))
            return nullptr;
        return page;
    }
    // Opens the product page of product `id` and waits until its wizard can start; the page, or nullptr.
    ProductPage *openReadyProduct(qint64 id)
    {
        // The detail lives in the manager and outlasts the page it was read for. Clearing it makes
        // the wait below depend on this product's own read, not on a detail left by an earlier
        // one.
        productManager().productExtended().set(std::nullopt);
        Product product;
        product.id = id;
        auto *page = PageLinks::openProduct(navigator->currentPage(), product) ? current<ProductPage>() : nullptr;
        // The page may have no button yet, hence the null check first; an enabled button is the
        // sign that the detail is there.
        if (!page || !waitUntil([&] { return page->launchButton() && page->launchButton()->isEnabled(); }))
            return nullptr;
        return page;
    }
    // Returns copies in the order of logging, so the result stays valid when a test clears
    // env->events before its next case.
    std::vector<std::pair<QString, Json>> eventsNamed(const QString &name) const
    {
        std::vector<std::pair<QString, Json>> out;
        for (const auto &e : env->events)
            if (e.first == name)
                out.push_back(e);
        return out;
    }
};

TEST_F(CatalogueScreensTest, ProductsGridListsPublishedCoversAndSearches)
{
    ASSERT_TRUE(PageLinks::openProducts(navigator->currentPage()));
    auto *page = current<ProductsPage>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !page->grid()->isLoading(); }));
    ASSERT_FALSE(page->grid()->cards().isEmpty());
    // SetUp clears the server's log as its last step, so the one call counted here is the page's
    // own first load. It is read before the search below, which may send more.
    const auto sent = calls("product.template", "search_read");
    ASSERT_EQ(sent.size(), 1u);
    const std::string domain = sent[0]["args"][0].dump();
    // The value is the text "True" and not the JSON boolean. Looking for the clause inside the
    // dumped domain leaves room for other clauses around it.
    EXPECT_NE(domain.find(R"(["is_published","=","True"])"), std::string::npos) << domain;
    EXPECT_NE(domain.find(R"(["categ_id.is_cover_category","=","True"])"), std::string::npos) << domain;
    EXPECT_EQ(sent[0]["kwargs"].value("order", std::string()), "name");
    // Lets the event loop run a little before the picture is taken. The expectation covers the
    // writing of the file, not what it shows.
    QTest::qWait(100);
    EXPECT_TRUE(navigator->grab().save(screenshotFolder() + QStringLiteral("/products_grid.png")));

    // A search with no match empties the grid; the card's own page opens from a tap.
    page->header()->toggleSearch();
    page->header()->searchField()->setText(QStringLiteral("no such cover"));
    page->header()->submit();
    ASSERT_TRUE(waitUntil([&] { return !page->grid()->isLoading(); }));
    EXPECT_TRUE(page->grid()->cards().isEmpty());
    page->header()->clearSearch();
    // waitUntil looks once before it runs the event loop, when the reload may not have begun.
    // Asking for cards as well keeps that first look from passing on the grid that is still empty.
    ASSERT_TRUE(waitUntil([&] { return !page->grid()->isLoading() && !page->grid()->cards().isEmpty(); }));

    ProductCard *card = page->grid()->cards().first();
    QTest::mouseClick(card, Qt::LeftButton);
    auto *product = current<ProductPage>();
    ASSERT_NE(product, nullptr);
    // The card can still be read here because its page stays below the product page; the Escape
    // that follows must bring back that same page object.
    EXPECT_EQ(product->heroTag(), card->heroTag());
    pressEscape();
    EXPECT_EQ(current<ProductsPage>(), page);
    pressEscape();
    // Depth 1 is the home widget alone, so the two Escapes have undone the two pushes.
    EXPECT_EQ(navigator->depth(), 1);
}

// The shipped Classic opened from the grid: its gallery shows its pictures and each colour its
// swatch, as the backend serves them.
TEST_F(CatalogueScreensTest, TheClassicFromTheGridShowsItsPicturesAndSwatches)
{
    ASSERT_TRUE(PageLinks::openProducts(navigator->currentPage()));
    auto *grid = current<ProductsPage>();
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !grid->grid()->isLoading() && !grid->grid()->cards().isEmpty(); }));
    ProductCard *classic = nullptr;
    // Picking the card by its id keeps the test independent of the grid's order. The loop runs to
    // its end, and classic stays nullptr if no card matches.
    for (ProductCard *card : grid->grid()->cards())
        classic = card->product().id == 1 ? card : classic;
    ASSERT_NE(classic, nullptr);
    QTest::mouseClick(classic, Qt::LeftButton);
    auto *page = current<ProductPage>();
    ASSERT_NE(page, nullptr);
    // Gallery pictures are numbered from 0, so productPicture_1 appears only once a gallery of at
    // least two is built. A product without a gallery has a plain productPicture instead.
    ASSERT_TRUE(waitUntil([&] { return page->findChild<QAbstractButton *>(QStringLiteral("productPicture_1")); }));
    // The blue cover of the drawings, not the placeholder.
    for (const char *name : {"productPicture_0", "productPicture_1"}) {
        SCOPED_TRACE(name);
        auto *picture = page->findChild<QAbstractButton *>(QString::fromLatin1(name));
        ASSERT_NE(picture, nullptr);
        // Judged by what the button draws, so a button that exists but shows something else fails.
        EXPECT_GT(pixelsNear(picture->grab().toImage(), QColor(0x26, 0x3a, 0x5e)), 500);
    }
    const struct {
        qint64 value;
        QColor colour;
    } swatches[] = {{1, QColor(0x1e, 0x6e, 0xb4)}, {2, QColor(0x14, 0x14, 0x14)}};
    for (const auto &s : swatches) {
        SCOPED_TRACE(s.value);
        // Tiles are named by the id of their attribute value, not by position: value 2 is
        // colorValue_2.
        auto *tile = page->findChild<QWidget *>(QStringLiteral("colorValue_%1").arg(s.value));
        ASSERT_NE(tile, nullptr);
        auto *swatch = tile->findChild<NetworkImage *>();
        ASSERT_NE(swatch, nullptr) << "a grey block";
        // The tile can be there before its image has arrived, and grabbing it at once could catch
        // an empty swatch.
        ASSERT_TRUE(waitUntil([&] { return !swatch->image().isNull(); }));
        const QImage shown = swatch->grab().toImage();
        // More than half of the swatch must be near the colour: for a grab of 100 x 80 that is
        // over 4000 pixels, which leaves room for a border or rounded corners. Both sides count
        // pixels of the grabbed image, so the screen's scale plays no part.
        EXPECT_GT(pixelsNear(shown, s.colour), shown.width() * shown.height() / 2);
    }
    QTest::qWait(100);
    EXPECT_TRUE(navigator->grab().save(screenshotFolder() + QStringLiteral("/product_detail_from_grid.png")));
}

TEST_F(CatalogueScreensTest, CategoryShowsSubcategoriesAndItsProducts)
{
    ProductCategory covers;
    covers.id = 1;
    covers.name = QStringLiteral("Covers");
    covers.displayName = QStringLiteral("Covers");
    ASSERT_TRUE(PageLinks::openCategory(navigator->currentPage(), covers));
    auto *page = current<CategoryPage>();
    ASSERT_NE(page, nullptr);
    // A page opened from a category object carries the id in its tag, while one opened by route
    // name has the fixed tag category_deep_link.
    EXPECT_EQ(page->tag(), QStringLiteral("tagCat1"));
    auto *band = page->findChild<GridCollectionsWidget *>();
    ASSERT_NE(band, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !page->grid()->isLoading() && band->hasContent(); }));
    EXPECT_TRUE(page->productsHeading()->isVisible());
    EXPECT_FALSE(page->grid()->cards().isEmpty());
    QTest::qWait(150);
    EXPECT_TRUE(navigator->grab().save(screenshotFolder() + QStringLiteral("/product_category.png")));

    ProductCategory child;
    child.name = QStringLiteral("Leg prosthesis covers");
    child.displayName = QStringLiteral("Covers / Leg prosthesis covers");
    // parentNames works on the display name: "Covers / Leg prosthesis covers" loses its last part
    // and leaves "Covers". A display name without a parent gives an empty string, which equals
    // QString().
    EXPECT_EQ(CategoryPage::parentNames(child), QStringLiteral("Covers"));
    EXPECT_EQ(CategoryPage::parentNames(covers), QString());
}

// The demo's Accessories offer the engraving it sells.
TEST_F(CatalogueScreensTest, AccessoriesOfferTheEngraving)
{
    auto *page = openCategory(3, QStringLiteral("Accessories"));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !page->grid()->isLoading(); }));
    QStringList shown;
    for (const ProductCard *card : page->grid()->cards())
        shown << card->product().name;
    // Comparing the whole list fails on a missing engraving and also on any further product in the
    // category.
    EXPECT_EQ(shown, QStringList{QStringLiteral("Engraving")});
    EXPECT_TRUE(page->productsHeading()->isVisible());
    EXPECT_FALSE(page->grid()->message()->isVisible());
}

// A category with nothing to order says so; a search that finds nothing leaves the grid
// empty, without text.
TEST_F(CatalogueScreensTest, AnEmptyCategorySaysSoAndAFruitlessSearchStaysEmpty)
{
    // No demo product sits in this category.
    auto *page = openCategory(99, QStringLiteral("Gloves"));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !page->grid()->isLoading(); }));
    EXPECT_TRUE(page->grid()->cards().isEmpty());
    // The heading stands over the products, so it is hidden with them and the message takes their
    // place.
    EXPECT_FALSE(page->productsHeading()->isVisible());
    EXPECT_TRUE(page->grid()->message()->isVisible());
    EXPECT_EQ(page->grid()->message()->text(), QStringLiteral("There are no products in this category yet."));
    QTest::qWait(150);
    EXPECT_TRUE(navigator->grab().save(screenshotFolder() + QStringLiteral("/product_category_empty.png")));
    pressEscape();

    CategoryPage *covers = openCovers();
    ASSERT_NE(covers, nullptr);
    covers->header()->toggleSearch();
    covers->header()->searchField()->setText(QStringLiteral("no such cover"));
    covers->header()->submit();
    ASSERT_TRUE(waitUntil([&] { return !covers->grid()->isLoading(); }));
    EXPECT_TRUE(covers->grid()->cards().isEmpty());
    EXPECT_FALSE(covers->grid()->message()->isVisible());
}

// Both grids centre their bold title in the header; the category's header gives way
// to the content, from 200 down to 66, as it scrolls, and comes back at the top.
TEST_F(CatalogueScreensTest, HeadersCentreTheTitleAndTheCategoryHeaderCollapses)
{
    // The title is mapped into the bar's coordinates because it need not be a direct child of it.
    // The tolerance of 2 absorbs halves lost to integers: a rectangle 100 wide at 0 has its
    // center() at 49, while 100 / 2 is 50.
    const auto expectCentred = [](ListHeader *header, int pixelSize) {
        FitLabel *title = header->titleLabel();
        EXPECT_EQ(title->fittedPixelSize(), pixelSize);
        const QRect inBar(title->mapTo(header->bar(), QPoint(0, 0)), title->size());
        EXPECT_NEAR(inBar.center().x(), header->bar()->width() / 2, 2);
        EXPECT_NEAR(inBar.center().y(), header->bar()->height() / 2, 2);
    };
    ASSERT_TRUE(PageLinks::openProducts(navigator->currentPage()));
    auto *products = current<ProductsPage>();
    // The header's geometry is read right after this, so pending layout has to run first.
    settle();
    {
        SCOPED_TRACE("products");
        EXPECT_EQ(products->header()->bar()->height(), 66);
        expectCentred(products->header(), 40);
    }
    pressEscape();

    // A lower window leaves more to scroll. The table below needs a range past 134, where the
    // header is fully collapsed, and the assertion asks for more than 200.
    navigator->resize(1280, 500);
    CategoryPage *page = openCovers();
    ASSERT_NE(page, nullptr);
    settle();
    QWidget *bar = page->header()->bar();
    QScrollBar *scroll = page->findChild<QScrollArea *>()->verticalScrollBar();
    // Noted once, before any scrolling. If the room the header gives up went to the viewport, the
    // maximum would shrink on the way down and the value could be clamped, which the loop checks
    // against at each step.
    const int range = scroll->maximum();
    ASSERT_GT(range, 200);
    // The height is 200 less the scroll value, but not under 66: 50 gives 150, 134 gives exactly
    // 66, and the full range stays there. The last two cases go back up, 20 giving 180, so growing
    // is tested as well as shrinking.
    const struct {
        int value;
        int height;
    } cases[] = {{0, 200}, {50, 150}, {134, 66}, {range, 66}, {20, 180}, {0, 200}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        scroll->setValue(c.value);
        settle();
        EXPECT_EQ(bar->height(), c.height);
        EXPECT_EQ(scroll->maximum(), range) << "the scroll range stays put";
        EXPECT_EQ(scroll->value(), c.value);
        expectCentred(page->header(), 40);
        // The full height is for the picture alone. The window goes back to 500 because the next
        // cases compare with the range measured at that height; a scroll value clamped in between
        // does not matter, as each case sets its own.
        if (c.value == 50) {
            navigator->resize(1280, 720);
            settle();
            EXPECT_TRUE(navigator->grab().save(screenshotFolder() + QStringLiteral("/product_category_scrolled.png")));
            navigator->resize(1280, 500);
            settle();
        }
    }
}

// Product cards and category tiles open with Space, Return and Enter alike.
TEST_F(CatalogueScreensTest, CardsAndTilesOpenByEachActivationKey)
{
    CategoryPage *page = openCovers();
    ASSERT_NE(page, nullptr);
    ASSERT_FALSE(page->grid()->cards().isEmpty());
    auto *band = page->findChild<GridCollectionsWidget *>();
    auto *tile = band->findChild<CategoryTile *>();
    ASSERT_NE(tile, nullptr);
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        // Keys reach the focused control, as Tab leaves it.
        page->grid()->cards().first()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(page->grid()->cards().first(), key);
        EXPECT_NE(current<ProductPage>(), nullptr);
        pressEscape();
        // Had the key opened nothing, Escape would have closed this page instead. The fatal check
        // stops the test before it uses a tile that went with the page.
        ASSERT_EQ(current<CategoryPage>(), page);
        tile->setFocus(Qt::TabFocusReason);
        QTest::keyClick(tile, key);
        auto *opened = current<CategoryPage>();
        // A tile opens another CategoryPage, so the type alone proves nothing; the pointer must
        // differ from the page the key was pressed on.
        EXPECT_TRUE(opened && opened != page);
        pressEscape();
        ASSERT_EQ(current<CategoryPage>(), page);
    }
}

TEST_F(CatalogueScreensTest, CategoryDeepLinkNeedsAnIntegerOfAKnownCategory)
{
    struct Case {
        const char *name;
        QVariant argument;
        const char *error; // nullptr: the category shows
        const char *action;
    };
    // The logged action repeats the argument only if it is an integer: 999 and 0 come back under
    // params, while the text "4" is turned down for its type and leaves no params. Zero is an
    // integer like any other, so it fails as not found and not as invalid.
    const Case cases[] = {
        {"known id", QVariant(4), nullptr, nullptr},
        {"numeric text", QVariant(QStringLiteral("4")), "Missing or invalid category id argument",
         R"({"type":"internal","view":"product_category"})"},
        {"unknown id", QVariant(999), "Category not found",
         R"({"type":"internal","view":"product_category","params":{"id":999}})"},
        {"zero", QVariant(0), "Category not found", R"({"type":"internal","view":"product_category","params":{"id":0}})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Events pile up over the whole test, so each case starts from an empty log and can expect
        // exactly one error or none.
        env->events.clear();
        // Opening succeeds even for a bad argument: the page is pushed first and shows the failure
        // itself.
        ASSERT_TRUE(PageLinks::openNamed(navigator->currentPage(), QStringLiteral("/product_category"), c.argument));
        auto *page = current<CategoryPage>();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->tag(), QStringLiteral("category_deep_link"));
        if (!c.error) {
            // A grid that is not loading may also be one that has not begun, so the category found
            // for the id is awaited as well.
            ASSERT_TRUE(waitUntil([&] { return page->category() && !page->grid()->isLoading(); }));
            EXPECT_EQ(page->category()->id, 4);
            EXPECT_TRUE(eventsNamed(QStringLiteral("home_banner_action_error")).empty());
        } else {
            ASSERT_TRUE(waitUntil([&] { return page->loadView()->isFailed(); }));
            const auto events = eventsNamed(QStringLiteral("home_banner_action_error"));
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].second.value("error", std::string()), c.error);
            EXPECT_EQ(events[0].second.value("action_json", std::string()), c.action);
            EXPECT_TRUE(page->loadView()->backButton()->isVisible());
        }
        // Esc (or the back button of a failed link) leaves.
        if (c.error)
            QTest::mouseClick(page->loadView()->backButton(), Qt::LeftButton);
        else
            pressEscape();
        EXPECT_EQ(navigator->depth(), 1);
        // settle() also sends the DeferredDelete events that processEvents() leaves queued, so a
        // page given up with deleteLater() is gone before the next case opens its own.
        settle();
    }
}

TEST_F(CatalogueScreensTest, ProductDeepLinkReadsTheTemplateTwice)
{
    ASSERT_TRUE(PageLinks::openNamed(navigator->currentPage(), QStringLiteral("/product_detail"), QVariant(1)));
    auto *page = current<ProductPage>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->heroTag(), QStringLiteral("product_deep_link"));
    // What is streamed after an assertion is evaluated only when it fails, so the list of all
    // logged events is put together just for a timeout.
    ASSERT_TRUE(waitUntil([&] { return eventsNamed(QStringLiteral("view_item")).size() == 1; })) << [&] {
        std::string all;
        for (const auto &e : env->events)
            all += e.first.toStdString() + " " + e.second.dump() + "\n";
        return all;
    }();
    // Both reads must have gone out by the time view_item is logged. The count is exact, so one
    // read too few fails as well as one too many.
    EXPECT_EQ(templateReads(1), 2);
    // Comparing the dumped text pins the type too: the id must be the string "1", not a number,
    // and no further key may appear.
    EXPECT_EQ(eventsNamed(QStringLiteral("view_item"))[0].second.dump(),
              R"({"item_id":"1","item_name":"Leg cover Classic"})");
    ASSERT_NE(page->launchButton(), nullptr);
    EXPECT_TRUE(page->launchButton()->isEnabled());
    EXPECT_TRUE(page->rightArrow()) << "two pictures";
    pressEscape();
    settle();
}

TEST_F(CatalogueScreensTest, ProductDeepLinkNeedsAnIntegerOfAKnownTemplate)
{
    const struct {
        const char *name;
        QVariant argument;
        const char *error;
    } failures[] = {
        {"numeric text", QVariant(QStringLiteral("1")), "Missing or invalid product id argument"},
        {"unknown template", QVariant(999), "Product template with id 999 not found"},
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.name);
        env->events.clear();
        // Cleared for each case, so the look for product.template calls below covers this argument
        // alone.
        server().clearLog();
        ASSERT_TRUE(PageLinks::openNamed(navigator->currentPage(), QStringLiteral("/product_detail"), f.argument));
        auto *failed = current<ProductPage>();
        ASSERT_TRUE(waitUntil([&] { return failed->loadView()->isFailed(); }));
        const auto events = eventsNamed(QStringLiteral("home_banner_action_error"));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].second.value("error", std::string()), f.error);
        // Text is turned down before anything is asked of the backend. That an integer is unknown
        // only shows from the backend's answer, so that case has no such check.
        if (f.argument.typeId() == QMetaType::QString) {
            EXPECT_TRUE(calls("product.template").empty()) << "nothing read";
        }
        // A failed page has no launch button at all, rather than a disabled one, so code that
        // calls launchButton() must allow for nullptr.
        EXPECT_EQ(failed->launchButton(), nullptr);
        QTest::mouseClick(failed->loadView()->backButton(), Qt::LeftButton);
        EXPECT_EQ(navigator->depth(), 1);
        settle();
    }
}

// Takes one page through its stages in order: loading, the wide layout, the hand-over to the
// wizard, the zoom route, the compact layout with its entrances, the collapse on scrolling, and
// the way back. Later stages rely on the state earlier ones leave, such as the window staying 560
// wide from the switch to compact on, so steps cannot be reordered freely.
TEST_F(CatalogueScreensTest, ProductPageOptionsColoursAndWizardStart)
{
    // Comma-separated attribute codes, set before the page opens. GL in the colour list is what
    // lets the GL attributes made up further down appear as colour tabs.
    firebase().productOptionsAttributes().set(QStringLiteral("LC,engraving"));
    firebase().productOptionsColors().set(QStringLiteral("GL"));
    // With a detail left over from before, the page could start with its button enabled, and the
    // check for the loading state would fail.
    productManager().productExtended().set(std::nullopt);
    Product product;
    product.id = 1;
    product.name = QStringLiteral("Leg cover Classic");
    ASSERT_TRUE(PageLinks::openProduct(navigator->currentPage(), product));
    auto *page = current<ProductPage>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->heroTag(), QStringLiteral("tagProd1"));
    // Runs the event loop only for a moment, so that the loading state can still be seen. The
    // button may not have been built by then, hence the condition below.
    QTest::qWait(1);
    if (page->launchButton()) {
        EXPECT_FALSE(page->launchButton()->isEnabled()) << "disabled until the detail arrives";
    }
    ASSERT_TRUE(waitUntil([&] { return page->launchButton() && page->launchButton()->isEnabled(); }));
    EXPECT_TRUE(page->isWide());
    ASSERT_NE(page->colorTabs(), nullptr);
    // The serial counts the tab sets built. It is compared with this starting value, because
    // loading the page has already built some.
    const int serial = page->colorTabSerial();
    QTest::qWait(200);
    EXPECT_TRUE(navigator->grab().save(screenshotFolder() + QStringLiteral("/product_detail.png")));

    // The same attributes keep the tab set; another product or none replace or drop it.
    const QList<ProductAttribute> colours{attribute(1, "color")};
    page->updateColorTabs(colours, 1);
    EXPECT_EQ(page->colorTabSerial(), serial);
    // The attributes are the same as before; the other product id alone is enough for a new set.
    page->updateColorTabs(colours, 2);
    EXPECT_EQ(page->colorTabSerial(), serial + 1);
    page->updateColorTabs({attribute(1, "color"), attribute(3, "x")}, 2);
    EXPECT_EQ(page->colorTabSerial(), serial + 2);
    // These two calls together add one, from + 2 to + 3: after a drop the tabs are built anew, and
    // the drop and the return do not count separately.
    page->updateColorTabs({}, 2);
    page->updateColorTabs(colours, 2);
    EXPECT_EQ(page->colorTabSerial(), serial + 3);

    // Without the wizard's builder a tap only logs; with it, the detail is handed over.
    PageLinks::builders().orderWizard = nullptr;
    QTest::mouseClick(page->launchButton(), Qt::LeftButton);
    EXPECT_EQ(current<ProductPage>(), page);
    std::optional<qint64> wizardFor;
    // The builders are shared by the whole process and this one refers to locals of the test; the
    // fixture's TearDown resets them, so it does not reach the next test.
    PageLinks::builders().orderWizard = [&](const ProductExtended &detail, const QString &key) {
        wizardFor = detail.id;
        EXPECT_FALSE(key.isEmpty());
        return new QWidget;
    };
    QTest::mouseClick(page->launchButton(), Qt::LeftButton);
    // If the builder was not called, wizardFor is still empty and compares unequal to 1.
    EXPECT_EQ(wizardFor, 1);
    EXPECT_EQ(navigator->currentRouteName(), QStringLiteral("order_wizard"));
    pressEscape();
    EXPECT_EQ(current<ProductPage>(), page);

    // A picture opens its zoom route.
    auto *picture = page->findChild<QAbstractButton *>(QStringLiteral("productPicture_0"));
    ASSERT_NE(picture, nullptr);
    QTest::mouseClick(picture, Qt::LeftButton);
    EXPECT_EQ(navigator->currentRouteName(), QStringLiteral("product_image_zoom"));
    pressEscape();

    // The wide layout shows these views without an animation, so the lookup must give nullptr and
    // not a finished entrance.
    for (const char *view : {"productName", "productDescriptionHeading", "productDescription", "productOptionsHeading"}) {
        EXPECT_EQ(page->entrance(QString::fromLatin1(view)), nullptr) << view << ": no entrance in the wide layout";
    }
    // The switch to the compact layout need not be done when resize() returns, so it is awaited
    // before anything in the new layout is looked up.
    navigator->resize(560, 720);
    ASSERT_TRUE(waitUntil([&] { return !page->isWide(); }));
    // The compact name is outlined in white.
    ASSERT_NE(page->compactHeader(), nullptr);
    // The header's parent holds the compact layout and is replaced when a changed detail rebuilds
    // it. This pointer, and whatever was found through it, must be fetched again after such a
    // change.
    QWidget *compactBody = page->compactHeader()->parentWidget();
    auto *title = page->compactHeader()->findChild<FitLabel *>(QStringLiteral("productName"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->outlineColor(), QColor(Qt::white));
    EXPECT_GT(title->outlineWidth(), 0);
    // Without a description the options heading starts 15 below the category.
    auto *optionsHeading = compactBody->findChild<QWidget *>(QStringLiteral("productOptionsHeading"));
    ASSERT_NE(optionsHeading, nullptr);
    EXPECT_EQ(optionsHeading->y(), 15);
    EXPECT_EQ(page->entrance(QStringLiteral("productDescription")), nullptr) << "nothing to bring in yet";
    // A description arriving now comes in from here.
    ProductExtended described = *productManager().productExtended().value();
    // Works on a copy of the loaded detail. Setting it in the manager makes the page rebuild, so a
    // later answer can be played without the server.
    described.catalogDescription = QStringLiteral("Cut to your prosthesis and sewn by hand.");
    productManager().productExtended().set(described);
    compactBody = page->compactHeader()->parentWidget();

    // Each entrance fades its view in over its own time; the name and the description
    // heading rise 16 into place, the rest fade where they are.
    struct Entrance {
        const char *view;
        int ms;
        int rise;
    };
    const Entrance entrances[] = {{"productName", 1200, 16},
                                  {"productDescriptionHeading", 1200, 16},
                                  {"productDescription", 1400, 0},
                                  {"productOptionsHeading", 1400, 0}};
    // How far below its place a view is drawn: the name by its geometry, the rest by their top margin.
    const auto belowPlace = [](QWidget *view) {
        // bottom() is the last row inside the view, so + 1 gives its lower edge: a name whose edge
        // is at 216 in a parent 200 high is drawn 16 below its place.
        return qobject_cast<FitLabel *>(view) ? view->geometry().bottom() + 1 - view->parentWidget()->height()
                                              : view->contentsMargins().top();
    };
    for (const Entrance &e : entrances) {
        SCOPED_TRACE(e.view);
        QVariantAnimation *entrance = page->entrance(QString::fromLatin1(e.view));
        ASSERT_NE(entrance, nullptr);
        EXPECT_EQ(entrance->duration(), e.ms);
        auto *view = compactBody->findChild<QWidget *>(QString::fromLatin1(e.view));
        ASSERT_NE(view, nullptr);
        // Moves the animation to its start, middle and end by hand, such as 0, 600 and 1200. No
        // event loop runs before the view is read, so the clock cannot carry it further.
        for (const int ms : {0, e.ms / 2, e.ms}) {
            SCOPED_TRACE(ms);
            entrance->setCurrentTime(ms);
            const qreal opacity = EntranceAnimation::opacityOf(view);
            const int below = belowPlace(view);
            if (ms == 0) {
                EXPECT_DOUBLE_EQ(opacity, 0);
                EXPECT_EQ(below, e.rise);
            } else if (ms == e.ms) {
                EXPECT_DOUBLE_EQ(opacity, 1);
                EXPECT_EQ(below, 0);
            } else {
                EXPECT_GT(opacity, 0);
                EXPECT_LT(opacity, 1);
                EXPECT_GE(below, 0);
                // The max lets one line serve both kinds: a view that rises 16 must be less than
                // 16 below its place, and one that does not rise has the bound 1, which together
                // with the line above means exactly 0.
                EXPECT_LT(below, std::max(1, e.rise));
                if (e.rise > 0) {
                    EXPECT_GT(below, 0);
                }
            }
        }
    }
    // A rebuild half-way joins each entrance where it is instead of starting it again.
    for (const Entrance &e : entrances)
        page->entrance(QString::fromLatin1(e.view))->setCurrentTime(e.ms / 2);
    // The entrances were put at half their time first, so that a restart would show as 0. A
    // different text makes this a changed detail, which has the page rebuild.
    described.catalogDescription = QStringLiteral("Cut to your prosthesis and sewn by hand in our workshop.");
    productManager().productExtended().set(described);
    // Shows that the layout was really replaced; on the old one the checks below would pass
    // without a rebuild having been tested.
    ASSERT_NE(page->compactHeader()->parentWidget(), compactBody);
    compactBody = page->compactHeader()->parentWidget();
    for (const Entrance &e : entrances) {
        SCOPED_TRACE(e.view);
        QVariantAnimation *entrance = page->entrance(QString::fromLatin1(e.view));
        // The test has run no event loop since the time was set, so the exact value can be asked
        // for: 600 of 1200, or 700 of 1400.
        EXPECT_EQ(entrance->currentTime(), e.ms / 2);
        auto *view = compactBody->findChild<QWidget *>(QString::fromLatin1(e.view));
        ASSERT_NE(view, nullptr);
        // The new view must take on the current opacity at once, without waiting for the next
        // tick. Moving the animation to its end afterwards shows that it drives this view and not
        // the one it replaced.
        EXPECT_DOUBLE_EQ(EntranceAnimation::opacityOf(view), entrance->currentValue().toReal());
        entrance->setCurrentTime(e.ms);
        EXPECT_DOUBLE_EQ(EntranceAnimation::opacityOf(view), 1);
    }
    // A compact colour tab is as high as its rows of three tiles a third of the window high:
    // 7 values give three rows, picking a tab of 2 shrinks it to one.
    {
        // Value ids are the attribute's id times 100 plus the position, so 91 with 7 values gets
        // 9100 to 9106 and its last tile is colorValue_9106.
        const auto colourWith = [](qint64 id, int count) {
            ProductAttribute a = attribute(id, QStringLiteral("GL"));
            for (int i = 0; i < count; ++i) {
                ProductAttributeValue v;
                v.id = id * 100 + i;
                v.name = QStringLiteral("Shade %1").arg(i + 1);
                a.values.append(v);
            }
            return a;
        };
        ProductExtended many = described;
        many.productAttributes = {};
        many.productAttributes.set({colourWith(91, 7), colourWith(92, 2)});
        productManager().productExtended().set(many);
        ASSERT_NE(page->colorTabs(), nullptr);
        ASSERT_EQ(page->colorTabs()->count(), 2);
        // Looked up only after the new detail is set, since the rebuild replaces the body and this
        // view with it.
        auto *tabView = page->compactHeader()->parentWidget()->findChild<QWidget *>(QStringLiteral("productColorValues"));
        ASSERT_NE(tabView, nullptr);
        // A row is a tile, a third of the page's width, plus 10. On a page 560 wide a tile is 186
        // and a row 196, so 7 values make three rows and 3 * 196 + 20 = 608, while 2 values make
        // one row and 216.
        const int row = page->width() / 3 + 10;
        EXPECT_TRUE(waitUntil([&] { return tabView->height() == 3 * row + 20; })) << tabView->height();
        EXPECT_EQ(tabView->findChild<QWidget *>(QStringLiteral("colorValue_9106"))->height(), page->width() / 3);
        page->colorTabs()->setCurrentIndex(1);
        EXPECT_TRUE(waitUntil([&] { return tabView->height() == row + 20; })) << tabView->height();
        // Takes the made-up colours out again, so that the scrolling checks below measure the page
        // with the product's own attributes.
        productManager().productExtended().set(described);
    }
    QTest::qWait(200);
    // Compact: the right arrow over two pictures and the scroll hint at the page's top, gone once scrolled.
    // Both slide over 300 ms: in to 20 from the edge and 5 above the bottom, out and away.
    QLabel *arrow = page->rightArrowView();
    ASSERT_NE(arrow, nullptr);
    // right() is the last column inside the arrow, so + 1 gives its edge: in a parent 560 wide it
    // comes to rest at 540.
    EXPECT_TRUE(waitUntil([&] { return arrow->geometry().right() + 1 == arrow->parentWidget()->width() - 20; }));
    EXPECT_TRUE(arrow->isVisible());
    EXPECT_TRUE(page->scrollHint());
    QLabel *hint = page->scrollHintView();
    // Where the hint rests, worked out once and used again for the slide out and the return.
    const int hintAt = hint->parentWidget()->height() - 5 - hint->height();
    EXPECT_TRUE(waitUntil([&] { return hint->y() == hintAt; }));
    EXPECT_TRUE(hint->isVisible());
    // At the height of the pulse: the hint at 25 from half the width less 25, the arrows at 30.
    page->pulse()->setCurrentTime(600);
    // Sizes and place are read straight after the time is set, before an event loop can move the
    // pulse on.
    EXPECT_EQ(hint->font().pixelSize(), 25);
    EXPECT_EQ(arrow->font().pixelSize(), 30);
    EXPECT_EQ(hint->x(), hint->parentWidget()->width() / 2 - 25);
    QScrollBar *pageBar = page->pageScroll()->verticalScrollBar();
    ASSERT_GT(pageBar->maximum(), 0);
    pageBar->setValue(pageBar->maximum());
    EXPECT_FALSE(page->scrollHint());
    // The flag changes as soon as the page is scrolled, while the label stays visible until its
    // slide is over, so the two are checked separately.
    EXPECT_TRUE(hint->isVisible()) << "still sliding out";
    EXPECT_TRUE(waitUntil([&] { return !hint->isVisible(); }));
    // y grows downwards: the hint has left through the foot of its parent, more than 60 below its
    // resting place.
    EXPECT_GT(hint->y(), hintAt + 60);
    pageBar->setValue(0);
    EXPECT_TRUE(waitUntil([&] { return hint->y() == hintAt; }));
    // A white gradient lies over the pictures; a click on it reaches the picture below.
    auto *gradient = page->findChild<QWidget *>(QStringLiteral("productPictureGradient"));
    ASSERT_NE(gradient, nullptr);
    EXPECT_TRUE(gradient->isVisible());
    // childAt() passes over widgets that let mouse events through, so it answers as a click at
    // this point would land. The point is taken in the gradient's own coordinates and mapped to
    // the page's.
    const QPoint underGradient = gradient->mapTo(page, QPoint(gradient->width() / 2, gradient->height() * 3 / 4));
    QWidget *hit = page->childAt(underGradient);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->objectName(), QStringLiteral("productPicture_0"));
    EXPECT_EQ(hit->width(), page->width()) << "each picture as wide as the window";
    EXPECT_TRUE(navigator->grab().save(screenshotFolder() + QStringLiteral("/product_detail_compact.png")));
    EXPECT_TRUE(page->launchButton()->isEnabled());

    // The header gives up what the page scrolls by, down to a pinned 56-high bar, and
    // comes back on the way up; the scroll range stays the same throughout. The page is
    // padded so that it scrolls far enough for a full collapse.
    auto *contentColumn = qobject_cast<QVBoxLayout *>(page->pageScroll()->widget()->layout());
    ASSERT_NE(contentColumn, nullptr);
    // Noted before the padding goes in; a maximum exactly 400 higher then shows that the layout
    // has taken it up.
    const int unpadded = pageBar->maximum();
    contentColumn->addSpacing(400);
    ASSERT_TRUE(waitUntil([&] { return pageBar->maximum() == unpadded + 400; }));
    QWidget *header = page->compactHeader();
    ASSERT_NE(header, nullptr);
    // The page is scrolled to the top here, so this is the header's full height, from which the
    // offsets in the table below are worked out.
    const int expanded = header->height();
    const int headerTop = header->mapTo(page, QPoint()).y();
    const int range = pageBar->maximum();
    // The collapse is complete at a scroll value of expanded - 56. With a shorter range the scroll
    // bar would clamp that value and the table could not reach its pinned height.
    ASSERT_GE(range, expanded - 56);
    // The page's height less 170, but at least 200: a page 720 high gives 550, and one 300 high
    // gives 200 because 130 would be too little.
    EXPECT_EQ(expanded, std::max(200, page->height() - 170));
    EXPECT_LT(page->minimumSizeHint().height(), 300) << "the header's height does not hold the window's up";
    auto *name = page->findChild<QWidget *>(QStringLiteral("productName"));
    ASSERT_NE(name, nullptr);
    auto *categoryBar = page->findChild<QWidget *>(QStringLiteral("productCategoryBar"));
    ASSERT_NE(categoryBar, nullptr);
    struct Offset {
        int value;
        int height;
    };
    // The height is the full one less the scroll value, down to 56. With 550, a value of 100 gives
    // 450, 494 gives 56, the end of the range stays at 56, and 394 on the way back gives 156.
    for (const Offset &c : {Offset{100, expanded - 100}, Offset{expanded - 56, 56}, Offset{range, 56},
                            Offset{expanded - 156, 156}, Offset{0, expanded}}) {
        SCOPED_TRACE(c.value);
        pageBar->setValue(c.value);
        QCoreApplication::processEvents();
        EXPECT_EQ(header->height(), c.height);
        // Only the foot of the header may move; it shrinks in place and does not slide off the top
        // with the content.
        EXPECT_EQ(header->mapTo(page, QPoint()).y(), headerTop);
        EXPECT_TRUE(header->isVisible());
        EXPECT_EQ(pageBar->maximum(), range);
        EXPECT_EQ(name->geometry().bottom() + 1, header->height()) << "the name keeps to the header's foot";
        EXPECT_EQ(categoryBar->mapTo(page, QPoint()).y(), headerTop + c.height) << "the category stays below the header";
        EXPECT_TRUE(categoryBar->isVisible());
        // The colour tabs lie at their place in the page, and stay at its top once scrolled past it.
        const int pageTop = page->pageScroll()->mapTo(page, QPoint()).y();
        const int tabsAt = page->colorTabs()->mapTo(page, QPoint()).y();
        // The tabs are sure to be pinned at the end of the range and sure to lie lower at 0. In
        // between it depends on how long the content above them is, so there only the bound below
        // is checked.
        if (c.value == range) {
            EXPECT_EQ(tabsAt, pageTop);
        } else if (c.value == 0) {
            EXPECT_GT(tabsAt, pageTop);
        }
        EXPECT_GE(tabsAt, pageTop);
        if (c.value == range) {
            EXPECT_TRUE(navigator->grab().save(screenshotFolder() + QStringLiteral("/product_detail_compact_scrolled.png")));
        }
    }
    // Scrolled to the end, the back control above the bar leaves the page.
    pageBar->setValue(range);
    // The back control belongs to the navigator and not to the page, so it is searched for from
    // there.
    auto *back = navigator->findChild<QPushButton *>(QStringLiteral("navigatorBack"));
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(back->isVisible());
    QTest::mouseClick(back, Qt::LeftButton);
    // The page may be deleted once it is left, so the pointer is only compared here and not
    // followed.
    EXPECT_TRUE(waitUntil([&] { return current<ProductPage>() != page; }));
}

// Every control Tab reaches on the product pages of the demo's leg and arm covers shows the
// ring on all four sides and all it shows unfocused.
TEST_F(CatalogueScreensTest, EveryTabStopOfTheProductPageWearsTheRing)
{
    for (const qint64 id : {1, 2}) {
        SCOPED_TRACE(id);
        ProductPage *page = openReadyProduct(id);
        ASSERT_NE(page, nullptr);
        // The ring is judged by what is drawn, so the page has to come to rest first. The window
        // is made active afterwards, because focusWidget() needs an active window to give one.
        QTest::qWait(300);
        settle();
        QApplication::setActiveWindow(navigator.get());
        const std::vector<TabStop> stops = tabStops(navigator.get());
        // Without a lower bound the loop would pass on a page where Tab reaches nothing.
        EXPECT_GE(stops.size(), 2u);
        for (const TabStop &stop : stops) {
            EXPECT_TRUE(stop.ringed) << stop.describe();
        }
        saveScreenShot(navigator.get(), QStringLiteral("focus_product_page_%1").arg(id));
        pressEscape();
    }
}

// At the window's 1280 x 720, with the demo's products and the built-in settings, the product
// page's right pane scrolls only up and down.
TEST_F(CatalogueScreensTest, ProductPageRightPaneHasNoSidewaysScroll)
{
    for (const qint64 id : {1, 2}) {
        SCOPED_TRACE(id);
        ProductPage *page = openReadyProduct(id);
        ASSERT_NE(page, nullptr);
        // Content that arrives late can still widen the pane, so it is measured after a generous
        // wait.
        QTest::qWait(1500);
        auto *pane = page->findChild<QScrollArea *>(QStringLiteral("product-detail-expanded-scroll"));
        ASSERT_NE(pane, nullptr);
        EXPECT_FALSE(pane->horizontalScrollBar()->isVisible())
            << "content " << pane->widget()->minimumSizeHint().width() << " in " << pane->viewport()->width();
        // A bar can be hidden while its content is still too wide; a maximum of 0 shows that there
        // is nothing to scroll sideways.
        EXPECT_EQ(pane->horizontalScrollBar()->maximum(), 0);
        if (id == 2) {
            EXPECT_TRUE(navigator->grab().save(screenshotFolder() + QStringLiteral("/product_detail_demo.png")));
        }
        pressEscape();
    }
}

// Each screen names every control once and is used by keyboard alone: Tab reaches a card,
// Space opens it, Esc leaves.
TEST_F(CatalogueScreensTest, ScreensWorkByKeyboardWithOneNamePerControl)
{
    // GL stands in both lists, which puts that attribute among the options as well as the colours;
    // the controls must have distinct names even so.
    firebase().productOptionsAttributes().set(QStringLiteral("SZ,GL"));
    firebase().productOptionsColors().set(QStringLiteral("GL"));
    ASSERT_TRUE(PageLinks::openProducts(navigator->currentPage()));
    auto *products = current<ProductsPage>();
    ASSERT_TRUE(waitUntil([&] { return !products->grid()->isLoading() && !products->grid()->cards().isEmpty(); }));
    {
        SCOPED_TRACE("products");
        expectNamedOnceWithoutGlyphs(navigator.get());
    }
    // The demo's leg cover, with its width and colour options.
    QWidget *card = tabUntil([](QWidget *w) {
        // The focus may be on any kind of widget, so the cast comes first: another control with
        // the same accessible name does not count as the card.
        return qobject_cast<ProductCard *>(w) && w->accessibleName() == QLatin1String("Leg cover Classic");
    });
    ASSERT_NE(card, nullptr);
    QTest::keyClick(card, Qt::Key_Space);
    auto *product = current<ProductPage>();
    ASSERT_NE(product, nullptr);
    ASSERT_TRUE(waitUntil([&] { return product->launchButton() && product->launchButton()->isEnabled(); }));
    for (const int width : {1280, 560}) {
        SCOPED_TRACE(width);
        navigator->resize(width, 720);
        // Switching the layout rebuilds the content, so the button has to be there again before
        // the names are read. Of the two widths 1280 must be wide and 560 must not.
        ASSERT_TRUE(waitUntil([&] { return product->isWide() == (width >= 840) && product->launchButton(); }));
        settle();
        expectNamedOnceWithoutGlyphs(navigator.get());
        EXPECT_NE(product->findChild<QAbstractButton *>(QStringLiteral("optionCard_2")), nullptr);
        EXPECT_NE(product->colorTabs(), nullptr);
    }
    navigator->resize(1280, 720);
    ASSERT_TRUE(waitUntil([&] { return product->isWide() && product->launchButton(); }));

    // Space on an option card lists its values, in their order, in a dialog that closes.
    QStringList listed;
    // Answers the dialog in the user's stead: it checks the names in the view, notes the rows and
    // dismisses. It refers to locals of this test, so it is cleared as soon as the rows are in.
    DialogTestHook::set([&](QWidget *view, const DialogOptions &) {
        expectNamedOnceWithoutGlyphs(view);
        if (auto *list = view->findChild<QListWidget *>())
            for (int i = 0; i < list->count(); ++i)
                listed << list->item(i)->text();
        return DialogAnswer::dismiss();
    });
    QWidget *option = tabUntil([](QWidget *w) { return w->objectName() == QLatin1String("optionCard_2"); });
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(option->accessibleName(), QStringLiteral("Width"));
    EXPECT_EQ(option->accessibleDescription(), QStringLiteral("60 cm, 80 cm"));
    QTest::keyClick(option, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !listed.isEmpty(); }));
    DialogTestHook::clear();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("60 cm"), QStringLiteral("80 cm")}));
    // After the dialog is gone, Tab must still get from the option card to the launch button
    // within the 40 presses tabUntil allows.
    EXPECT_NE(tabUntil([&](QWidget *w) { return w == product->launchButton(); }), nullptr);
    pressEscape();
    EXPECT_EQ(current<ProductsPage>(), products);
    pressEscape();
    EXPECT_EQ(navigator->depth(), 1);

    // A product without a gallery shows its one picture, named too.
    ASSERT_TRUE(PageLinks::openNamed(navigator->currentPage(), QStringLiteral("/product_detail"), QVariant(2)));
    auto *plain = current<ProductPage>();
    ASSERT_NE(plain, nullptr);
    for (const int width : {1280, 560}) {
        SCOPED_TRACE(width);
        navigator->resize(width, 720);
        // The picture is looked up afresh at each width, since the other layout brings its own
        // widgets.
        ASSERT_TRUE(waitUntil([&] {
            return plain->isWide() == (width >= 840) && plain->launchButton()
                   && plain->findChild<QAbstractButton *>(QStringLiteral("productPicture"));
        }));
        settle();
        expectNamedOnceWithoutGlyphs(navigator.get());
        EXPECT_EQ(plain->findChild<QAbstractButton *>(QStringLiteral("productPicture"))->accessibleName(),
                  QStringLiteral("Picture: Arm cover"));
    }
    // Back to the wide window, so that the category is checked at the size the grid was.
    navigator->resize(1280, 720);
    pressEscape();
    EXPECT_EQ(navigator->depth(), 1);

    ASSERT_TRUE(PageLinks::openNamed(navigator->currentPage(), QStringLiteral("/product_category"), QVariant(1)));
    auto *category = current<CategoryPage>();
    // A deep link has to find its category first, so the band may not exist when the page opens;
    // it is therefore looked up on each pass and not once beforehand.
    ASSERT_TRUE(waitUntil([&] {
        auto *band = category->findChild<GridCollectionsWidget *>();
        return category->category() && !category->grid()->isLoading() && band && band->hasContent();
    }));
    settle();
    {
        SCOPED_TRACE("category");
        expectNamedOnceWithoutGlyphs(navigator.get());
    }
    pressEscape();
    EXPECT_EQ(navigator->depth(), 1);
}

} // namespace
