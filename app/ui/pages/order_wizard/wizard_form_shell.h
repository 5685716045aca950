#pragma once

// Lays form items out in one or two columns by window class:
//   auto *shell = new WizardFormShell(compactList, {{fieldA, false, 280, "pair"}, {fieldB, false, 280, "pair"}});
// The compact window class shows the compact view unchanged; wider ones a scrolling flow of
// the items, where two neighbours with the same pairing key share a line when both fit.

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QScrollArea;
class QStackedLayout;

struct WizardFormItem {
    QWidget *child = nullptr;
    bool fullWidth = false;
    int minWidth = 0;
    QString pairingKey;
};

class WizardFormShell : public QWidget {
    Q_OBJECT
public:
    WizardFormShell(QWidget *compactView, const QList<WizardFormItem> &items, QWidget *parent = nullptr);

    static constexpr int gap = 16;
    static constexpr int minItemHeight = 56;
    // Item widths line by line for an available width.
    static QList<QList<int>> lineWidths(const QList<WizardFormItem> &items, int available);

    bool isCompact() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _choose();

    QStackedLayout *_stack;
    QWidget *_compact;
    QScrollArea *_wide;
};

// The optional-product tile of the extras step, centred and at most 960 wide.
class ResponsiveOptionalProductGroup : public QWidget {
    Q_OBJECT
public:
    explicit ResponsiveOptionalProductGroup(QWidget *tile, QWidget *parent = nullptr);
};

// A process-type card of the medias step, centred and at most 720 wide.
class ResponsiveMediaChoiceCard : public QWidget {
    Q_OBJECT
public:
    explicit ResponsiveMediaChoiceCard(QWidget *child, QWidget *parent = nullptr);
};

// The acquisition choices: the list view when compact, else one card a line.
class ResponsiveMediaAcquisitionChoices : public WizardFormShell {
    Q_OBJECT
public:
    ResponsiveMediaAcquisitionChoices(QWidget *compactList, const QList<QWidget *> &cards, QWidget *parent = nullptr);
};
