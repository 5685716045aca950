#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QNetworkReply;
class QPainter;

// The picture across the top of the home with the logo over it. A configured image
// address replaces the built-in picture; a tap action makes it tappable.
class HomeHeaderBanner : public QWidget {
    Q_OBJECT
public:
    using ImageError = std::function<void(const QString &address, const QString &error)>;

    HomeHeaderBanner(std::optional<QString> imageUrl, std::function<void()> onTap, ImageError onImageError,
                     QWidget *parent = nullptr);

    bool isTappable() const { return bool(_onTap); }
    // The picture drawn now (the built-in one until a configured image has arrived).
    bool showsBuiltInPicture() const { return _networkImage.isNull(); }

    // The built-in picture, covering `box`.
    static void paintBuiltInPicture(QPainter &p, const QRect &box);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void _buildBackgroundImage();

    QString _imageUrl;
    std::function<void()> _onTap;
    ImageError _onImageError;
    QImage _networkImage;
};
