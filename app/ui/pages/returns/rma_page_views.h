#pragma once

#include "model/rma.h"

#include <QAbstractButton>
#include <QColor>
#include <QLabel>

class RmaPage;
class QWidget;

// The return page's scrolling body, built from the shown return.
class RmaPageViews {
public:
    RmaPageViews(RmaPage *page, const Rma &rma, bool loading);
    QWidget *build();

private:
    QWidget *_header();
    QWidget *_timelineArea();
    QWidget *_alertStrip();
    QWidget *_actionBar();
    QWidget *_detailsSection();
    QWidget *_readOnlyField(const QString &label, const QString &value, const char *name, int lines = 1,
                            Qt::Alignment alignment = Qt::AlignLeft);

    RmaPage *_page;
    const Rma &_rma;
    bool _loading;
    int _width;
};

// One action of the bar: a large glyph over its label, with an optional badge.
class RmaActionButton : public QAbstractButton {
    Q_OBJECT
public:
    RmaActionButton(char32_t glyph, const QString &label, QWidget *parent = nullptr);
    void setBadge(const QString &badge, const QColor &color);
    // Glyph and label stay grey even when enabled.
    void setAlwaysGrey(bool grey) { _alwaysGrey = grey; }
    QString badge() const { return _badge; }
    QColor badgeColor() const { return _badgeColor; }
    QSize sizeHint() const override { return {100, 81}; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    char32_t _glyph;
    QString _badge;
    QColor _badgeColor;
    bool _alwaysGrey = false;
};

// Green "Under warranty" or red "Out of warranty" chip.
class RmaWarrantyStatusWidget : public QLabel {
    Q_OBJECT
public:
    explicit RmaWarrantyStatusWidget(const Rma &rma, QWidget *parent = nullptr);
};
