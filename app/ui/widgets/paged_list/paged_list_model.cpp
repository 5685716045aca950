/*
 * Turns the controller's growing row count into Qt model signals. _rows is the count views have
 * been told about; the controller's own count may run ahead or behind until its changed signal
 * reaches _sync. Texts aren't stored but asked from _texts on each data call.
 */
#include "ui/widgets/paged_list/paged_list_model.h"

#include "ui/widgets/paged_list/paging_controller.h"

PagedListModel::PagedListModel(PagingControllerBase *controller, TextsOf texts, QObject *parent)
    : QAbstractListModel(parent), _controller(controller), _texts(std::move(texts))
{
    if (_controller) {
        connect(_controller, &PagingControllerBase::changed, this, &PagedListModel::_sync);
        _rows = _controller->count();
    }
}

int PagedListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : _rows;
}

QVariant PagedListModel::data(const QModelIndex &index, int role) const
{
    // The controller may hold fewer rows than announced for the moment between a refresh
    // dropping them and its change signal.
    if (!index.isValid() || !_controller || index.row() >= std::min(_rows, _controller->count()) || !_texts)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return _texts(index.row()).name;
    case Qt::AccessibleDescriptionRole:
        return _texts(index.row()).description;
    default:
        return {};
    }
}

Qt::ItemFlags PagedListModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

void PagedListModel::textsChanged()
{
    // With no rows the last index would be row -1, which is invalid.
    if (_rows > 0)
        Q_EMIT dataChanged(index(0, 0), index(_rows - 1, 0), {Qt::DisplayRole, Qt::AccessibleTextRole,
                                                            Qt::AccessibleDescriptionRole});
}

// changed also fires for mere status changes, where the counts match and nothing is announced.
// Going from 10 rows to 20 inserts 10 to 19. Replaced rows are noticed only because a refresh
// signals once with the list empty.
void PagedListModel::_sync()
{
    const int count = _controller ? _controller->count() : 0;
    if (count < _rows) {
        // A refresh: the rows are gone, later ones arrive as inserts.
        beginResetModel();
        _rows = count;
        endResetModel();
    } else if (count > _rows) {
        beginInsertRows({}, _rows, count - 1);
        _rows = count;
        endInsertRows();
    }
}
