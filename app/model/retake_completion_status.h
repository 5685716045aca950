#pragma once

// Progress of an order's retake; never read from JSON. Each change is published
// as a new status.
struct RetakeCompletionStatus {
    int photosTotal = 0;
    int photosReceived = 0;
    int filesTotal = 0;
    int filesReceived = 0;
    bool ready = false;
    bool completing = false;
    bool completed = false;
    bool failed = false;

    bool operator==(const RetakeCompletionStatus &) const = default;

    bool canComplete() const
    {
        return ready && photosReceived == photosTotal && filesReceived == filesTotal && !completing && !completed
            && !failed;
    }
};
