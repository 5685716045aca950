/*
 * Keeps the paging state: _ask hands the next key and the generation to the listener, and the
 * answer returns through _landed or setError. One request waits at a time, and a failure leaves
 * _nextKey alone, so retry asks the same key.
 */
#include "ui/widgets/paged_list/paging_controller.h"

PagingControllerBase::PagingControllerBase(int firstKey, QObject *parent)
    : QObject(parent), _firstKey(firstKey), _nextKey(firstKey)
{
}

void PagingControllerBase::requestNextPage()
{
    if (_waiting || _status == Status::completed || _status == Status::failed)
        return;
    _ask();
}

void PagingControllerBase::retry()
{
    if (_status != Status::failed)
        return;
    _ask();
}

void PagingControllerBase::refresh()
{
    // A new generation lets setError tell answers to earlier requests apart, so asking again
    // needn't wait for them.
    ++_generation;
    _waiting = false;
    _clearItems();
    _nextKey = _firstKey;
    _error.clear();
    _status = Status::idle;
    _ask();
}

void PagingControllerBase::setError(const QString &error, quint64 generation)
{
    if (!_accept(generation))
        return;
    _waiting = false;
    _error = error;
    _status = Status::failed;
    Q_EMIT changed();
}

void PagingControllerBase::_landed(int nextKey, bool last)
{
    _waiting = false;
    _nextKey = nextKey;
    _status = last ? Status::completed : Status::idle;
    Q_EMIT changed();
}

void PagingControllerBase::_ask()
{
    _waiting = true;
    _error.clear();
    _status = count() == 0 ? Status::loadingFirst : Status::loadingMore;
    Q_EMIT changed();
    // Called last, so an answer given inside the call isn't overwritten by the loading state.
    if (_listener)
        _listener(_nextKey, _generation);
}
