// Repaints held after a window's first frame until the display server answers.

#include "host/qt/first_present_gate.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace qorb::host {
namespace {

class CountingWindow : public QWidget {
public:
    // Counts the repaints that reach the window, which are those the gate has let through.
    int updateRequests = 0;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest) {
            ++updateRequests;
            // Handled here without the base class, so a request is counted and nothing is painted.
            return true;
        }
        return QWidget::event(event);
    }
};

void requestUpdate(QWidget &window)
{
    // Posted rather than sent, so that requests wait in the queue, where Qt can merge those
    // pending for the same window.
    QCoreApplication::postEvent(&window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

} // namespace

TEST(FirstPresentGate, HoldsRepaintsUntilTheServerAnswersThenLetsOneThrough)
{
    const struct {
        const char *name;
        bool onDisplayServer;
        bool serverAnswers;
    } cases[] = {
        {"answer arrives", true, true},
        {"no answer: opens after the longest hold", true, false},
        {"no display server to ask", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CountingWindow window;
        int sent = 0;
        // The gate's query reads this through a reference, so the test can let the server answer
        // in the middle of a case.
        bool answered = false;
        std::optional<DisplayRoundTrip> trip;
        if (c.onDisplayServer)
            trip = DisplayRoundTrip{[&] { ++sent; }, [&] { return answered; }};
        (new FirstPresentGate(window, trip, 50))->arm();

        requestUpdate(window);
        requestUpdate(window);
        QCoreApplication::processEvents();
        EXPECT_EQ(window.updateRequests, c.onDisplayServer ? 0 : 1) << "Qt folds the two requests into one";
        EXPECT_EQ(sent, c.onDisplayServer ? 1 : 0) << "one round trip, sent at the first held repaint";

        // In the second case this stays false, so only the 50 ms limit given to the gate can open
        // it; the 3000 ms wait leaves ample room for that.
        answered = c.serverAnswers;
        ASSERT_TRUE(waitUntil([&] { return window.updateRequests == 1; }, 3000)) << "the held repaints come back as one";
        // Runs the queue once more to catch a second repaint that was released late.
        QCoreApplication::processEvents();
        EXPECT_EQ(window.updateRequests, 1);

        requestUpdate(window);
        QCoreApplication::processEvents();
        EXPECT_EQ(window.updateRequests, 2) << "an open gate holds nothing";
        // The total is unchanged: the later repaint caused no new round trip.
        EXPECT_EQ(sent, c.onDisplayServer ? 1 : 0);
    }
}

} // namespace qorb::host
