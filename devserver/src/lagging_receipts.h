#pragma once

#include "json_types.h"
#include "record_store.h"

#include <map>

namespace devserver {

// Retaken photos' receipts (their line media's "status" and "media_file") written only after
// a number of reads, as a backend whose list lags its upload answer: an upload's values show
// from the read after the `lag` reads that listed its line media. A later upload of the same
// line media replaces the held values and its lag starts again. Not locked: the caller holds
// the store's lock.
class LaggingReceipts
{
public:
    // 0: written at once.
    void setLag(int reads);
    int lag() const { return _lag; }
    // Holds the values of line media `id` when a lag is set; false when they are to be written now.
    bool hold(int id, Json values);
    // Before a read of the line medias: writes the held values whose lag has passed.
    void writeDue(RecordStore &store);
    // After that read: counts it for every held line media among the rows it answered.
    void countRead(const Json &rows);
    void clear();

private:
    struct Held {
        Json values;
        int readsLeft = 0;
    };
    int _lag = 0;
    std::map<int, Held> _held;
};

} // namespace devserver
