#pragma once

#include <QWidget>

#include <functional>

class QScrollArea;
class QStackedLayout;

// Below the expanded class shows the compact view; from expanded on a row of a decoration
// panel (panelFraction of the width) and the content column, centred, at most
// contentMaxWidth wide, scrollable, with margins of 40 left and right and 32 top and bottom.
class SplitPanelLayout : public QWidget {
    Q_OBJECT
public:
    SplitPanelLayout(QWidget *compact, QWidget *panel, QWidget *content, double panelFraction,
                     QWidget *parent = nullptr, int contentMaxWidth = 480);

    bool isSplit() const { return _split; }
    QWidget *compactView() const { return _compact; }
    QWidget *panel() const { return _panel; }
    QWidget *content() const { return _content; }
    // Flex shares of (panel, content) out of 100.
    static std::pair<int, int> shares(double panelFraction);

Q_SIGNALS:
    void layoutChanged(bool split);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void _apply();

    QWidget *_compact;
    QWidget *_panel;
    QWidget *_content;
    QWidget *_row;
    QStackedLayout *_stack;
    bool _split = false;
    bool _applied = false;
};

// Rebuilds its content with the builder whenever the window class changes.
class ResponsiveBuilder : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget *(QWidget *context, int windowClass)>;
    explicit ResponsiveBuilder(Builder builder, QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _rebuild();
    Builder _builder;
    QWidget *_current = nullptr;
    int _class = -1;
};
