#pragma once
// Shared by the widget tests: an application with the interface font and a
// private settings folder, the two catalogues, modal dialogs driven from
// inside their exec(), and screenshots kept in the test's build folder.

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFontDatabase>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QWindow>

#include <functional>
#include <memory>

namespace widgets_test {

// The limit of a wait for a state (QTRY_*_WITH_TIMEOUT): it guards
// against a hang and says nothing about speed.
constexpr int kHangGuardMs = 60000;

// Installs bin/widgets_<language>.qm ("en" or "zh") in place of the one
// installed before; an empty language removes it.
inline bool useCatalogue(const QString& language)
{
    static std::unique_ptr<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    if (language.isEmpty())
        return true;
    installed.reset(new QTranslator);
    if (!installed->load(QCoreApplication::applicationDirPath() + QStringLiteral("/widgets_") + language +
                         QStringLiteral(".qm")))
        return false;
    const bool ok = QCoreApplication::installTranslator(installed.get());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    return ok;
}

template <typename T>
T* child(QWidget& w, const char* name)
{
    T* found = w.findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

// Runs dialog.exec() and calls `act` once the dialog is on screen. Returns
// false when the dialog was still open 60 s later (it is then closed).
inline bool execWith(QDialog& dialog, const std::function<void()>& act)
{
    bool timedOut = false;
    QTimer::singleShot(0, &dialog, [&dialog, &act] {
        if (QTest::qWaitForWindowExposed(&dialog))
            act();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &dialog, [&dialog, &timedOut] {
        timedOut = true;
        dialog.done(-1);
    });
    guard.start(60000);
    dialog.exec();
    return !timedOut;
}

// A key as the user types it: to the focused widget of the window.
inline void typeKey(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* target = window.focusWidget() ? window.focusWidget() : &window;
    QTest::keyClick(target, key, modifiers);
}

// The window manager's close request (the frame's close button).
inline void closeFromWindowSystem(QWidget& window)
{
    window.windowHandle()->close();
}

inline QString screenshotPath(const QString& name)
{
    const QString dir = QStringLiteral(WIDGETS_TEST_OUTPUT_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

// Grabs the window from the X server, as the user sees it.
inline QImage grabScreen(QWidget& window)
{
    return window.screen()->grabWindow(window.winId()).toImage();
}

inline int run(QObject& test, int argc, char** argv)
{
    // Settings written by the tests stay in a folder of their own.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tarsin"));
    QCoreApplication::setApplicationName(QStringLiteral("OrvicaStudio"));
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(WIDGETS_TEST_FONT));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty())
        qFatal("cannot load the interface font %s", WIDGETS_TEST_FONT);
    QApplication::setFont(QFont(families.first()));
    return QTest::qExec(&test, argc, argv);
}

}  // namespace widgets_test

#define WIDGETS_TEST_MAIN(TestClass)                \
    int main(int argc, char** argv)                 \
    {                                               \
        TestClass test;                             \
        return widgets_test::run(test, argc, argv); \
    }
