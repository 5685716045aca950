#pragma once

// Usage:
//   PagedListModel model(&paging, [&](int row) {
//       return PagedListModel::Texts{paging.items()[row].name, statusOf(row)};
//   });
// The rows of a paging controller as a list model: a landed page inserts its rows, a refresh
// resets the model. A row's name (display and accessible text) and description come from
// `texts`, asked only for the rows a view or an assistive tool looks at.

#include <QAbstractListModel>
#include <QPointer>

#include <functional>

class PagingControllerBase;

class PagedListModel : public QAbstractListModel {
    Q_OBJECT
public:
    struct Texts {
        QString name;
        QString description;
    };
    using TextsOf = std::function<Texts(int row)>;

    PagedListModel(PagingControllerBase *controller, TextsOf texts, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Tells views and assistive tools that the rows' texts changed (data they depend on arrived).
    void textsChanged();

private:
    void _sync();

    QPointer<PagingControllerBase> _controller;
    TextsOf _texts;
    int _rows = 0;
};
