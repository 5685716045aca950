#pragma once

// Usage:
//   showMessageAndWait(new MessageView(title, text, qorb::tr(QStringLiteral("Close"))));
// A message with one button that closes it, for moments without a window to show it over
// (a start that cannot go on). Tests answer it with DialogTestHook.

#include <QString>
#include <QWidget>

class QLabel;

// What the message shows: a title, its text (plain, selectable, so a path can be copied) and
// one button.
class MessageView : public QWidget {
    Q_OBJECT
public:
    MessageView(const QString &title, const QString &text, const QString &buttonLabel, QWidget *parent = nullptr);

    QLabel *title() const { return _title; }
    QLabel *text() const { return _text; }

private:
    QLabel *_title = nullptr;
    QLabel *_text = nullptr;
};

// Shows the view (the dialog takes it over) in an application-modal dialog and returns once
// it was closed; events keep being handled meanwhile.
void showMessageAndWait(MessageView *view);
