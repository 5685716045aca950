#pragma once

// Usage:
//   auto *header = new ListHeader(tr("My Orders"), tr("Search by ..."), "orders", true);
//   connect(header, &ListHeader::searchChanged, this, [&](const QString &text) { reload(); });
// The list screens' title bar with its search button, the search panel (one field
// "search_str", search runs on submit only) and the banner of the search in force.
// Submitting reports the "search" event; closing the banner clears without an event.

#include <QWidget>

class FitLabel;
class QLabel;
class QLineEdit;
class QPushButton;

class ListHeader : public QWidget {
    Q_OBJECT
public:
    ListHeader(const QString &title, const QString &searchHint, const QString &searchContext, bool searchable,
               QWidget *parent = nullptr);

    QString searchText() const { return _searchText; }
    bool isSearchOpen() const;
    QPushButton *searchButton() const { return _searchButton; }
    QLineEdit *searchField() const { return _field; }
    QWidget *banner() const { return _banner; }
    QPushButton *bannerCloseButton() const { return _close; }
    FitLabel *titleLabel() const { return _title; }

    void toggleSearch();
    // Applies the field's text as the search in force.
    void submit();
    void clearSearch();

Q_SIGNALS:
    void searchChanged(const QString &text);

private:
    void _showBanner();

    QString _context;
    QString _searchText;
    FitLabel *_title;
    QPushButton *_searchButton = nullptr;
    QWidget *_panel;
    QLineEdit *_field;
    QWidget *_banner;
    QLabel *_bannerText;
    QPushButton *_close;
};
