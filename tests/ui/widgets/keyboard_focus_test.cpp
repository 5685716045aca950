/*
 * Checks what a focused control gets from the keyboard: Enter presses it, a ring is drawn around
 * it, and a scrolling page keeps it in view. The ring tests build real windows, show and activate
 * them, give a control the focus, let events run and then measure grabbed pixels, so the order
 * show, focus, wait, grab matters. Pictures taken before the focus moves are compared with
 * pictures taken after it, and `ringSides` gives a figure for each side of the ring. The last two
 * tests call `KeyboardFocus::focusStop` instead and read scroll positions. Windows belong to one
 * test or case, while the application object, its theme and its active window are shared.
 */
#include "ui/focus_drawing.h"
#include "wait_until.h"

#include "ui/forms/form.h"
#include "ui/forms/form_fields.h"
#include "ui/media/media_loader.h"
#include "ui/media/media_module.h"
#include "ui/pages/home/settings_drawer.h"
#include "ui/pages/order_wizard/order_wizard_surfaces.h"
#include "ui/screen_shot.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/keyboard_focus.h"
#include "ui/widgets/paged_list/row_list_view.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>

namespace {

// Enter and Return on the focused control, in a window and in a dialog with a default button.
TEST(KeyboardFocus, EnterPressesTheFocusedButtonAndLeavesOtherControlsTheirOwn)
{
    // Installed on the application object the tests share, so this test does not rely on another
    // one having run first.
    AppTheme::install(*qApp);
    struct Case {
        const char *name;
        std::function<QWidget *(QWidget *)> make; // the control to focus, made in the window
        Qt::Key key;
        // Marks both the press and the release as repeats, as a held key sends them. The row that
        // sets it sends no first press, so it expects 0 clicks.
        bool autoRepeat;
        int clicks;           // clicks of the focused control (a button)
        int defaultClicks;    // clicks of the dialog's default button, -1 without a dialog
        const char *text;     // what a text control holds afterwards, when not null
    };
    // Shared by the rows that differ only in key, repeat flag or window, so their results differ
    // for those reasons and not for the button.
    const auto button = [](QWidget *parent) { return new QPushButton(QStringLiteral("Next"), parent); };
    // The plain text edit starts with its caret before the "a", so Return puts the new line in
    // front and the row expects "\na", not "a\n". The dialog rows come in two kinds: where the
    // focused control is no push button the default button gets the click (0 and 1), and where it
    // is one, the default button must stay at 0.
    const Case cases[] = {
        {"push button, Return", button, Qt::Key_Return, false, 1, -1, nullptr},
        {"push button, keypad Enter", button, Qt::Key_Enter, false, 1, -1, nullptr},
        {"held key presses once", button, Qt::Key_Return, true, 0, -1, nullptr},
        {"tool button", [](QWidget *p) { return new QToolButton(p); }, Qt::Key_Return, false, 1, -1, nullptr},
        {"a tile of the kit", [](QWidget *p) { return new DrawerTile(HomeIcon::cart, QStringLiteral("My Orders"), p); },
         Qt::Key_Return, false, 1, -1, nullptr},
        {"checkable chip", [](QWidget *p) { auto *b = new QPushButton(QStringLiteral("Blue"), p); b->setCheckable(true); return b; },
         Qt::Key_Return, false, 1, -1, nullptr},
        {"check box keeps Space only", [](QWidget *p) { return new QCheckBox(QStringLiteral("Urgent"), p); },
         Qt::Key_Return, false, 0, -1, nullptr},
        {"text edit makes a new line", [](QWidget *p) { return new QPlainTextEdit(QStringLiteral("a"), p); },
         Qt::Key_Return, false, 0, -1, "\na"},
        {"dialog: line edit reaches the default button", [](QWidget *p) { return new QLineEdit(p); },
         Qt::Key_Return, false, 0, 1, ""},
        {"dialog: focused button pressed, not the default", button, Qt::Key_Return, false, 1, 0, nullptr},
        {"dialog: check box reaches the default button", [](QWidget *p) { return new QCheckBox(QStringLiteral("Urgent"), p); },
         Qt::Key_Return, false, 0, 1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // 0 also means a dialog: its default button is there and must not be clicked. Only -1
        // gives a plain window without one.
        const bool inDialog = c.defaultClicks >= 0;
        // Owns the control, the layout and the default button through Qt's parent links, so each
        // case leaves nothing behind for the next.
        std::unique_ptr<QWidget> window(inDialog ? new QDialog : new QWidget);
        auto *layout = new QVBoxLayout(window.get());
        QWidget *control = c.make(window.get());
        layout->addWidget(control);
        QPushButton *defaultButton = nullptr;
        if (inDialog) {
            defaultButton = new QPushButton(QStringLiteral("Ok"), window.get());
            // The default button is the one a QDialog clicks when Enter reaches the dialog itself,
            // which happens only if the focused control lets the key pass.
            defaultButton->setDefault(true);
            layout->addWidget(defaultButton);
        }
        window->show();
        QApplication::setActiveWindow(window.get());
        control->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        // Asks the window which child holds its focus rather than the application, so this holds
        // even where the platform is slow to make the window active.
        ASSERT_EQ(window->focusWidget(), control);
        // A check box is a QAbstractButton too, so it gets a spy as well and its 0 clicks are
        // really checked. The text controls give null here and skip the button checks.
        auto *asButton = qobject_cast<QAbstractButton *>(control);
        std::unique_ptr<QSignalSpy> clicked(asButton ? new QSignalSpy(asButton, &QAbstractButton::clicked) : nullptr);
        std::unique_ptr<QSignalSpy> defaulted(defaultButton ? new QSignalSpy(defaultButton, &QAbstractButton::clicked)
                                                            : nullptr);
        // Read before the key is sent, as the check on toggling below needs the state to start
        // from.
        const bool checkedBefore = asButton && asButton->isChecked();
        // Built by hand because the repeat flag has to be set. Sending it through the application
        // lets event filters see it, and a press the control ignores goes on to its parents, which
        // is how it can reach the dialog.
        QKeyEvent press(QEvent::KeyPress, c.key, c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier,
                        QStringLiteral("\r"), c.autoRepeat);
        QApplication::sendEvent(control, &press);
        // The release is sent too, since buttons commonly click on release: a count of 1 then
        // shows that press and release together make one click, not two.
        QKeyEvent release(QEvent::KeyRelease, c.key, c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier,
                          QStringLiteral("\r"), c.autoRepeat);
        QApplication::sendEvent(control, &release);
        QCoreApplication::processEvents();
        if (clicked) {
            EXPECT_EQ(clicked->count(), c.clicks);
        }
        // An odd number of clicks flips the state, an even number leaves it. The chip starts
        // unchecked and gets 1 click: false != true, so checked is expected. The check box gets 0:
        // false != false, so it must stay unchecked.
        if (asButton && asButton->isCheckable()) {
            EXPECT_EQ(asButton->isChecked(), checkedBefore != (c.clicks % 2 == 1)) << "toggled as Space toggles";
        }
        if (defaulted) {
            EXPECT_EQ(defaulted->count(), c.defaultClicks);
        }
        if (auto *edit = qobject_cast<QPlainTextEdit *>(control); edit && c.text) {
            EXPECT_EQ(edit->toPlainText(), QString::fromUtf8(c.text));
        }
    }
}

// Every kind of control shows a mark all around it when focused, on the dark wizard's footer
// and on a light page; the screenshots show both.
TEST(KeyboardFocus, FocusedControlsWearAMarkAllAroundOnDarkAndLightBackgrounds)
{
    AppTheme::install(*qApp);
    QWidget window;
    window.resize(900, 520);
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto *footer = new ResponsiveOrderWizardFooter(&window);
    // Steps count from 0, so `currentStep` 1 is the one labelled "Step 2 / 4". The dot focused
    // below, key 0, is the step before it.
    footer->setState({.currentStep = 1, .highestSavedStep = 1, .stepCount = 4, .label = QStringLiteral("Step 2 / 4")});
    column->addWidget(footer);
    auto *page = new QWidget(&window);
    page->setObjectName(QStringLiteral("lightPage"));
    auto *grid = new QVBoxLayout(page);
    // Leaves bare page around the controls at the sides, so a ring drawn outside them has room
    // there.
    grid->setContentsMargins(24, 24, 24, 24);
    auto *row = new QHBoxLayout;
    auto *primary = new QPushButton(QStringLiteral("START CUSTOMIZATION"), page);
    AppTheme::setRole(primary, "primary");
    auto *secondary = new QPushButton(QStringLiteral("Select photo"), page);
    AppTheme::setRole(secondary, "secondary");
    auto *chip = new QPushButton(QStringLiteral("Blue"), page);
    chip->setCheckable(true);
    AppTheme::setRole(chip, "chip");
    auto *plain = new QPushButton(QStringLiteral("No"), page);
    // The casts give the braced list a single element type; pointers to different widget classes
    // would not deduce one.
    for (QWidget *w : {static_cast<QWidget *>(primary), static_cast<QWidget *>(secondary), static_cast<QWidget *>(chip),
                       static_cast<QWidget *>(plain)})
        row->addWidget(w);
    grid->addLayout(row);
    auto *edit = new QLineEdit(QStringLiteral("52.5"), page);
    auto *combo = new QComboBox(page);
    combo->addItems({QStringLiteral("Blue"), QStringLiteral("Black")});
    auto *check = new QCheckBox(QStringLiteral("Urgent"), page);
    auto *radio = new QRadioButton(QStringLiteral("Left"), page);
    auto *list = new QListWidget(page);
    list->addItems({QStringLiteral("Order S00012"), QStringLiteral("Order S00013")});
    // Keeps the list from taking the height the other controls in the 520 pixel window need.
    list->setFixedHeight(80);
    auto *tile = new DrawerTile(HomeIcon::cart, QStringLiteral("My Orders"), page);
    for (QWidget *w : {static_cast<QWidget *>(edit), static_cast<QWidget *>(combo), static_cast<QWidget *>(check),
                       static_cast<QWidget *>(radio), static_cast<QWidget *>(list), static_cast<QWidget *>(tile)})
        grid->addWidget(w);
    column->addWidget(page, 1);
    window.show();
    QApplication::setActiveWindow(&window);
    QCoreApplication::processEvents();

    // The footer builds its own buttons, so they are looked up by object name. A name that no
    // longer matches gives null and stops at the assertion on `c.control`.
    const struct {
        const char *name;
        QWidget *control;
    } cases[] = {
        {"wizard Next on black", footer->findChild<QPushButton *>(QStringLiteral("order-wizard-footer-continue"))},
        {"wizard Back on black", footer->findChild<QPushButton *>(QStringLiteral("order-wizard-footer-back"))},
        {"wizard step dot on black", footer->findChild<QPushButton *>(ResponsiveOrderWizardFooter::stepActionKey(0))},
        {"primary button", primary}, {"secondary button", secondary}, {"chip", chip}, {"plain button", plain},
        {"line edit", edit}, {"combo box", combo}, {"check box", check}, {"radio button", radio},
        {"list view", list}, {"drawer tile", tile},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.control);
        // Takes the focus off whichever control has it. A control that already held it would get
        // no new focus event from `setFocus`, and so no Tab reason.
        window.setFocus();
        c.control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(c.control->hasFocus());
        QCoreApplication::processEvents();
        // The footer's buttons sit close to the window's edge: there the ring is just inside them.
        const RingSides ring = ringSides(c.control);
        // A bound on the least of the four figures holds for all sides at once; the message prints
        // each, to show which one fell short.
        EXPECT_GE(ring.least(), 0.9) << "top " << ring.top << ", bottom " << ring.bottom << ", left " << ring.left
                                     << ", right " << ring.right;
    }
    // The loop ends with the focus on the drawer tile, so it is moved again for each picture: to
    // the footer's Next button for the dark one, then to the primary button for the light one.
    cases[0].control->setFocus(Qt::TabFocusReason);
    saveScreenShot(&window, QStringLiteral("focus_mark_dark_wizard"));
    primary->setFocus(Qt::TabFocusReason);
    saveScreenShot(&window, QStringLiteral("focus_mark_light_page"));
}

// The guide's bytes, read from the source tree through a path fixed at compile time. It uses
// EXPECT because ASSERT returns without a value and so works only in void functions; a file that
// does not open fails the test and yields no bytes.
QByteArray guidePdf()
{
    QFile file(QStringLiteral(QORB_SOURCE_DIR "/devserver/assets/guides/photo_guide.pdf"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// A focused control shows all it shows unfocused, with the ring around it: text boxes while they
// are typed in, the lists and views that scroll, the guide's pages and the file dialog's list,
// on every screen the machine has (ratios 1 and 2 under the two-ratio configuration).
TEST(KeyboardFocus, AFocusedControlShowsAllItShowsUnfocusedAndTheRingAroundIt)
{
    AppTheme::install(*qApp);
    // Removed with its files at the end of the test. It is declared before the makers below, which
    // keep a reference to it and read its path when a case runs.
    QTemporaryDir folder;
    for (const char *name : {"front.jpg", "left.jpg", "prescription.pdf"}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        // Opening for writing is enough to create the file; it stays empty, as only its name is
        // listed. The three names are the 3 rows `filesListed` waits for.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString lines = QStringLiteral("Left lens is scratched near the hinge\nCall before delivery\nThird line");
    // The model is made a child of the view it serves, so it goes when the view goes.
    const auto rows = [](QWidget *parent) {
        auto *model = new QStandardItemModel(parent);
        for (const char *row : {"S00012  Delivered  2 items", "S00013  In production", "S00014  Draft"})
            model->appendRow(new QStandardItem(QString::fromLatin1(row)));
        return model;
    };
    using Make = std::function<QWidget *(QWidget *host, std::unique_ptr<QWidget> &own)>;
    // Returns a maker for one view of the file dialog. `mode` and `viewName` are captured by value
    // because they are gone once this call returns. Qt's own dialog is forced, as a native one has
    // no child widgets to find. The dialog goes into `own`, which tells the loop to use it as the
    // window in place of the host; a view name that is not found gives null and fails the case.
    const auto fileDialogView = [&](QFileDialog::ViewMode mode, const char *viewName) -> Make {
        return [&folder, mode, viewName](QWidget *, std::unique_ptr<QWidget> &own) {
            auto *dialog = new QFileDialog(nullptr, QStringLiteral("Open"), folder.path());
            dialog->setOption(QFileDialog::DontUseNativeDialog);
            dialog->setViewMode(mode);
            own.reset(dialog);
            return static_cast<QWidget *>(dialog->findChild<QAbstractItemView *>(QString::fromLatin1(viewName)));
        };
    };
    // The dialog's model reads the folder in the background, so rows arrive after the dialog
    // shows. They are counted under the view's root index, as the model's top level is the file
    // system and not the folder.
    const auto filesListed = [](QWidget *control) {
        auto *view = static_cast<QAbstractItemView *>(control);
        return view->model()->rowCount(view->rootIndex()) == 3;
    };
    // A row may stop after `make`: `ready` then holds at once and the margin is 24. As `margin`
    // comes last, a row that sets it must also give `ready`.
    struct Case {
        const char *name;
        // Builds the control in `host`, or in a window of its own kept in `own`.
        Make make;
        // Holds once the control has drawn its content.
        std::function<bool(QWidget *)> ready = [](QWidget *) { return true; };
        // Between the control and its window's edges: none leaves the ring no room outside.
        int margin = 24;
    };
    // Fills the `ready` place in rows that have nothing to wait for but need to set the margin
    // after it.
    const auto always = [](QWidget *) { return true; };
    const Case cases[] = {
        {"line edit", [](QWidget *host, auto &) { return new QLineEdit(QStringLiteral("Order S00012, blue frame"), host); }},
        {"multi-line form field",
         [&](QWidget *host, auto &) {
             // The control focused and measured is the text edit inside the form field, not the
             // field around it.
             auto *field = new FormTextInput(new Form(host), QStringLiteral("notes"), lines,
                                             FormTextInput::Kind::multiLine, host);
             return static_cast<QWidget *>(field->textEdit());
         }},
        {"plain text", [&](QWidget *host, auto &) { return new QPlainTextEdit(lines, host); }},
        {"rich text",
         [](QWidget *host, auto &) {
             return new QTextEdit(QStringLiteral("<p><b>Frame</b> in <i>blue</i>, size 52</p><ul><li>left</li></ul>"), host);
         }},
        {"text browser",
         [](QWidget *host, auto &) {
             auto *browser = new QTextBrowser(host);
             browser->setHtml(QStringLiteral("<h3>Front photo</h3><p>Hold the camera at eye level. <a href='#more'>More</a></p>"));
             return browser;
         }},
        {"the order list's row view",
         [&](QWidget *host, auto &) {
             auto *view = new RowListView(host);
             view->setModel(rows(view));
             return view;
         }},
        {"tree",
         [&](QWidget *host, auto &) {
             auto *view = new QTreeView(host);
             view->setModel(rows(view));
             return view;
         }},
        {"the guide's page view",
         [](QWidget *host, auto &) {
             // Without a media factory this gives null, and the case fails at the assertion on
             // `control` instead of being passed over.
             const qorb::media::MediaFactory *media = qorb::media::factory();
             return media ? media->createPdfPages(guidePdf(), host)->widget() : nullptr;
         },
         [](QWidget *control) {
             // Polled until the pages are ready and drawn. The cast goes from the widget to the
             // interface it also implements. It repaints before it reads the tile counts, then
             // asks for at least one rendered tile and none missing or waiting; otherwise tiles
             // arriving late would look like a change made by the focus.
             auto *pages = dynamic_cast<qorb::media::PdfPages *>(control);
             if (!pages || pages->status() != qorb::media::PdfPages::Status::ready)
                 return false;
             control->repaint();
             const auto tiles = pages->tiles();
             return tiles.rendered > 0 && tiles.missing == 0 && tiles.waiting == 0;
         }},
        {"the order list's row view flush with the window's edges",
         [&](QWidget *host, auto &) {
             auto *view = new RowListView(host);
             view->setModel(rows(view));
             return view;
         },
         always, 0},
        {"a line edit flush with the window's edges",
         [](QWidget *host, auto &) { return new QLineEdit(QStringLiteral("Order S00012, blue frame"), host); }, always, 0},
        {"a text box flush with a scrolling page's edges",
         [&](QWidget *host, auto &) {
             auto *page = new QScrollArea(host);
             page->setWidgetResizable(true);
             auto *content = new QWidget;
             auto *column = new QVBoxLayout(content);
             column->setContentsMargins(0, 0, 0, 0);
             auto *edit = new QPlainTextEdit(lines, content);
             column->addWidget(edit);
             page->setWidget(content);
             return static_cast<QWidget *>(edit);
         }},
        {"the file dialog's list", fileDialogView(QFileDialog::List, "listView"), filesListed},
        {"the file dialog's detail view", fileDialogView(QFileDialog::Detail, "treeView"), filesListed},
    };
    // The whole table runs once per screen, since rounding to device pixels differs with the ratio
    // and a ring may cover content at one ratio and not at another.
    for (QScreen *screen : QGuiApplication::screens()) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", ratio " + std::to_string(screen->devicePixelRatio()));
            // A new host for each case, so no earlier control, focus or ring can show up in its
            // pictures.
            auto host = std::make_unique<QWidget>();
            host->resize(640, 420);
            auto *layout = new QVBoxLayout(host.get());
            // Flush with the left, right and bottom edges, a heading above, as the order list is.
            layout->setContentsMargins(c.margin, c.margin ? c.margin : 24, c.margin, c.margin);
            // Stays empty unless the maker builds a window of its own. Declared after `host`, so
            // such a window is destroyed first.
            std::unique_ptr<QWidget> own;
            QWidget *control = c.make(host.get(), own);
            ASSERT_TRUE(control);
            QWidget *window = own ? own.get() : host.get();
            // A control in its own dialog is already laid out there; adding it to the host's
            // layout would pull it out of the window being measured.
            if (!own)
                layout->addWidget(control);
            // Screen and position are set before the window shows, so it is first drawn at that
            // screen's ratio.
            window->setScreen(screen);
            window->move(screen->geometry().topLeft() + QPoint(40, 40));
            window->show();
            QApplication::setActiveWindow(window);
            // The window may hand its first control the focus as it comes up. Taking it back here
            // makes the pictures below show the control unfocused.
            window->setFocus();
            ASSERT_TRUE(waitUntil([&] { return c.ready(control); }, 20'000));
            // Drawn whole: a list fills in its icons and columns a moment after its rows come.
            QImage settled = contentOf(control);
            // Each round keeps the newest picture in `settled` and compares it with the one
            // before, at least 100 ms older. Two equal pictures in a row end the wait; if the
            // content keeps changing, the case fails after 20 seconds.
            ASSERT_TRUE(waitUntil([&] {
                QTest::qWait(100);
                const QImage before = std::exchange(settled, contentOf(control));
                return before == settled;
            }, 20'000));
            QCoreApplication::processEvents();
            // Confirms that the window really landed on the intended screen. Otherwise the case
            // would pass at a ratio it was not meant to test.
            ASSERT_EQ(window->devicePixelRatioF(), screen->devicePixelRatio());
            // Both pictures must be taken before the control gets the focus: `inside` is its
            // content and `around` the area where the ring will be, and both are compared with the
            // same areas afterwards.
            const QImage inside = contentOf(control);
            const QImage around = window->grab(ringArea(window, control)).toImage();

            control->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(control->hasFocus());
            // Tab selects a line edit's text, which recolours its strokes; that is the edit's own.
            if (auto *edit = qobject_cast<QLineEdit *>(control))
                edit->deselect();
            QTest::qWait(20);
            // The first bound keeps an empty control from passing, as it would have nothing to
            // lose. The second works on a share: with 300 outlines, 291 kept gives 0.97 and
            // passes, while 290 gives 0.967 and fails.
            const InsideChange change = insideChange(inside, contentOf(control));
            EXPECT_GT(change.outlines, 200) << "the control draws its content";
            // A caret, a selection or the current row's own mark may add to it; nothing drawn goes.
            EXPECT_GE(change.keptShare(), 0.97) << change.kept << " of " << change.outlines << " outlines kept";
            const RingSides ring = ringSides(control);
            EXPECT_GE(ring.least(), 0.9) << "top " << ring.top << ", bottom " << ring.bottom << ", left " << ring.left
                                         << ", right " << ring.right;
            // With a margin of 0 there is no room outside the control for the before and after
            // comparison, so such rows rest on `ringSides` alone.
            if (c.margin) {
                const EdgeChange edges = edgeChange(around, window->grab(ringArea(window, control)).toImage());
                EXPECT_GE(edges.least(), 0.8) << "top " << edges.top << ", bottom " << edges.bottom << ", left "
                                              << edges.left << ", right " << edges.right;
            }
        }
    }
}

// A panel that covers its whole window and takes the focus to hold keys while work runs (the
// loading veil) wears no ring, even right after Tab moved the focus.
TEST(KeyboardFocus, APanelCoveringItsWindowWearsNoRing)
{
    // Runs per screen, like the test above, because a ring hidden at the window's edge at one
    // ratio might leave a line of pixels at another.
    AppTheme::install(*qApp);
    for (QScreen *screen : QGuiApplication::screens()) {
        SCOPED_TRACE("ratio " + std::to_string(screen->devicePixelRatio()));
        QWidget window;
        window.setScreen(screen);
        window.resize(480, 320);
        auto *layout = new QVBoxLayout(&window);
        auto *button = new QPushButton(QStringLiteral("Next"), &window);
        layout->addWidget(button);
        window.show();
        QApplication::setActiveWindow(&window);
        button->setFocus(Qt::TabFocusReason);
        QTest::qWait(20);
        // Shows that the ring is in use in this window first; without it, the missing ring on the
        // veil would prove nothing.
        ASSERT_GE(ringSides(button).least(), 0.9);
        auto *veil = new QWidget(&window);
        veil->setFocusPolicy(Qt::StrongFocus);
        // Set by hand and kept out of the layout, so the veil lies over the button and covers the
        // window exactly instead of sharing its space.
        veil->setGeometry(window.rect());
        veil->show();
        veil->setFocus(Qt::OtherFocusReason);
        QTest::qWait(20);
        // Makes sure the ring is missing because of the veil's size, not because the veil failed
        // to get the focus.
        ASSERT_TRUE(veil->hasFocus());
        const RingSides ring = ringSides(veil);
        // The greatest of the four figures must be 0, so not even part of one side may be drawn;
        // checking the least would let three sides through.
        EXPECT_EQ(std::max({ring.top, ring.bottom, ring.left, ring.right}), 0.0)
            << "top " << ring.top << ", bottom " << ring.bottom << ", left " << ring.left << ", right " << ring.right;
    }
}


// A control scrolled partly or wholly out of a page's view, or cut by a few pixels, flush with the
// view's side or not: its ring never draws over what lies outside the view.
TEST(KeyboardFocus, TheRingOfAScrolledControlStaysInsideTheView)
{
    AppTheme::install(*qApp);
    for (QScreen *screen : QGuiApplication::screens()) {
        // Pixels scrolled past the top of the edit, which is 40 high. At -30 it lies whole, 30
        // below the view's top; at 0 its top meets the view's; at 38 a strip of 2 is left; at 41
        // it is out by 1. The small values leave less room between the edges than a ring may need.
        for (const int cut : {-30, 0, 1, 3, 4, 5, 20, 38, 41}) {
            for (const bool flushLeft : {false, true}) {
                SCOPED_TRACE("ratio " + std::to_string(screen->devicePixelRatio()) + " cut " + std::to_string(cut)
                             + (flushLeft ? " flush" : ""));
                QWidget window;
                window.setScreen(screen);
                window.resize(400, 300);
                auto *layout = new QVBoxLayout(&window);
                // Leaves window around the page on all sides, where a ring that spilled out of the
                // view would show up.
                layout->setContentsMargins(24, 24, 24, 24);
                auto *page = new QScrollArea(&window);
                page->setFrameShape(QFrame::NoFrame);
                auto *content = new QWidget;
                content->resize(300, 2000);
                auto *edit = new QLineEdit(QStringLiteral("Order S00012"), content);
                edit->setGeometry(flushLeft ? 0 : 20, 400, 200, 40);
                auto *other = new QPushButton(QStringLiteral("Other"), content);
                // Lies at 100 to 140 in the content. The lowest scroll value used is 370, so the
                // button stays above the view.
                other->setGeometry(flushLeft ? 0 : 20, 100, 200, 40);
                page->setWidget(content);
                layout->addWidget(page);
                window.show();
                QApplication::setActiveWindow(&window);
                ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
                page->verticalScrollBar()->setValue(400 + cut);
                QTest::qWait(20);
                // The focus starts on the button out of view, so the keyboard is already in use
                // and the two pictures differ only by the focus moving to the edit.
                other->setFocus(Qt::TabFocusReason);
                QTest::qWait(20);
                // Both pictures are brought to one format without alpha, so equal colours compare
                // as equal numbers.
                const QImage before = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
                edit->setFocus(Qt::TabFocusReason);
                QTest::qWait(30);
                const QImage after = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
                const qreal r = after.devicePixelRatio();
                // The view's place in window coordinates, then in the picture's device pixels: a
                // view starting at 24 starts at pixel 48 at ratio 2. Without the scaling, pixels
                // inside the view would count as outside.
                const QRect view(page->viewport()->mapTo(&window, QPoint(0, 0)), page->viewport()->size());
                const QRect viewPx(QPoint(qRound(view.left() * r), qRound(view.top() * r)),
                                   QSize(qRound(view.width() * r), qRound(view.height() * r)));
                // Counts every changed pixel outside the view, the margins and the scroll bars
                // included. One is enough to fail, so there is no tolerance for a ring that is
                // slightly too wide.
                int outside = 0;
                for (int y = 0; y < after.height(); ++y)
                    for (int x = 0; x < after.width(); ++x)
                        if (!viewPx.contains(x, y) && before.pixel(x, y) != after.pixel(x, y))
                            ++outside;
                EXPECT_EQ(outside, 0) << "pixels changed outside the view";
            }
        }
    }
}

// A bar shown along the window's bottom after the control was focused (a snack bar) covers
// the ring as it covers the control, also once the control moves under it as its page scrolls.
TEST(KeyboardFocus, APanelShownLaterAboveTheFocusedControlCoversItsRing)
{
    AppTheme::install(*qApp);
    QWidget window;
    window.resize(1280, 720);
    auto *page = new QScrollArea(&window);
    // The page fills the window, so the bar made later overlaps it as a sibling and does not push
    // it up.
    page->setGeometry(window.rect());
    page->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    content->resize(1260, 2000);
    auto *edit = new QLineEdit(QStringLiteral("Order S00012"), content);
    edit->setGeometry(20, 660, 200, 40);
    page->setWidget(content);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    edit->setFocus(Qt::TabFocusReason);
    QTest::qWait(30);
    // The ring has to be there before the bar appears; a ring never drawn would pass the rest of
    // the test.
    ASSERT_GE(ringSides(edit).least(), 0.9);
    // Scrolled, the control goes further under the bar each time.
    auto *bar = new QLabel(QStringLiteral("Saved"), &window);
    bar->setObjectName(QStringLiteral("bar"));
    // A label does not paint its background by default. Filled with one known colour, the bar
    // makes anything drawn over it countable.
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, QColor(0x32, 0x32, 0x32));
    bar->setPalette(palette);
    // Spans the full width from 620 down to the window's bottom at 720, so the rows scanned below
    // hold the bar and nothing else.
    bar->setGeometry(0, 620, 1280, 100);
    bar->show();
    bar->raise();
    // The edit's top lies at 660, 640 and 620 in the window for these values. It stays within the
    // bar's 620 to 720 each time, and at 40 the two top edges meet, so the ring's upper side lies
    // right at the bar's edge.
    for (const int scrolled : {0, 20, 40}) {
        SCOPED_TRACE("scrolled " + std::to_string(scrolled));
        page->verticalScrollBar()->setValue(scrolled);
        QTest::qWait(30);
        const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal r = shot.devicePixelRatio();
        // Counts whatever is not the bar's colour, its text included. That is why it is compared
        // with the bar grabbed alone and not with 0: if the text covers 500 pixels, both counts
        // must be 500, and a ring on top raises only this one.
        int ringPixels = 0;
        for (int y = qRound(bar->y() * r); y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                ringPixels += shot.pixel(x, y) != QColor(0x32, 0x32, 0x32).rgb();
        // The bar's own text aside, it shows only its colour.
        const QImage text = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int textPixels = 0;
        for (int y = 0; y < text.height(); ++y)
            for (int x = 0; x < text.width(); ++x)
                textPixels += text.pixel(x, y) != QColor(0x32, 0x32, 0x32).rgb();
        EXPECT_EQ(ringPixels, textPixels) << "the ring drew over the bar";
    }
    saveScreenShot(&window, QStringLiteral("focus_ring_under_bar"));
}

// The program hands the focus, while the keyboard is in use, to a control that shows only a
// moment later (one a rebuilt list adds): the ring comes with it. A hidden control takes the
// focus only as it shows; one in a hidden panel takes it at once, and the ring waits for it.
TEST(KeyboardFocus, AControlFocusedBeforeItShowsWearsTheRingOnceShown)
{
    AppTheme::install(*qApp);
    for (const bool panel : {false, true}) {
        SCOPED_TRACE(panel ? "its panel shows later" : "the control shows later");
        QWidget window;
        window.resize(1280, 720);
        auto *first = new QPushButton(QStringLiteral("Upload file"), &window);
        first->setGeometry(20, 20, 200, 40);
        auto *holder = new QWidget(&window);
        holder->setGeometry(20, 100, 400, 100);
        auto *later = new QPushButton(QStringLiteral("scan.pdf"), holder);
        later->setGeometry(20, 20, 200, 40);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        first->setFocus(Qt::TabFocusReason);
        QTest::qWait(30);
        // Puts the keyboard in use before the focus is handed over. The ring on `later` has to
        // follow from this, since its own focus comes with a reason that is not Tab.
        ASSERT_GE(ringSides(first).least(), 0.9);
        (panel ? holder : static_cast<QWidget *>(later))->hide();
        // Asked for while the control cannot be seen. The reason is the one a program gives, so
        // the ring must not depend on a Tab reason here.
        later->setFocus(Qt::OtherFocusReason);
        QTest::qWait(30);
        (panel ? holder : static_cast<QWidget *>(later))->show();
        // Focus and ring are awaited together, as both may come only after the show event has been
        // handled; the message names the class that got the focus instead.
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == later && ringSides(later).least() >= 0.9; }, 2000))
            << "focus on " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    }
}

// A window whose page scrolls: a button, a gap of `above` pixels, `stop`, and a button under it.
struct ScrollingPage {
    // Takes over `stop`: the layouts and the scroll area make it a child of the window, so it must
    // be created with `new` and have no other owner. The window is shown and active when this
    // returns, so a test can move the focus at once.
    explicit ScrollingPage(QWidget *stop, int above = 150)
    {
        window.resize(400, 300);
        auto *outer = new QVBoxLayout(&window);
        outer->setContentsMargins(0, 0, 0, 0);
        area = new QScrollArea(&window);
        // The content then follows its layout's size, so changing the fixed height of the gap or
        // the stop makes the page grow. The tests below rely on that.
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        outer->addWidget(area);
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        before = new QPushButton(QStringLiteral("Before"), content);
        layout->addWidget(before);
        gap = new QLabel(QStringLiteral("text"), content);
        gap->setFixedHeight(above);
        layout->addWidget(gap);
        layout->addWidget(stop);
        layout->addWidget(new QPushButton(QStringLiteral("After"), content));
        area->setWidget(content);
        window.show();
        // ASSERT cannot be used in a constructor, as it returns from the function, so a window
        // that does not show is recorded and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
    }
    int value() const { return area->verticalScrollBar()->value(); }
    // Where `w` lies in the view, from its top.
    int at(QWidget *w) const { return w->mapTo(area->viewport(), QPoint()).y(); }
    QWidget window;
    QScrollArea *area = nullptr;
    QPushButton *before = nullptr;
    // Kept for tests that change its height, to push the stop down while it has the focus.
    QLabel *gap = nullptr;
};

// A list of `rows` rows of 60 pixels that shows them all (the page scrolls, not the list).
QListWidget *tallList(int rows)
{
    // Returned without a parent; the caller hands it to a layout, which gives it its owner.
    auto *list = new QListWidget;
    for (int i = 0; i < rows; ++i)
        list->addItem(QStringLiteral("Address %1").arg(i));
    list->setCurrentRow(0);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // 10 rows make 600 pixels in a window 300 high, and 5 rows make 300 in an inner view of 200,
    // so the list is taller than the view in both uses.
    list->setFixedHeight(rows * 60);
    return list;
}

// A stop taller than the view shows its top, where its current row is, and stays there while
// it is laid out again and each time Tab comes back to it; also in a view inside a page that
// scrolls, which settles.
TEST(KeyboardFocus, AStopTallerThanTheViewShowsItsTopAndStaysPut)
{
    QListWidget *list = tallList(10);
    ScrollingPage page(list);
    KeyboardFocus::focusStop(list, true);
    // The scroll position the rest of this part is measured against.
    const int first = page.value();
    // Its top at the top of the view, where its current row is, not barely in at the bottom.
    EXPECT_TRUE(page.at(list) >= 0 && page.at(list) <= 16) << "page at " << first << ", the list at " << page.at(list);
    // One pixel more is enough to have the page laid out again. A stop that was brought into view
    // anew, from its other end for instance, would move the page by far more than the 1 pixel
    // allowed.
    list->setFixedHeight(list->height() + 1);
    QTest::qWait(100);
    EXPECT_LE(std::abs(page.value() - first), 1) << "page jumped from " << first << " to " << page.value();
    // Leaves for the button at the top and comes back, twice. The position must match exactly: a
    // drift of a few pixels per visit would show by the second round.
    for (int round = 0; round < 2; ++round) {
        KeyboardFocus::focusStop(page.before, false);
        KeyboardFocus::focusStop(list, true);
        EXPECT_EQ(page.value(), first) << "round " << round;
    }

    auto *inner = new QScrollArea;
    inner->setWidgetResizable(true);
    inner->setFixedHeight(200);
    auto *innerContent = new QWidget;
    auto *innerLayout = new QVBoxLayout(innerContent);
    // With this label above and another below the list, the inner view has something to scroll to
    // in both directions.
    innerLayout->addWidget(new QLabel(QStringLiteral("above")));
    QListWidget *nested = tallList(5);
    innerLayout->addWidget(nested);
    innerLayout->addWidget(new QLabel(QStringLiteral("below")));
    inner->setWidget(innerContent);
    // The inner view is 200 high under a gap of 50 in a 300 pixel window, so both the page and the
    // view inside it can scroll, and both may move to show the same list.
    ScrollingPage outer(inner, 50);
    // Records each move of the inner scroll bar, so scrolling back and forth is noticed even if it
    // ends where it began.
    QSignalSpy moves(inner->verticalScrollBar(), &QScrollBar::valueChanged);
    KeyboardFocus::focusStop(nested, true);
    nested->setFixedHeight(nested->height() + 1);
    QTest::qWait(100);
    // Some moves are expected while the new height is laid out, so they are counted after 100 ms.
    // Any further one in the next 500 ms means that the two views keep answering each other.
    const qsizetype settled = moves.size();
    QTest::qWait(500);
    EXPECT_EQ(moves.size(), settled) << "the inner view still scrolls";
}

// A field reached by Tab is kept in view as its page grows above it, also after its own
// dropdown took the focus for a while.
TEST(KeyboardFocus, AStopIsKeptInViewAfterItsOwnPopupClosed)
{
    for (const bool popup : {false, true}) {
        SCOPED_TRACE(popup ? "its dropdown opened and closed" : "focused by Tab only");
        // Made without a parent because the page built next takes it over; it has to be new for
        // each round, since it goes with that page.
        auto *combo = new QComboBox;
        combo->addItems({QStringLiteral("Torn"), QStringLiteral("Stained")});
        ScrollingPage page(combo, 100);
        KeyboardFocus::focusStop(combo, true);
        ASSERT_TRUE(combo->hasFocus());
        if (popup) {
            // The open list takes the focus from the field, and closing it gives the focus back.
            // Both are waited for, so the gap grows only after the field has been left and entered
            // again.
            combo->showPopup();
            ASSERT_TRUE(waitUntil([&] { return combo->view()->isVisible(); }));
            combo->hidePopup();
            ASSERT_TRUE(waitUntil([&] { return combo->hasFocus(); }));
        }
        QTest::qWait(50);
        // Pushes the field 300 pixels further down, from below a gap of 100 to below one of 400.
        // The window is only 300 high, so without scrolling the field would lie out of view.
        page.gap->setFixedHeight(400); // a list arrives above it
        QTest::qWait(100);
        const int y = page.at(combo);
        // The whole field has to be in view, not just a part: a negative `y` means its top is cut
        // off, and the second half keeps its bottom above the view's lower edge.
        EXPECT_TRUE(y >= 0 && y + combo->height() <= page.area->viewport()->height()) << "the field lies at " << y;
    }
}

} // namespace
