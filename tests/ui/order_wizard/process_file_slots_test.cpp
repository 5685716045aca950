/*
 * Drives the order wizard's upload widgets offscreen of any real manager: a test writes plain
 * observables, builds a view on them, acts as a user would and then reads labels, buttons, focus
 * and callback records back. The fixture owns the observables and slotsView() wires them into a
 * slots view, while later tests build the surrounding execution view by hand from the same
 * observables. Widgets are found by object name, so those names are part of what is tested. Most
 * tests loop over a table of cases that share one fixture, so a case first puts back the
 * observables that an earlier case may have changed. Callbacks are coroutines, which is why tests
 * spin the event loop before they check a result.
 */
#include "../accessible_nodes.h"
#include "wait_task.h"
#include "wait_until.h"
#include "busy_processors.h"

#include "logic/files/windows_selected_file_opener.h"
#include "platform/channels.h"
#include "platform/codec/in_process_messenger.h"
#include "platform/codec/method_channel.h"
#include "ui/pages/order_wizard/capture/process_file_slots.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/progress_spinner.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

namespace {

using Status = OrderProcessFileUploadSlotStatus;
using Slots = OrderProcessFileUploadSlots;

// Builds a slot from the few values a test cares about. The extensions are the same for each slot,
// and their order shows in the tests: the label reads "stl, pdf" and the picker receives stl
// before pdf. Passing {} for state or review does not pick the default argument; it gives the
// enumerator whose value is zero.
ExecutionSlot slotOf(qint64 id, qint64 sequence, bool required, ExecutionSlotState state = ExecutionSlotState::pending,
                     ExecutionSlotReviewState review = ExecutionSlotReviewState::pending,
                     std::optional<QString> retakeInfo = std::nullopt, std::optional<QString> title = std::nullopt)
{
    ExecutionSlot slot;
    slot.id = id;
    slot.sequence = sequence;
    slot.required = required;
    slot.allowedExtensions = {QStringLiteral("stl"), QStringLiteral("pdf")};
    slot.state = state;
    slot.reviewState = review;
    slot.retakeAdditionalInfo = std::move(retakeInfo);
    slot.title = std::move(title);
    return slot;
}

// Builds a step around its slots. Without further arguments the step has the process type
// "direct_upload" and no link to a definition step; the execution view tests pass both, since
// cards and filtering depend on them.
ExecutionStep stepOf(qint64 id, qint64 sequence, QString title, QList<ExecutionSlot> slotList,
                     std::optional<QString> forProcessType = QStringLiteral("direct_upload"),
                     std::optional<qint64> definitionStepId = std::nullopt)
{
    ExecutionStep step;
    step.id = id;
    step.sequence = sequence;
    step.title = std::move(title);
    step.executionSlots = std::move(slotList);
    step.forProcessType = std::move(forProcessType);
    step.definitionStepId = definitionStepId;
    return step;
}

// The upload manager's four observables, owned by the test.
struct Uploads {
    // The views get pointers to these members, so this object must stay where it is and outlive
    // each view built on it. As a fixture member it does, because the views are locals of the test
    // body.
    OrderProcessFileUploadManager::SnapshotValue snapshot;
    qorb::Observable<OrderProcessFileUploadManager::SlotStatuses> statuses;
    qorb::Observable<std::optional<OrderProcessFileUploadLoadFailure>> failure;
    qorb::Observable<QMap<qint64, LocalUploadSelection>> selections;

    // The order of the addresses must follow the order of the members of the aggregate being
    // filled.
    OrderProcessFileUploadObservables observables() { return {&snapshot, &statuses, &failure, &selections}; }
    // Lists a file for the slot the way the manager would. The map is copied, changed and set
    // again as a whole, so the change goes through the observable; a second call for the same slot
    // replaces its file. The name scan.pdf gives the path /picked/scan.pdf, which the host test
    // expects to see again.
    void select(qint64 slotId, const QString &name)
    {
        auto all = selections.value();
        all.insert(slotId, {name, QStringLiteral("/picked/") + name});
        selections.set(all);
    }
};

// Collects the text of each label below root, at any depth and in object tree order. Hidden labels
// count too, since the search goes by parentage and not by visibility; root itself is not
// included.
QStringList labelTexts(const QWidget *root)
{
    QStringList out;
    for (const QLabel *label : root->findChildren<QLabel *>())
        out << label->text();
    return out;
}

// Returns the first push button of that object name at any depth below root, or null. Tests use
// the null to tell that a control is absent, so a result must be checked before it is used.
QPushButton *button(const QWidget *root, const QString &key)
{
    return root->findChild<QPushButton *>(key);
}

// GoogleTest makes a new fixture for each test, so the observables start out empty there. The
// cases inside one test share them, however, and have to reset what they changed.
class ProcessFileSlotsTest : public ::testing::Test {
protected:
    void SetUp() override { AppTheme::install(*qApp); }

    // Builds and shows a slots view on the fixture's observables. Whatever the caller put in
    // fields.uploads is overwritten, while callbacks the caller has set are kept. Values set on
    // the observables before this call are seen by the view as it is built; values set later reach
    // it as updates, and several tests depend on that difference.
    std::unique_ptr<Slots> slotsView(Slots::Fields fields)
    {
        fields.uploads = uploads.observables();
        if (!fields.onSelectFile)
            fields.onSelectFile = [](ExecutionSlot, QStringList) -> QCoro::Task<bool> { co_return false; };
        if (!fields.onSubmit)
            fields.onSubmit = [](ExecutionSlot) -> QCoro::Task<void> { co_return; };
        auto view = std::make_unique<Slots>(std::move(fields));
        // A fixed size gives the layout enough room and keeps the positions that some tests map
        // and compare from depending on the platform's default window size.
        view->resize(900, 700);
        view->show();
        return view;
    }

    Uploads uploads;
};

// Checks the first build of a slot against a table of execution state, slot state, upload status
// and chosen file. The observables are set before the view exists, so this covers building only;
// changes to a live view are covered by the tests further down.
TEST_F(ProcessFileSlotsTest, SlotShowsTheTextsAndButtonsOfItsState)
{
    // The complete set of state messages. Each case lists those it expects and the others must be
    // absent, so a message that stays by mistake fails too. Matches are collected in this order,
    // so a case has to list its texts in the same order, such as "Optional" before "Unavailable".
    const QStringList fixedTexts{
        QStringLiteral("Optional"),
        QStringLiteral("Unavailable"),
        QStringLiteral("Retake requested"),
        QStringLiteral("Preparing upload..."),
        QStringLiteral("Uploading..."),
        QStringLiteral("Confirming upload..."),
        QStringLiteral("The selected file is no longer available. Please select it again."),
        QStringLiteral("Upload failed. Please retry."),
    };
    using S = ExecutionSlotState;
    using R = ExecutionSlotReviewState;
    // Both slots have the id 7, as do the other slots in the table, so one set of object names and
    // one status key serve each case.
    const auto required = slotOf(7, 1, true);
    const auto optional = slotOf(7, 1, false);
    struct Case {
        const char *name;
        ExecutionState execution;
        ExecutionSlot slot;
        // Empty means that the status map has no entry for the slot at all, which is a different
        // input from an entry of idle.
        std::optional<Status> status;
        // Whether the manager lists a file for the slot. Some cases set it where no upload is
        // possible, such as an accepted slot, to show that the file stays listed while the buttons
        // go.
        bool selected;
        QStringList texts; // of the fixed texts, exactly these show
        const char *select; // "" when absent
        bool selectEnabled;
        const char *upload;
        bool uploadEnabled;
        // Whether the label marking the slot as uploaded is present. A pending or accepted upload
        // has it, a rejected one does not.
        bool check;
    } cases[] = {
        {"required, nothing chosen", ExecutionState::active, required, {}, false, {}, "Select file", true, "", false, false},
        {"optional, a file chosen", ExecutionState::active, optional, Status::idle, true, {"Optional"}, "Replace file",
         true, "Upload file", true, false},
        {"preparing", ExecutionState::active, required, Status::preparing, true, {"Preparing upload..."},
         "Replace file", false, "Upload file", false, false},
        {"uploading", ExecutionState::active, required, Status::uploading, true, {"Uploading..."}, "Replace file", false,
         "Upload file", false, false},
        {"reconciling", ExecutionState::active, required, Status::reconciling, true, {"Confirming upload..."},
         "Replace file", false, "Upload file", false, false},
        {"failed with a file", ExecutionState::active, required, Status::failed, true,
         {"Upload failed. Please retry."}, "Replace file", true, "Retry upload", true, false},
        {"failed, resumed without a file", ExecutionState::active, required, Status::failed, false,
         {"Upload failed. Please retry."}, "Select file", true, "", false, false},
        {"uploading, resumed without a file", ExecutionState::active, required, Status::uploading, false,
         {"Uploading..."}, "Select file", false, "", false, false},
        {"needs reselect", ExecutionState::active, required, Status::needsReselect, true,
         {"The selected file is no longer available. Please select it again."}, "Select file", true, "", false, false},
        {"uploaded, review pending", ExecutionState::active, slotOf(7, 1, true, S::uploaded, R::pending), {}, false, {},
         "", false, "", false, true},
        {"uploaded, accepted, file listed", ExecutionState::active, slotOf(7, 1, true, S::uploaded, R::accepted),
         Status::accepted, true, {}, "", false, "", false, true},
        {"uploaded, rejected", ExecutionState::active,
         slotOf(7, 1, true, S::uploaded, R::rejected, QStringLiteral("Sign the sheet")), {}, false,
         {"Retake requested"}, "Select file", true, "", false, false},
        {"done, optional pending", ExecutionState::done, optional, {}, true, {"Optional"}, "Replace file", true,
         "Upload file", true, false},
        {"done, required pending", ExecutionState::done, required, {}, true, {"Unavailable"}, "", false, "", false,
         false},
        {"done, optional rejected", ExecutionState::done, slotOf(7, 1, false, S::uploaded, R::rejected), {}, false,
         {"Optional", "Unavailable"}, "", false, "", false, false},
        {"cancelled, optional pending", ExecutionState::cancelled, optional, {}, false, {"Optional", "Unavailable"},
         "", false, "", false, false},
        {"cancelled, accepted", ExecutionState::cancelled, slotOf(7, 1, true, S::uploaded, R::accepted), {}, false, {},
         "", false, "", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the file of the case before, since the same fixture serves the whole loop.
        uploads.selections.set({});
        uploads.statuses.set(c.status ? OrderProcessFileUploadManager::SlotStatuses{{7, *c.status}}
                                      : OrderProcessFileUploadManager::SlotStatuses{});
        if (c.selected)
            uploads.select(7, QStringLiteral("scan.pdf"));
        uploads.snapshot.set(ExecutionSnapshot{c.execution, {stepOf(1, 1, QStringLiteral("Scans"), {c.slot})}});
        auto view = slotsView({});
        // The checks look only inside the slot's own container, so the step title and other parts
        // of the view can't satisfy them.
        QWidget *box = view->findChild<QWidget *>(Slots::slotContainerKey(7));
        ASSERT_TRUE(box);
        const QStringList texts = labelTexts(box);
        QStringList shown;
        for (const QString &t : fixedTexts) {
            if (texts.contains(t))
                shown << t;
        }
        EXPECT_EQ(shown, c.texts);
        // The slots here have no title, so the fallback "File upload" appears. A required slot
        // gets the mark added to it, giving "File upload (*)", and an optional one does not.
        EXPECT_TRUE(texts.contains(QStringLiteral("File upload") + (c.slot.required ? QStringLiteral(" (*)") : QString())));
        EXPECT_TRUE(texts.contains(QStringLiteral("Allowed formats: stl, pdf")));
        // Two cases are rejected, but only the active one asks for a retake and carries a reason.
        // The finished execution shows "Unavailable" instead, so the reason is not looked for
        // there.
        if (c.slot.reviewState == R::rejected && texts.contains(QStringLiteral("Retake requested"))) {
            EXPECT_TRUE(texts.contains(QStringLiteral("Sign the sheet")));
        }

        QPushButton *select = button(box, Slots::selectFileActionKey(7));
        // An absent button gives a null string and the table holds "", and Qt compares a null and
        // an empty string as equal. One line therefore checks both presence and text.
        EXPECT_EQ(select ? select->text() : QString(), QString::fromUtf8(c.select));
        if (select) {
            EXPECT_EQ(select->isEnabled(), c.selectEnabled);
        }
        QPushButton *upload = button(box, Slots::uploadFileActionKey(7));
        EXPECT_EQ(upload ? upload->text() : QString(), QString::fromUtf8(c.upload));
        if (upload) {
            EXPECT_EQ(upload->isEnabled(), c.uploadEnabled);
        }
        EXPECT_EQ(bool(box->findChild<QLabel *>(Slots::uploadedSlotStateKey(7))), c.check);
        // Comparing an empty optional with a status gives false, so a slot without an entry counts
        // as not busy. The progress bar must be there in exactly these three states.
        const bool busy = c.status == Status::preparing || c.status == Status::uploading || c.status == Status::reconciling;
        EXPECT_EQ(bool(box->findChild<QProgressBar *>()), busy);
        // A chosen file is always listed, as a link.
        auto *link = box->findChild<QPushButton *>(QStringLiteral("order-process-slot-7-selected-file"));
        EXPECT_EQ(link ? link->text() : QString(), c.selected ? QStringLiteral("scan.pdf") : QString());
    }
}

// What a status read brings while the user presses "Upload file" of slot 7: the same
// execution, another slot changed, or this slot's own words changed.
struct ReadCase {
    const char *name;
    // Turns the snapshot the view was built from into the one that the read delivers. It works on
    // a copy, so the starting snapshot can be made again for the next step.
    std::function<ExecutionSnapshot(ExecutionSnapshot)> read;
};

// The order and the names both matter to users of this table: the focus test takes entries 1 and 2
// by index, and the press test compares the names to know which change to expect.
const ReadCase kReads[] = {
    {"an unchanged read", [](ExecutionSnapshot s) { return s; }},
    {"another slot uploaded",
     [](ExecutionSnapshot s) {
         // Index 1 is slot 8. Moving its reviewState from rejected to pending is what turns it
         // into an uploaded slot with its mark; its state was already uploaded.
         s.steps[0].executionSlots[1].state = ExecutionSlotState::uploaded;
         s.steps[0].executionSlots[1].reviewState = ExecutionSlotReviewState::pending;
         return s;
     }},
    {"this slot's words changed",
     [](ExecutionSnapshot s) {
         // Index 0 is slot 7, the one being pressed. Its reason goes from "Too dark" to the new
         // words, so its own labels must change while its button is held.
         s.steps[0].executionSlots[0].retakeAdditionalInfo = QStringLiteral("Scan both sides");
         return s;
     }},
};

ExecutionSnapshot twoRejectedSlots()
{
    using S = ExecutionSlotState;
    using R = ExecutionSlotReviewState;
    // Both slots can take a new file, so slot 7 offers an upload once a file is listed for it and
    // slot 8 offers "Select file". Each call builds an equal but separate value, which is how
    // tests deliver a read that changes nothing.
    return ExecutionSnapshot{ExecutionState::active,
                             {stepOf(1, 1, QStringLiteral("Scans"),
                                     {slotOf(7, 1, true, S::uploaded, R::rejected, QStringLiteral("Too dark")),
                                      slotOf(8, 2, true, S::uploaded, R::rejected)})}};
}

// The slot's controls, to tell the same objects from new ones of the same names.
struct Controls {
    // QPointer turns null when its widget is destroyed. With raw pointers, a new button that
    // happened to get the old one's address would pass for the same object.
    QPointer<QPushButton> upload, select, link, other;
    explicit Controls(QWidget *view)
        : upload(button(view, Slots::uploadFileActionKey(7))), select(button(view, Slots::selectFileActionKey(7))),
          link(button(view, QStringLiteral("order-process-slot-7-selected-file"))),
          other(button(view, Slots::selectFileActionKey(8)))
    {
    }
    // The upload button must still exist, so a view that lost it on both sides does not count as
    // unchanged. A control that was destroyed and made again fails, because the old pointer is
    // null and the new one is not.
    bool sameAs(const Controls &now) const
    {
        return upload && upload == now.upload && select == now.select && link == now.link && other == now.other;
    }
};

// A status read that lands while "Upload file" is held down, by a screen reader's press
// (Qt holds the button down about 100 ms, then clicks) or a mouse button held 100 ms, loses
// neither the press nor the button: the upload goes once, and the slot's controls are the
// objects they were (a screen reader keeps its place), whatever the read brought.
TEST_F(ProcessFileSlotsTest, APressAcrossAStatusReadUploadsOnceAndKeepsTheControls)
{
    BusyProcessors busy;
    // A mouse press dragged off the button before its release is cancelled: no upload.
    // A mouse held a second sees a second read before its release.
    enum class Press { accessibility, mouse, mouseLong, cancelled };
    // Four ways of pressing times three reads give twelve runs, each with a new view and a fresh
    // starting state.
    for (Press press : {Press::accessibility, Press::mouse, Press::mouseLong, Press::cancelled}) {
        for (const ReadCase &read : kReads) {
            SCOPED_TRACE(std::string(press == Press::accessibility ? "accessibility press, "
                                     : press == Press::mouse       ? "mouse held, "
                                     : press == Press::mouseLong   ? "mouse held a second, "
                                                                   : "mouse dragged off, ")
                         + read.name);
            uploads.failure.set(std::nullopt);
            uploads.statuses.set({});
            uploads.selections.set({});
            uploads.snapshot.set(twoRejectedSlots());
            // The file has to be listed after the selections were cleared and before the view is
            // built, as slot 7 has no upload button without it.
            uploads.select(7, QStringLiteral("scan.pdf"));
            // Declared before the view so that it outlives it: the callback below holds a
            // reference to this list. Recording ids rather than a flag lets the test see a second
            // upload.
            QList<qint64> submitted;
            Slots::Fields fields;
            fields.onSubmit = [&submitted](ExecutionSlot slot) -> QCoro::Task<void> {
                submitted.append(slot.id);
                co_return;
            };
            auto view = slotsView(std::move(fields));
            // The press goes through the real window, so the window must be active and exposed
            // before an event is sent to it.
            QApplication::setActiveWindow(view.get());
            ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
            const Controls before(view.get());
            ASSERT_TRUE(before.upload && before.select && before.link && before.other);
            // The centre of the button in window coordinates, since the mouse events go to the
            // window and Qt finds the widget under them. It is taken before the read, so press and
            // release happen at one place even if the layout changes between them.
            const QPoint at = before.upload->mapTo(view.get(), before.upload->rect().center());

            if (press == Press::accessibility) {
                QAccessibleInterface *node = QAccessible::queryAccessibleInterface(before.upload);
                ASSERT_TRUE(node && node->actionInterface());
                // Asks for the press through the accessibility interface, as a screen reader does.
                // The call returns while the button is still down, which leaves time for the read
                // to land before the click.
                node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            } else {
                QTest::mousePress(view->windowHandle(), Qt::LeftButton, {}, at);
            }
            // The case means something only if the button is down when the read arrives, so the
            // run stops here if the press did not take.
            ASSERT_TRUE(before.upload->isDown());
            uploads.snapshot.set(read.read(twoRejectedSlots()));
            // Widgets let go of are deleted as the event loop deletes them, before the press ends.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // The pointer would be null here if the read had replaced the button, and the release
            // would then reach a different object or none.
            ASSERT_TRUE(before.upload) << "the held button is still there";
            if (press == Press::mouse) {
                QTest::qWait(100);
                QTest::mouseRelease(view->windowHandle(), Qt::LeftButton, {}, at);
            } else if (press == Press::mouseLong) {
                QTest::qWait(500);
                // Goes back to the starting snapshot and then to the changed one, so for the two
                // reads that change something the view sees two more changes while the button is
                // held. About half a second passes before and after them.
                uploads.snapshot.set(twoRejectedSlots());
                uploads.snapshot.set(read.read(twoRejectedSlots()));
                QTest::qWait(500);
                ASSERT_TRUE(before.upload && before.upload->isDown()) << "still held after a second";
                QTest::mouseRelease(view->windowHandle(), Qt::LeftButton, {}, at);
            } else if (press == Press::cancelled) {
                // A point near the window's top left corner, away from the button. The move has to
                // come before the release: the button then learns that the pointer has left it,
                // comes up and does not click.
                const QPoint off(2, 2);
                QTest::mouseMove(view->windowHandle(), off);
                QTest::qWait(100);
                QTest::mouseRelease(view->windowHandle(), Qt::LeftButton, {}, off);
            }
            if (press != Press::cancelled) {
                EXPECT_TRUE(waitUntil([&] { return !submitted.isEmpty(); }, 1000));
            }
            // Longer than the 100 ms hold of an accessibility press, so a second upload, or one
            // after a cancelled press, has time to show up before the list is compared.
            QTest::qWait(150);
            // The whole list is compared, so {7, 7} fails as well as an empty one.
            EXPECT_EQ(submitted, press == Press::cancelled ? QList<qint64>{} : QList<qint64>{7});

            // Once the press has ended the read shows, in the same controls.
            const Controls after(view.get());
            EXPECT_TRUE(before.sameAs(after));
            const QStringList texts = labelTexts(view.get());
            // The new reason must be on screen exactly when the read brought it. This catches a
            // view that protects the held button by dropping the read.
            EXPECT_EQ(texts.contains(QStringLiteral("Scan both sides")), std::string(read.name) == "this slot's words changed");
            EXPECT_EQ(bool(view->findChild<QLabel *>(Slots::uploadedSlotStateKey(8))),
                      std::string(read.name) == "another slot uploaded");
        }
    }
}

// A read or a status change that changes a slot keeps the control that has the focus, and
// with it the keyboard user's and the screen reader's place; one that changes nothing
// changes no widget at all.
TEST_F(ProcessFileSlotsTest, AChangedSlotKeepsItsFocusedControlAndAnUnchangedOneEveryWidget)
{
    // Each entry changes a live view once. The first sets an equal snapshot again, the next two
    // reuse the reads from above, and the last two change only the status map, one for the focused
    // slot and one for its neighbour.
    const struct {
        const char *name;
        std::function<void(Uploads &)> change;
        const char *uploadText;
    } cases[] = {
        {"nothing changed", [](Uploads &u) { u.snapshot.set(twoRejectedSlots()); }, "Upload file"},
        {"another slot uploaded",
         [](Uploads &u) { u.snapshot.set(kReads[1].read(twoRejectedSlots())); }, "Upload file"},
        {"this slot's words changed",
         [](Uploads &u) { u.snapshot.set(kReads[2].read(twoRejectedSlots())); }, "Upload file"},
        {"this slot's upload failed",
         [](Uploads &u) { u.statuses.set({{7, Status::failed}}); }, "Retry upload"},
        {"another slot's status changed",
         [](Uploads &u) { u.statuses.set({{8, Status::needsReselect}}); }, "Upload file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        uploads.failure.set(std::nullopt);
        uploads.statuses.set({});
        uploads.selections.set({});
        uploads.snapshot.set(twoRejectedSlots());
        uploads.select(7, QStringLiteral("scan.pdf"));
        auto view = slotsView({});
        QApplication::setActiveWindow(view.get());
        const Controls before(view.get());
        ASSERT_TRUE(before.upload);
        // Slot 7's upload button takes the focus as if reached by Tab, and the short wait lets the
        // pending focus and layout events run before the widgets are recorded.
        before.upload->setFocus(Qt::TabFocusReason);
        QTest::qWait(20);
        // Taken after the wait, so that widgets made while the view settles belong to the starting
        // set and are not mistaken for new ones.
        QList<QPointer<QWidget>> all;
        for (QWidget *w : view->findChildren<QWidget *>())
            all.append(w);

        c.change(uploads);
        QTest::qWait(20);
        // Compares against a fresh search by name, so the old objects must be the ones that the
        // names now lead to.
        EXPECT_TRUE(before.sameAs(Controls(view.get())));
        EXPECT_EQ(QApplication::focusWidget(), before.upload.data());
        EXPECT_EQ(before.upload->text(), QString::fromUtf8(c.uploadText));
        // The spoken name follows the visible text, so after the failure it is "Retry upload File
        // upload, Scans". The step is part of it because slots 7 and 8 both fall back to the title
        // "File upload".
        EXPECT_EQ(before.upload->accessibleName(), QString::fromUtf8(c.uploadText) + QStringLiteral(" File upload, Scans"));
        if (std::string(c.name) == "nothing changed") {
            // The first check finds widgets that were destroyed, the loop after it finds widgets
            // that were added. Passing both means that the set is the same, object for object.
            EXPECT_TRUE(std::all_of(all.begin(), all.end(), [](const QPointer<QWidget> &w) { return bool(w); }));
            for (QWidget *w : view->findChildren<QWidget *>())
                EXPECT_TRUE(all.contains(w)) << w->metaObject()->className() << " " << w->objectName().toStdString();
        }
    }
}

// A read that takes away the focused "Upload file" (another workstation sent the slot's file)
// leaves the focus in the view, on what is left of the slot, not at the window's start.
TEST_F(ProcessFileSlotsTest, AReadThatRemovesTheFocusedControlKeepsTheFocusInTheView)
{
    uploads.failure.set(std::nullopt);
    uploads.statuses.set({});
    uploads.selections.set({});
    uploads.snapshot.set(twoRejectedSlots());
    uploads.select(7, QStringLiteral("scan.pdf"));
    auto view = slotsView({});
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QPointer<QPushButton> upload = button(view.get(), Slots::uploadFileActionKey(7));
    ASSERT_TRUE(upload);
    upload->setFocus(Qt::TabFocusReason);
    QTest::qWait(20);

    // Slot 7 is already uploaded in the starting snapshot, so moving reviewState from rejected to
    // pending is enough to make it a finished slot that offers no upload.
    ExecutionSnapshot done = twoRejectedSlots();
    done.steps[0].executionSlots[0].reviewState = ExecutionSlotReviewState::pending;
    uploads.snapshot.set(done);
    QTest::qWait(50);
    EXPECT_TRUE(view->findChild<QLabel *>(Slots::uploadedSlotStateKey(7)));
    // The button may be destroyed or merely hidden; either counts as gone. Only one that still
    // shows in the view fails.
    EXPECT_FALSE(upload && upload->isVisibleTo(view.get()));
    QWidget *focused = QApplication::focusWidget();
    // No focus at all is a failure too, since the next key press would then have no place in the
    // view to start from.
    ASSERT_TRUE(focused);
    EXPECT_TRUE(focused == view.get() || view->isAncestorOf(focused)) << focused->objectName().toStdString();
}

// Covers a file picked through the view's own callback while the manager lists nothing. The upload
// offer then rests on what the view remembers, and it must appear only when the picker answered
// true.
TEST_F(ProcessFileSlotsTest, APickThroughTheViewOffersTheUploadUntilTheViewGoes)
{
    struct Case {
        const char *name;
        int answer; // 1 true, 0 false, -1 throws
        bool offered;
    } cases[] = {{"picked", 1, true}, {"cancelled", 0, false}, {"dialog failed", -1, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        uploads.selections.set({});
        uploads.statuses.set({});
        uploads.snapshot.set(ExecutionSnapshot{ExecutionState::active,
                                               {stepOf(1, 1, QStringLiteral("Scans"), {slotOf(7, 1, true)})}});
        // Static so that the capture-free callback below can reach them. They keep their values
        // from one case to the next, hence the reset right after.
        static QStringList asked;
        static int answer;
        asked.clear();
        answer = c.answer;
        Slots::Fields fields;
        fields.onSelectFile = [](ExecutionSlot slot, QStringList extensions) -> QCoro::Task<bool> {
            // Recorded before the throw, so the wait below ends in the failing case as well. For
            // slot 7 the list becomes "7", "stl", "pdf".
            asked = extensions;
            asked.prepend(QString::number(slot.id));
            // An exception thrown in a coroutine is kept in its task and comes out where the task
            // is awaited, not at the call. The view must take it like a cancelled pick and go on
            // offering "Select file".
            if (answer < 0)
                throw std::runtime_error("no dialog");
            co_return answer == 1;
        };
        auto view = slotsView(std::move(fields));
        QTest::mouseClick(button(view.get(), Slots::selectFileActionKey(7)), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !asked.isEmpty(); }));
        // The wait above ends as soon as the picker has been asked. This pause gives the view time
        // to take in the answer.
        QTest::qWait(20);
        EXPECT_EQ(asked, (QStringList{"7", "stl", "pdf"}));
        EXPECT_EQ(view->selectedSlotIds().contains(7), c.offered);
        QPushButton *upload = button(view.get(), Slots::uploadFileActionKey(7));
        EXPECT_EQ(bool(upload), c.offered);
        EXPECT_EQ(button(view.get(), Slots::selectFileActionKey(7))->text(),
                  c.offered ? QStringLiteral("Replace file") : QStringLiteral("Select file"));
        // The manager listing and then dropping the file leaves the pick in place.
        uploads.select(7, QStringLiteral("a.pdf"));
        // The manager's list is empty again here, so whatever upload button remains comes from the
        // view's pick. After a cancelled or failed dialog there must be none.
        uploads.selections.set({});
        EXPECT_EQ(bool(button(view.get(), Slots::uploadFileActionKey(7))), c.offered);
    }
}

// The snapshot is deliberately out of order: step 2 has the sequence 1 and step 1 the sequence 2,
// and slot 12 is given before slot 11. Sorting by sequence yields Sheets with 21, then Scans with
// 11 and 12. The step without slots would come first with sequence 0, but its title must not show.
TEST_F(ProcessFileSlotsTest, StepsAndSlotsAreFilteredAndOrdered)
{
    uploads.snapshot.set(ExecutionSnapshot{
        ExecutionState::active,
        {stepOf(1, 2, QStringLiteral("Scans"), {slotOf(12, 2, true), slotOf(11, 1, false)}),
         stepOf(2, 1, QStringLiteral("Sheets"), {slotOf(21, 1, true)}), stepOf(3, 0, QStringLiteral("Empty"), {})}});
    struct Case {
        const char *name;
        // An empty optional means no filter. When both filters are set a slot must pass both: with
        // steps {1, 2} and slots {21}, Scans has no slots left and its title goes with them.
        std::optional<QSet<qint64>> stepIds;
        std::optional<QSet<qint64>> slotIds;
        QList<qint64> slotsShown;
        QStringList titlesShown;
    } cases[] = {
        {"everything", {}, {}, {21, 11, 12}, {"Sheets", "Scans"}},
        {"one step", QSet<qint64>{1}, {}, {11, 12}, {"Scans"}},
        {"some slots", {}, QSet<qint64>{12, 21}, {21, 12}, {"Sheets", "Scans"}},
        {"a step whose slots are filtered out", QSet<qint64>{1, 2}, QSet<qint64>{21}, {21}, {"Sheets"}},
        {"nothing left", QSet<qint64>{3}, {}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Slots::Fields fields;
        fields.stepIds = c.stepIds;
        fields.slotIds = c.slotIds;
        fields.embedded = true;
        auto view = slotsView(std::move(fields));
        QList<qint64> shown;
        QList<int> tops;
        for (QWidget *w : view->findChildren<QWidget *>()) {
            const QString name = w->objectName();
            // Both ends of the name are checked because other controls of a slot, such as its file
            // link, start the same way.
            if (name.startsWith(QLatin1String("order-process-slot-")) && name.endsWith(QLatin1String("-container"))) {
                // Counting from zero, part 3 between the dashes is the id:
                // order-process-slot-21-container gives 21.
                shown << name.section(QLatin1Char('-'), 3, 3).toLongLong();
                tops << w->mapTo(view.get(), QPoint()).y();
            }
        }
        // The search returns widgets in tree order, which need not be screen order. Sorted top
        // edges show that the two agree here, so the id list compared next is also the order from
        // top to bottom.
        EXPECT_TRUE(std::is_sorted(tops.begin(), tops.end()));
        EXPECT_EQ(shown, c.slotsShown);
        QStringList titles;
        for (const QString &t : labelTexts(view.get())) {
            if (t == QLatin1String("Scans") || t == QLatin1String("Sheets") || t == QLatin1String("Empty"))
                titles << t;
        }
        EXPECT_EQ(titles, c.titlesShown);
    }
}

// Two steps whose slots share a title: each slot's buttons say which step they act on, and
// a title used once stays alone.
TEST_F(ProcessFileSlotsTest, SlotButtonsSharingATitleNameTheirStep)
{
    // Given to slot 11 in one step and slot 21 in the other, while slot 22 has a title of its own.
    // The title alone would leave two "Select file" buttons that sound the same.
    const QString main = QStringLiteral("Main file");
    uploads.snapshot.set(ExecutionSnapshot{
        ExecutionState::active,
        {stepOf(1, 1, QStringLiteral("Scans"), {slotOf(11, 1, true, {}, {}, {}, main)}),
         stepOf(2, 2, QStringLiteral("Drawings"),
                {slotOf(21, 1, true, {}, {}, {}, main), slotOf(22, 2, true, {}, {}, {}, QStringLiteral("Sketch"))})}});
    // Only slot 11 has a file, so it offers "Replace file" and "Upload file", and the other two
    // offer "Select file".
    uploads.select(11, QStringLiteral("scan.stl"));
    auto view = slotsView({});
    expectNamedOnceWithoutGlyphs(view.get());
    const struct {
        QString key;
        const char *name;
    } cases[] = {
        {Slots::selectFileActionKey(11), "Replace file Main file, Scans"},
        {Slots::uploadFileActionKey(11), "Upload file Main file, Scans"},
        {Slots::selectFileActionKey(21), "Select file Main file, Drawings"},
        {Slots::selectFileActionKey(22), "Select file Sketch"},
    };
    // Slot 21 is announced with its step, "Main file, Drawings", but slot 22 in the same step as
    // plain "Sketch": the step is added per title and not per step.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QPushButton *b = button(view.get(), c.key);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->accessibleName(), QString::fromUtf8(c.name));
    }
}

// With a failure already set, the view must explain it, refresh once by itself and offer a retry.
// The retry button is present in each case but enabled only with a refresh callback, while the
// back button exists only with a back callback.
TEST_F(ProcessFileSlotsTest, LoadFailureOffersRetryAndBackOnlyWhenGiven)
{
    uploads.failure.set(OrderProcessFileUploadLoadFailure{});
    struct Case {
        const char *name;
        bool refresh;
        bool back;
    } cases[] = {{"both", true, true}, {"refresh only", true, false}, {"embedded, neither", false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        static int refreshes, backs;
        refreshes = backs = 0;
        Slots::Fields fields;
        if (c.refresh)
            fields.onRefresh = []() -> QCoro::Task<void> { ++refreshes; co_return; };
        if (c.back)
            fields.onBack = []() -> QCoro::Task<void> { ++backs; co_return; };
        auto view = slotsView(std::move(fields));
        EXPECT_TRUE(labelTexts(view.get()).contains(
            QStringLiteral("We could not load the file upload steps. Please try again.")));
        QTest::qWait(10);
        // Nothing has been clicked yet, so this one refresh is the view's own.
        EXPECT_EQ(refreshes, c.refresh ? 1 : 0);
        auto *retry = button(view.get(), QStringLiteral("order-process-slots-retry"));
        ASSERT_TRUE(retry);
        EXPECT_EQ(retry->text(), QStringLiteral("Retry"));
        EXPECT_EQ(retry->isEnabled(), c.refresh);
        // Clicked even when disabled, to show that the click then does nothing.
        QTest::mouseClick(retry, Qt::LeftButton);
        auto *back = button(view.get(), QStringLiteral("order-process-slots-back"));
        EXPECT_EQ(bool(back), c.back);
        if (back)
            QTest::mouseClick(back, Qt::LeftButton);
        QTest::qWait(10);
        // One automatic refresh and one from the click make two; without the callback neither
        // happens.
        EXPECT_EQ(refreshes, c.refresh ? 2 : 0);
        EXPECT_EQ(backs, c.back ? 1 : 0);
    }
}

// Uses a refresh that takes a while, so the time during which it runs can be observed. The button
// must stay disabled for that time, both for the automatic refresh and for one started by a click.
TEST_F(ProcessFileSlotsTest, RetryWaitsForTheRefreshItStarted)
{
    uploads.failure.set(OrderProcessFileUploadLoadFailure{});
    static int refreshes;
    refreshes = 0;
    Slots::Fields fields;
    fields.onRefresh = []() -> QCoro::Task<void> {
        ++refreshes;
        // The timer is a local of the coroutine and so lives in its frame while the task is
        // suspended. The task finishes when the timer fires, after about 150 ms.
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(150);
        co_await pause;
    };
    auto view = slotsView(std::move(fields));
    auto *retry = button(view.get(), QStringLiteral("order-process-slots-retry"));
    ASSERT_TRUE(retry);
    // The automatic refresh is already running at this point, so the click that follows meets a
    // disabled button and the count stays at 1.
    EXPECT_FALSE(retry->isEnabled());
    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(waitUntil([&] { return retry->isEnabled(); }));
    QTest::mouseClick(retry, Qt::LeftButton);
    // Checked without running the event loop in between: the click itself must disable the button,
    // or a quick second click could start another refresh.
    EXPECT_FALSE(retry->isEnabled());
    EXPECT_EQ(refreshes, 2);
    EXPECT_TRUE(waitUntil([&] { return retry->isEnabled(); }));
}

// Answers the selected-file channel as the host would and records the paths asked for.
struct FakeHost {
    // Installs its messenger for the whole process and answers each call with the same value. The
    // handler keeps a pointer to this object, so it must not be copied or moved once built, and
    // only one should exist at a time.
    explicit FakeHost(qorb::EncodableValue answer) : messenger(std::make_shared<qorb::InProcessMessenger>())
    {
        qorb::HostMessenger::install(messenger);
        qorb::MethodChannel(*messenger, kSelectedFileChannelName)
            .setMethodCallHandler([this, answer](const qorb::MethodCall &call, std::unique_ptr<qorb::MethodResult> r) {
                // Expects the call's argument to be the path itself as a string, and notes it
                // before answering, so a test that sees the path knows that the request arrived.
                paths << QString::fromStdString(call.arguments.asString());
                r->success(answer);
            });
    }
    // Takes the messenger out again at the end of each case, before the next case installs its
    // own.
    ~FakeHost() { qorb::HostMessenger::uninstall(); }
    std::shared_ptr<qorb::InProcessMessenger> messenger;
    QStringList paths;
};

// A click on the listed file sends its path to the host, and the host's answer decides what the
// user is told: nothing when the file opened, a notice when it was only revealed, and an error
// otherwise. An answer that is not text is treated like a failure.
TEST_F(ProcessFileSlotsTest, TheChosenFileOpensThroughTheHost)
{
    uploads.snapshot.set(
        ExecutionSnapshot{ExecutionState::active, {stepOf(1, 1, QStringLiteral("Scans"), {slotOf(7, 1, true)})}});
    uploads.select(7, QStringLiteral("scan.pdf"));
    struct Case {
        const char *name;
        qorb::EncodableValue answer;
        const char *snack; // "" for none
    } cases[] = {
        {"opened", qorb::EncodableValue(std::string("opened")), ""},
        {"revealed", qorb::EncodableValue(std::string("revealed")),
         "Could not open the file. It is shown in File Explorer."},
        {"failed", qorb::EncodableValue(std::string("failed")),
         "Unable to open this local file. Check that it is available and a compatible application is installed."},
        {"an answer that is not text", qorb::EncodableValue(int32_t(3)),
         "Unable to open this local file. Check that it is available and a compatible application is installed."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Built before the view, so it is in place for the click and goes away only after the view
        // has been destroyed.
        FakeHost host(c.answer);
        auto view = slotsView({});
        QTest::mouseClick(view->findChild<QPushButton *>(QStringLiteral("order-process-slot-7-selected-file")),
                          Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !host.paths.isEmpty(); }));
        // When a message is expected the test waits for it. When none is, it can only allow some
        // time in which a wrong one would appear.
        if (*c.snack)
            waitUntil([&] { return view->findChild<QLabel *>(QStringLiteral("snackBar")); });
        else
            QTest::qWait(50);
        // The whole list is compared, so one click must send exactly one request.
        EXPECT_EQ(host.paths, QStringList{QStringLiteral("/picked/scan.pdf")});
        auto *snack = view->findChild<QLabel *>(QStringLiteral("snackBar"));
        EXPECT_EQ(snack ? snack->text() : QString(), QString::fromUtf8(c.snack));
    }
}

// Checks which execution steps appear and in which form. Steps of type "both" or "direct_upload"
// count, while "steps" and a missing type are left out, so slots 301 and 401 never show. A shown
// step gets a card when its definition's mode is camera_auto or camera_manual; camera_both and
// file give slots only, as with 601 and 501.
TEST_F(ProcessFileSlotsTest, ExecutionViewShowsDirectUploadStepsAsCardsOrSlots)
{
    auto definition = [](qint64 id, const char *mode, const char *title) {
        OrderProcessDefinitionStep d;
        d.id = id;
        d.adquisitionMode = QString::fromLatin1(mode);
        d.title = QString::fromLatin1(title);
        return d;
    };
    auto draft = [](qint64 id, StepStatus status) {
        OrderWizardDataStep d;
        d.id = id;
        d.status = status;
        return d;
    };
    // Definition 8 has an empty title, so its card has to take the title of the execution step,
    // "Back view". Definition 7 has one, and its card reads "Front photo" rather than "Front".
    qorb::Observable<QList<OrderProcessDefinitionStep>> definitions(
        QList<OrderProcessDefinitionStep>{definition(7, "camera_auto", "Front photo"), definition(8, "camera_manual", ""),
                                          definition(9, "file", "Drawing"), definition(10, "camera_both", "Side")});
    uploads.snapshot.set(ExecutionSnapshot{
        ExecutionState::active,
        {
            stepOf(1, 3, QStringLiteral("Front"), {slotOf(101, 1, true)}, QStringLiteral("both"), 7),
            stepOf(2, 1, QStringLiteral("Back view"), {}, QStringLiteral("direct_upload"), 8),
            stepOf(3, 2, QStringLiteral("Photo road only"), {slotOf(301, 1, true)}, QStringLiteral("steps"), 7),
            stepOf(4, 4, QStringLiteral("No type"), {slotOf(401, 1, true)}, std::nullopt),
            stepOf(5, 5, QStringLiteral("Drawing step"), {slotOf(501, 1, true)}, QStringLiteral("direct_upload"), 9),
            stepOf(6, 6, QStringLiteral("Side step"), {slotOf(601, 1, true)}, QStringLiteral("direct_upload"), 10),
        }});
    static QList<qint64> opened;
    opened.clear();
    OrderProcessExecutionWizard::Fields fields;
    fields.uploads = uploads.observables();
    fields.definitionSteps = &definitions;
    // Draft 7 is done and draft 8 is pending, which decides the mark on their cards. The last
    // draft is left at its defaults, to show that a draft linked to nothing does not disturb the
    // matching.
    fields.draftSteps = {draft(7, StepStatus::done), draft(8, StepStatus::pending), draft(9, StepStatus::pending),
                         OrderWizardDataStep{}};
    fields.onOpenCameraStep = [](OrderWizardDataStep step) -> QCoro::Task<void> {
        // A draft without an id would be recorded as -1, so opening the wrong draft shows up in
        // the comparison at the end.
        opened << step.id.value_or(-1);
        co_return;
    };
    fields.onSelectFile = [](ExecutionSlot, QStringList) -> QCoro::Task<bool> { co_return false; };
    fields.onSubmit = [](ExecutionSlot) -> QCoro::Task<void> { co_return; };
    OrderProcessExecutionWizard view(std::move(fields));
    view.resize(1280, 720);
    view.show();

    // The cards share one object name, so they are told apart by their order. Step 2 has the
    // sequence 1 and step 1 the sequence 3, which puts "Back view" first.
    const auto cards = view.findChildren<QAbstractButton *>(OrderProcessExecutionWizard::captureMediaKey());
    ASSERT_EQ(cards.size(), 2);
    // In server order: the card of step 2 (titled by its step), then step 1's card with its slots.
    EXPECT_EQ(cards[0]->accessibleName(), QStringLiteral("Back view"));
    EXPECT_EQ(cards[1]->accessibleName(), QStringLiteral("Front photo"));
    EXPECT_NE(cards[0]->parentWidget(), cards[1]->parentWidget());
    EXPECT_TRUE(labelTexts(cards[1]).contains(QStringLiteral("Capture media")));
    bool doneCheck = false;
    for (QLabel *l : cards[1]->findChildren<QLabel *>())
        doneCheck |= l->accessibleName() == QStringLiteral("Uploaded");
    EXPECT_TRUE(doneCheck);
    for (QLabel *l : cards[0]->findChildren<QLabel *>())
        EXPECT_NE(l->accessibleName(), QStringLiteral("Uploaded"));

    QList<qint64> slotsShown;
    QList<int> tops;
    for (QWidget *w : view.findChildren<QWidget *>()) {
        if (w->objectName().endsWith(QLatin1String("-container"))) {
            slotsShown << w->objectName().section(QLatin1Char('-'), 3, 3).toLongLong();
            tops << w->mapTo(&view, QPoint()).y();
        }
    }
    // Sorting pairs of top edge and id gives the order on screen, whatever order the search
    // returned.
    std::vector<std::pair<int, qint64>> byPlace;
    for (int i = 0; i < slotsShown.size(); ++i)
        byPlace.push_back({tops[i], slotsShown[i]});
    std::sort(byPlace.begin(), byPlace.end());
    QList<qint64> ordered;
    for (const auto &p : byPlace)
        ordered << p.second;
    EXPECT_EQ(ordered, (QList<qint64>{101, 501, 601}));
    // The card of step 1 must stand above slot 101, which belongs to the same step and is the
    // topmost slot.
    EXPECT_LT(cards[1]->mapTo(&view, QPoint()).y(), byPlace.front().first);

    // One card is opened by keyboard and the other by mouse, so both ways are covered. The ids
    // received are those of the drafts, 8 and 7, and not the execution step ids 2 and 1.
    cards[0]->setFocus();
    QTest::keyClick(cards[0], Qt::Key_Return);
    QTest::mouseClick(cards[1], Qt::LeftButton);
    QTest::qWait(10);
    EXPECT_EQ(opened, (QList<qint64>{8, 7}));
}

// Follows one execution view through many updates. What the view itself remembers, a file picked
// by the user and the fact that a failure has already been answered with a refresh, must survive
// each rebuild.
TEST_F(ProcessFileSlotsTest, ExecutionViewKeepsItsPicksAndOneRefreshPerFailure)
{
    static int refreshes;
    refreshes = 0;
    static int picks;
    picks = 0;
    qorb::Observable<QList<OrderProcessDefinitionStep>> definitions;
    OrderProcessExecutionWizard::Fields fields;
    fields.uploads = uploads.observables();
    fields.definitionSteps = &definitions;
    fields.onRefresh = []() -> QCoro::Task<void> { ++refreshes; co_return; };
    fields.onSelectFile = [](ExecutionSlot, QStringList) -> QCoro::Task<bool> { ++picks; co_return true; };
    fields.onSubmit = [](ExecutionSlot) -> QCoro::Task<void> { co_return; };
    OrderProcessExecutionWizard view(std::move(fields));
    view.resize(1280, 720);
    view.show();
    // No snapshot and no failure have been set yet, so the view shows that it is loading.
    EXPECT_TRUE(view.findChild<ProgressSpinner *>());

    auto snapshot = [](ExecutionSlotState state) {
        return ExecutionSnapshot{ExecutionState::active,
                                 {stepOf(1, 1, QStringLiteral("Scans"), {slotOf(7, 1, true, state)})}};
    };
    uploads.snapshot.set(snapshot(ExecutionSlotState::pending));
    QTest::mouseClick(button(&view, Slots::selectFileActionKey(7)), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return button(&view, Slots::uploadFileActionKey(7)); }));
    // A new snapshot keeps the step's view and so the pick.
    auto changed = snapshot(ExecutionSlotState::pending);
    // The new title makes this snapshot really different, so the view can't skip the update as
    // unchanged.
    changed.steps[0].title = QStringLiteral("Scans again");
    uploads.snapshot.set(changed);
    // The manager never listed a file in this test, so this button can only come from the
    // remembered pick.
    EXPECT_TRUE(button(&view, Slots::uploadFileActionKey(7)));
    EXPECT_EQ(refreshes, 0);

    // One refresh per failure, however often the view rebuilds meanwhile.
    uploads.failure.set(OrderProcessFileUploadLoadFailure{});
    // The failure is still set while the snapshot and then the statuses change. Both update the
    // view, and neither may start another refresh.
    uploads.snapshot.set(snapshot(ExecutionSlotState::uploaded));
    uploads.statuses.set({{7, Status::accepted}});
    QTest::qWait(10);
    EXPECT_EQ(refreshes, 1);
    // Clearing the failure ends it, so setting it again is a new one and earns a second refresh.
    uploads.failure.set(std::nullopt);
    uploads.failure.set(OrderProcessFileUploadLoadFailure{});
    QTest::qWait(10);
    EXPECT_EQ(refreshes, 2);
    // The updates must not have opened the picker again; the single pick is the click near the
    // start.
    EXPECT_EQ(picks, 1);
}

} // namespace

namespace {

// Several slot states at 1280×720 for a person to look at; each screen works by keyboard
// and names every control once.
TEST_F(ProcessFileSlotsTest, ScreensInSeveralStatesByKeyboard)
{
    // The images go below the build directory, and mkpath also succeeds when the folder is already
    // there.
    const QString folder = QStringLiteral(QORB_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    using S = ExecutionSlotState;
    using R = ExecutionSlotReviewState;
    auto titled = [](ExecutionSlot slot, const char *title) {
        slot.title = QString::fromUtf8(title);
        return slot;
    };
    OrderProcessDefinitionStep front;
    front.id = 7;
    front.adquisitionMode = QStringLiteral("camera_auto");
    front.title = QStringLiteral("Front photo");
    // One camera step with a finished draft, shared by the cases. Its execution step has no slots,
    // so it appears as a card above the slots under test.
    qorb::Observable<QList<OrderProcessDefinitionStep>> definitions(QList<OrderProcessDefinitionStep>{front});
    OrderWizardDataStep frontDraft;
    frontDraft.id = 7;
    frontDraft.status = StepStatus::done;

    struct Case {
        const char *file;
        ExecutionState execution;
        QList<ExecutionSlot> slotList;
        OrderProcessFileUploadManager::SlotStatuses statuses;
        QList<qint64> selected;
        // Set on the observable only after the view is shown, so this case sees a loaded view turn
        // into the failure page.
        bool failure;
    } cases[] = {
        {"process_file_slots_active", ExecutionState::active,
         {titled(slotOf(1, 1, true), "3D scan"), titled(slotOf(2, 2, false), "Extra drawing"),
          titled(slotOf(3, 3, true), "Plan"), titled(slotOf(4, 4, true, S::uploaded, R::accepted), "Signed sheet")},
         {{3, Status::uploading}}, {2, 3, 4}, false},
        {"process_file_slots_problems", ExecutionState::active,
         {titled(slotOf(5, 1, true, S::uploaded, R::rejected, QStringLiteral("Please sign the sheet")), "Sheet"),
          titled(slotOf(6, 2, true), "Scan"), titled(slotOf(7, 3, false), "Photo"), titled(slotOf(8, 4, true), "Plan")},
         {{6, Status::failed}, {7, Status::needsReselect}, {8, Status::reconciling}}, {6, 7, 8}, false},
        {"process_file_slots_done", ExecutionState::done,
         {titled(slotOf(9, 1, true), "3D scan"), titled(slotOf(10, 2, false), "Extra drawing")}, {}, {10}, false},
        {"process_file_slots_load_failure", ExecutionState::active, {}, {}, {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        // Cleared before the view is built, so that a failure does not carry over into a case that
        // follows it.
        uploads.failure.set(std::nullopt);
        uploads.snapshot.set(ExecutionSnapshot{
            c.execution,
            {stepOf(1, 1, QStringLiteral("Front"), {}, QStringLiteral("both"), 7),
             stepOf(2, 2, QStringLiteral("Measurement files"), c.slotList)}});
        uploads.statuses.set(c.statuses);
        uploads.selections.set({});
        // Gives each chosen slot a file name of its own, for example scan_2.pdf for slot 2, so the
        // links can be told apart.
        for (qint64 id : c.selected)
            uploads.select(id, QStringLiteral("scan_%1.pdf").arg(id));
        OrderProcessExecutionWizard::Fields fields;
        fields.uploads = uploads.observables();
        fields.definitionSteps = &definitions;
        fields.draftSteps = {frontDraft};
        fields.onOpenCameraStep = [](OrderWizardDataStep) -> QCoro::Task<void> { co_return; };
        fields.onRefresh = []() -> QCoro::Task<void> { co_return; };
        fields.onBack = []() -> QCoro::Task<void> { co_return; };
        fields.onSelectFile = [](ExecutionSlot, QStringList) -> QCoro::Task<bool> { co_return false; };
        fields.onSubmit = [](ExecutionSlot) -> QCoro::Task<void> { co_return; };
        OrderProcessExecutionWizard view(std::move(fields));
        view.resize(1280, 720);
        view.show();
        if (c.failure)
            uploads.failure.set(OrderProcessFileUploadLoadFailure{});
        // Tab only moves the focus in an active window, and the wait lets layout and painting
        // finish before the picture is taken.
        QApplication::setActiveWindow(&view);
        QTest::qWait(50);
        EXPECT_TRUE(view.grab().save(folder + QLatin1Char('/') + QLatin1String(c.file) + QStringLiteral(".png")));

        expectNamedOnceWithoutGlyphs(&view);
        QSet<QWidget *> wanted;
        // Disabled and hidden buttons are left out, because Tab is not meant to stop at them.
        for (QAbstractButton *b : view.findChildren<QAbstractButton *>()) {
            if (b->isVisible() && b->isEnabled())
                wanted.insert(b);
        }
        EXPECT_FALSE(wanted.isEmpty());
        QSet<QWidget *> reached;
        QTest::keyClick(&view, Qt::Key_Tab);
        // Other widgets may take the focus between buttons and the walk may start in the middle of
        // the chain, so up to three times the number of buttons is allowed: with 5 buttons, 15
        // steps. The limit also ends the loop when a button can't be reached.
        for (int i = 0; i < 3 * wanted.size() && reached.size() < wanted.size(); ++i) {
            if (QWidget *f = QApplication::focusWidget(); f && wanted.contains(f))
                reached.insert(f);
            // If nothing has the focus the key goes to the view itself, so the walk can start
            // again instead of sending a key to a null widget.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &view, Qt::Key_Tab);
        }
        EXPECT_EQ(reached.size(), wanted.size());
    }
}

} // namespace
