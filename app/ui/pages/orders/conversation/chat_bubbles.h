#pragma once

// The bubbles of every conversation: the customer's own messages on the right (green),
// the maker's on the left (grey), each with an avatar, its date, its HTML body and its
// attachments in a panel that continues the bubble downwards.
//   ChatMessageWidget                         order conversation; attachments open in the browser
//   ChatMessageWithImagePreviewWidget         repair conversation; images previewed inline
//   MockupChatMessageWithImagePreviewWidget   mockup review; adds Accept and Refuse
// Attachment addresses are the backend's base address followed by their path; a path that
// does not stay on the backend gives an error tile and no request.

#include "model/chatter_message.h"
#include "model/sale_order_message.h"
#include "ui/pages/orders/conversation/chat_attachments.h"

#include <QCoro/QCoroTask>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class BusyButton;
class QLabel;
class QVBoxLayout;

class ChatBubble : public QWidget {
    Q_OBJECT
public:
    enum class Avatar { company, partner };
    bool messageFromClient() const { return _fromClient; }
    const ChatMessageData &data() const { return _data; }
    // The bubble's colour and whether its bottom corners are rounded (tests).
    QColor bubbleColor() const;
    bool hasAttachmentPanel() const { return _panel != nullptr; }

protected:
    ChatBubble(ChatMessageData data, Avatar avatar, QWidget *parent);
    // Called once by the subclass, with its attachment panel's content (none without attachments).
    void setAttachmentPanel(QWidget *content);

private:
    ChatMessageData _data;
    bool _fromClient;
    QWidget *_bubble;
    QWidget *_panel = nullptr;
    QVBoxLayout *_column;
};

class ChatMessageWidget : public ChatBubble {
    Q_OBJECT
public:
    explicit ChatMessageWidget(const SaleOrderMessage &message, QWidget *parent = nullptr);

    // Opens one attachment in the browser with a fresh temporary token; fails with
    // "Could not launch <url>" when it cannot (the token never appears in the text).
    static QCoro::Task<void> launchAttachment(QString url);
};

class ChatMessageWithImagePreviewWidget : public ChatBubble {
    Q_OBJECT
public:
    explicit ChatMessageWithImagePreviewWidget(const ChatterMessage &message, QWidget *parent = nullptr);

protected:
    ChatMessageWithImagePreviewWidget(ChatMessageData data, QWidget *parent);
    // The list of previews and text tiles, with `header` (or nothing) at its top.
    void buildPanel(QWidget *header);
};

class MockupChatMessageWithImagePreviewWidget : public ChatMessageWithImagePreviewWidget {
    Q_OBJECT
public:
    using Action = std::function<void(const QList<SaleOrderMessageAttachment> &)>;
    MockupChatMessageWithImagePreviewWidget(const SaleOrderMessage &message, bool editable, Action accept,
                                            Action refuse, QWidget *parent = nullptr);

    BusyButton *acceptButton() const { return _accept; }
    BusyButton *refuseButton() const { return _refuse; }

private:
    BusyButton *_accept = nullptr;
    BusyButton *_refuse = nullptr;
};

// The address of an attachment path on the current backend; none when it would leave it.
std::optional<QUrl> attachmentAddress(const QString &url);
