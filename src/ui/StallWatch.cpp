/*
 * Times event delivery on the thread that owns the application object and reports any event whose
 * handling outlasts a threshold read from FOLVANE_STALL_MS. notify wraps QApplication::notify in a
 * timer and describes the event and receiver with DescribeEvent before delivering it. It hands
 * that text to the reporter, or to standard error when none is set. A depth counter lets nested
 * deliveries run untimed, so their time is added to the outer event.
 */
#include "ui/StallWatch.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QMetaEnum>
#include <QThread>

#include <cstdio>
#include <cstdlib>

// strtol must consume the whole string: "250" gives 250, while "250ms" stops at 'm' and gives 0.
// Zero, negative values and anything above one hour (3600000) also give 0.
int StallThresholdFromEnvironment() {
    const char* v = getenv("FOLVANE_STALL_MS");
    if (!v || !*v) {
        return 0;
    }
    char* end = nullptr;
    long ms = strtol(v, &end, 10);
    if (*end != '\0' || ms <= 0 || ms > 3600 * 1000) {
        return 0;
    }
    return (int)ms;
}

// Unregistered type numbers, such as user event types, have no key in the QEvent::Type meta enum
// and print as "event N".
QString DescribeEvent(const QObject* receiver, const QEvent* event) {
    QMetaEnum types = QMetaEnum::fromType<QEvent::Type>();
    const char* type = types.valueToKey(event->type());
    QString what = type ? QString::fromLatin1(type) : QStringLiteral("event %1").arg((int)event->type());
    if (!receiver) {
        return what;
    }
    QString cls = QString::fromLatin1(receiver->metaObject()->className());
    QString name = receiver->objectName();
    return what + QStringLiteral(" for ") + (name.isEmpty() ? cls : name + QStringLiteral(" (") + cls + QStringLiteral(")"));
}

StallWatchingApplication::StallWatchingApplication(int& argc, char** argv)
    : QApplication(argc, argv), thresholdMs_(StallThresholdFromEnvironment()) {}

bool StallWatchingApplication::notify(QObject* receiver, QEvent* event) {
    if (thresholdMs_ <= 0 || depth_ > 0 || QThread::currentThread() != thread()) {
        return QApplication::notify(receiver, event);
    }
    // Described before delivery: the receiver may be gone afterwards.
    QElapsedTimer timer;
    timer.start();
    QString before = DescribeEvent(receiver, event);
    depth_++;
    bool result = QApplication::notify(receiver, event);
    depth_--;
    // The elapsed time includes any nested events. The comparison is strict, so with a threshold
    // of 100 an event taking exactly 100 ms is not reported.
    qint64 ms = timer.elapsed();
    if (ms > thresholdMs_) {
        if (report_) {
            report_((int)ms, before);
        } else {
            fprintf(stderr, "UI stall: %lld ms in %s\n", (long long)ms, before.toUtf8().constData());
        }
    }
    return result;
}
