#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

class QWidget;

namespace qorb::host {

// A request to the display server whose answer means that everything sent before it has
// been carried out.
struct DisplayRoundTrip {
    std::function<void()> send;
    std::function<bool()> answered; // never blocks
};

// Holds a top-level window's repaints, from its first frame on screen until the display
// server has drawn that frame. Before painting into the image it shares with the X server,
// Qt waits for the server to finish reading it, with the UI thread blocked; the first frame of
// a new window can keep the server busy for a while, so the next repaint (an animation's
// frame) waits here instead and the UI thread goes on with other work. Without a round trip
// to make (not on X) it does nothing. It deletes itself once open.
class FirstPresentGate : public QObject {
public:
    static constexpr int kDefaultMaxHoldMs = 1000;

    // The gate is owned by window; roundTrip defaults to the X server's.
    explicit FirstPresentGate(QWidget &window, std::optional<DisplayRoundTrip> roundTrip = xcbRoundTrip(),
                              int maxHoldMs = kDefaultMaxHoldMs);
    ~FirstPresentGate() override;

    // Right after the window is shown: the repaints that follow are held.
    void arm();

    static std::optional<DisplayRoundTrip> xcbRoundTrip();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _poll();
    void _open();

    QPointer<QWidget> _window;
    std::optional<DisplayRoundTrip> _roundTrip;
    int _maxHoldMs;
    bool _sent = false; // the round trip is on its way
    bool _held = false; // a repaint waits
    QTimer _pollTimer;
    QElapsedTimer _since;
};

} // namespace qorb::host
