#pragma once
// The editor program's application object. Qt does not let an exception
// pass through its event loop on Linux (it would end the program with
// std::terminate from inside the loop), so the application catches one
// where Qt delivers events, logs it and leaves every event loop with -1;
// `main` then flushes the log and returns that value.

#include <QApplication>
#include <QDir>

class EditorApplication : public QApplication {
public:
    EditorApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
    // An exception reached the event loop; exec() returned -1 for it.
    bool failed() const { return m_failed; }

private:
    bool m_failed = false;
};

// The per-user log folder (the application's local data folder + "/log"),
// created when missing.
QDir createLogDir();
