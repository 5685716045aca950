/*
 * Delays upload values by counting the reads that list their line media. Around each read,
 * writeDue has to run first and countRead after it. With a lag of 2, the first two listing reads
 * bring readsLeft from 2 to 0, and writeDue stores the values before the third.
 */
#include "lagging_receipts.h"

#include <algorithm>

namespace devserver {

namespace {

constexpr char kLineMedia[] = "sale.order.line.media";

} // namespace

void LaggingReceipts::setLag(int reads)
{
    _lag = std::max(0, reads);
}

bool LaggingReceipts::hold(int id, Json values)
{
    if (_lag <= 0)
        return false;
    _held[id] = Held{std::move(values), _lag};
    return true;
}

void LaggingReceipts::writeDue(RecordStore &store)
{
    for (auto it = _held.begin(); it != _held.end();) {
        if (it->second.readsLeft > 0) {
            ++it;
            continue;
        }
        // The line media may be gone by now; its values are then dropped without a write.
        if (store.hasModel(kLineMedia) && store.exists(kLineMedia, it->first))
            store.write(kLineMedia, {it->first}, it->second.values);
        it = _held.erase(it);
    }
}

void LaggingReceipts::countRead(const Json &rows)
{
    if (!rows.is_array())
        return;
    for (auto &[id, held] : _held) {
        // Rows without an "id" match nothing, so such a read doesn't count.
        const bool listed = std::any_of(rows.begin(), rows.end(), [id](const Json &row) {
            return row.is_object() && row.value("id", Json()) == Json(id);
        });
        if (listed && held.readsLeft > 0)
            --held.readsLeft;
    }
}

void LaggingReceipts::clear()
{
    _lag = 0;
    _held.clear();
}

} // namespace devserver
