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
    QWidget *bar() const { return _bar; }

    // A bold title centred over the bar, shrinking from maxPixelSize to minPixelSize
    // to fit; the search button keeps to the top `collapsedHeight` of the bar.
    void setCentredTitle(int minPixelSize, int maxPixelSize, int collapsedHeight);
    void setBarHeight(int height);
    // A widget painted under the bar's title and button, kept to the bar's size.
    void setBackdrop(QWidget *backdrop);

    void toggleSearch();
    // Applies the field's text as the search in force.
    void submit();
    void clearSearch();

Q_SIGNALS:
    void searchChanged(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _showBanner();

    QString _context;
    QString _searchText;
    FitLabel *_title;
    QWidget *_bar;
    QWidget *_backdrop = nullptr;
    QPushButton *_searchButton = nullptr;
    QWidget *_panel;
    QLineEdit *_field;
    QWidget *_banner;
    QLabel *_bannerText;
    QPushButton *_close;
};
