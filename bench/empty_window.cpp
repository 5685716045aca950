// An empty Qt Widgets window of the main window's size, the yardstick of the
// start-up benchmark. With QORB_BENCH_MARKERS=1 it prints
// "qorb-marker: first_frame" on stderr at the first paint event inside the shown
// window, as the program's start-up probe does.
#include <QApplication>
#include <QPaintEvent>
#include <QWidget>

#include <cstdio>

namespace {
class EmptyWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent *event) override
    {
        QWidget::paintEvent(event);
        if (_painted)
            return;
        _painted = true;
        if (qEnvironmentVariable("QORB_BENCH_MARKERS") == QLatin1String("1")) {
            std::fprintf(stderr, "qorb-marker: first_frame\n");
            std::fflush(stderr);
        }
    }

private:
    bool _painted = false;
};
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    EmptyWindow window;
    window.setWindowTitle(QStringLiteral("Empty"));
    window.setFixedSize(1280, 720);
    window.move(10, 10);
    window.show();
    return app.exec();
}
