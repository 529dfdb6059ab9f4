// Finding what keeps the window from answering. With FOLVANE_STALL_MS=N in
// the environment, every event the UI thread handles for longer than N ms
// is reported on standard error, one line each:
//   UI stall: 1234 ms in MouseButtonPress for FOLVANE_PDF_CANVAS (Canvas)
// Closures posted to the UI thread and timers count as events. Only the
// outermost event is timed: events sent while handling another are part of
// its time.
#pragma once

#include <QApplication>
#include <QString>

#include <functional>

class QEvent;
class QObject;

// N from FOLVANE_STALL_MS when it is a positive number of milliseconds,
// else 0 (no watch).
int StallThresholdFromEnvironment();

// What a stall line says about the event and its receiver.
QString DescribeEvent(const QObject* receiver, const QEvent* event);

// The program's QApplication: times the events it delivers when asked to.
//
// Threading: notify() runs on every thread that delivers events; only the
// UI thread's are timed.
class StallWatchingApplication : public QApplication {
  public:
    StallWatchingApplication(int& argc, char** argv);

    // Milliseconds; 0 switches the watch off.
    void SetThreshold(int ms) { thresholdMs_ = ms; }
    // Replaces the report (standard error by default), for tests.
    void SetReporter(std::function<void(int ms, const QString& what)> report) { report_ = std::move(report); }

    bool notify(QObject* receiver, QEvent* event) override;

  private:
    int thresholdMs_ = 0;
    int depth_ = 0;
    std::function<void(int ms, const QString& what)> report_;
};
