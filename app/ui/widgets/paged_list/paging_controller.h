#pragma once

// Usage:
//   PagingController<SaleOrder> paging(0);
//   paging.setPageRequestListener([&](int key, quint64 generation) { fetch(key, generation); });
//   ... when the answer arrives:
//   paging.appendPage(rows, key + rows.size(), generation);   // or appendLastPage / setError
// Keys are row offsets. A refresh starts a new generation: an answer carrying an older
// generation is dropped, so a page asked for before a new search never lands in its list.

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class PagingControllerBase : public QObject {
    Q_OBJECT
public:
    enum class Status { idle, loadingFirst, loadingMore, failed, completed };
    using Listener = std::function<void(int key, quint64 generation)>;

    explicit PagingControllerBase(int firstKey, QObject *parent = nullptr);

    void setPageRequestListener(Listener listener) { _listener = std::move(listener); }
    Status status() const { return _status; }
    int nextKey() const { return _nextKey; }
    quint64 generation() const { return _generation; }
    QString errorText() const { return _error; }
    virtual int count() const = 0;

    // Asks for the next page unless one is on its way, the list ended or the last ask failed.
    void requestNextPage();
    // Asks the failed key again.
    void retry();
    // Drops every row and asks the first key again under a new generation.
    void refresh();
    // Fails the page of that generation (ignored for an older one).
    void setError(const QString &error, quint64 generation);

Q_SIGNALS:
    void changed();

protected:
    bool _accept(quint64 generation) const { return generation == _generation && _waiting; }
    void _landed(int nextKey, bool last);
    virtual void _clearItems() = 0;

private:
    void _ask();

    int _firstKey;
    int _nextKey;
    quint64 _generation = 0;
    bool _waiting = false;
    Status _status = Status::idle;
    QString _error;
    Listener _listener;
};

template<typename T>
class PagingController : public PagingControllerBase {
public:
    explicit PagingController(int firstKey = 0, QObject *parent = nullptr) : PagingControllerBase(firstKey, parent) {}

    const QList<T> &items() const { return _items; }
    int count() const override { return int(_items.size()); }

    // False when the page belongs to an older generation and was dropped.
    bool appendPage(const QList<T> &rows, int nextKey, quint64 generation)
    {
        return _append(rows, nextKey, false, generation);
    }
    bool appendLastPage(const QList<T> &rows, quint64 generation) { return _append(rows, nextKey(), true, generation); }

protected:
    void _clearItems() override { _items.clear(); }

private:
    bool _append(const QList<T> &rows, int next, bool last, quint64 generation)
    {
        if (!_accept(generation))
            return false;
        _items.append(rows);
        _landed(next, last);
        return true;
    }

    QList<T> _items;
};
