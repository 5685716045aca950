// Saves drafts into the store in <folder> in an endless loop and prints
// "committed <n>" after each commit, until it is killed.
#include "logic/drafts/order_wizard_data_collection.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: draft_writer <folder>\n");
        return 2;
    }
    auto store = OrderWizardDataCollection::open(QString::fromLocal8Bit(argv[1]));
    for (qint64 n = 1;; ++n) {
        OrderWizardData draft;
        draft.id = n;
        draft.serialNumber = QStringLiteral("SN-%1").arg(n);
        for (int s = 0; s < 1 + n % 10; ++s) {
            OrderWizardDataStep step;
            step.id = s;
            step.title = QStringLiteral("Step %1 of draft %2").arg(s).arg(n);
            step.medias.resize(1 + n % 7);
            draft.steps.append(step);
        }
        orderWizardDatas(*store).put(draft);
        std::printf("committed %lld\n", static_cast<long long>(n));
        std::fflush(stdout);
    }
}
