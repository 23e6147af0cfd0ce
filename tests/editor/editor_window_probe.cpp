// The editor window in a process of its own, for what a window test cannot
// change in its own process: the OpenGL driver (MESA_GL_VERSION_OVERRIDE) and
// the folder of the program (where Feedback looks for Crashvane). Prints one
// line of what happened after "probe: " (the libraries print lines too):
//   editor_window_probe editor <recording>
//       clicks the Editor button, then drops the recording on the window;
//       "page <n> glview <0|1> prompts <count> <last message|->"
//   editor_window_probe live
//       clicks the Live button; the same line
//   editor_window_probe feedback <log folder>
//       sets up this run's log as the program does, chooses Help > Feedback;
//       "feedback done" once the action has returned (it does not wait for
//       the reporter)

#include "editor/OrvicaStudio.h"
#include "qtbreakpad/feedback_utils.h"
#include "tests/editor/WindowProcess.h"
#include "views/RenderEngine.h"
#include "widgets/PromptWindow.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

void send(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

void click(QWidget* w, QPoint pos)
{
    send(w, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton);
    send(w, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
}

// Answers the prompts the window opens with OK, noting their messages.
class Prompts : public QObject {
public:
    QStringList messages;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* prompt = qobject_cast<PromptWindow*>(watched);
        if (event->type() != QEvent::Show || !prompt)
            return false;
        messages << prompt->findChild<QLabel*>(QStringLiteral("LabInfo"))->text();
        QTimer::singleShot(0, prompt, [prompt] {
            if (!QTest::qWaitForWindowExposed(prompt, 60000)) {
                prompt->reject();
                return;
            }
            QWidget* yes = prompt->findChild<QPushButton*>(QStringLiteral("pushButton_YES"));
            click(yes, yes->rect().center());
        });
        return false;
    }
};

void drop(QWidget* target, const QString& file)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
}

void printOutcome(OrvicaStudio& window, const Prompts& prompts)
{
    std::printf("probe: page %d glview %d prompts %d %s\n", window.form().Page_MainView->currentIndex(),
                window.renderEngine()->context() ? 1 : 0, static_cast<int>(prompts.messages.size()),
                prompts.messages.isEmpty() ? "-" : prompts.messages.last().toUtf8().constData());
}

int openEditor(OrvicaStudio& window, const QString& recording)
{
    Prompts prompts;
    qApp->installEventFilter(&prompts);
    Ui::OrvicaStudioClass& ui = window.form();
    click(ui.pushButton_editor, ui.pushButton_editor->rect().center());
    drop(&window, recording);
    // The preview view, once made, has its context when the source shows.
    const bool settled = QTest::qWaitFor(
        [&] { return ui.Page_MainView->currentIndex() == 0 || window.renderEngine()->context(); }, 120000);
    qApp->removeEventFilter(&prompts);
    if (!settled)
        return 1;
    printOutcome(window, prompts);
    return 0;
}

int openLive(OrvicaStudio& window)
{
    Prompts prompts;
    qApp->installEventFilter(&prompts);
    Ui::OrvicaStudioClass& ui = window.form();
    // Returns after the checks, and their prompts, are done.
    click(ui.pushButton_Live, ui.pushButton_Live->rect().center());
    qApp->removeEventFilter(&prompts);
    printOutcome(window, prompts);
    return 0;
}

int chooseFeedback(OrvicaStudio& window)
{
    Ui::OrvicaStudioClass& ui = window.form();
    click(ui.menuBar, ui.menuBar->actionGeometry(ui.menu->menuAction()).center());
    if (!QTest::qWaitForWindowExposed(ui.menu, 60000))
        return 1;
    const QPoint at = ui.menu->actionGeometry(ui.actionFeedback).center();
    send(ui.menu, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    // Returns once the reporter has been started.
    click(ui.menu, at);
    std::printf("probe: feedback done\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    prepareWindowProcess(home);
    QApplication app(argc, argv);
    nameWindowProcess();
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.1.10"));
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2)
        return 2;
    if (args.at(1) == QLatin1String("feedback")) {
        if (args.size() < 3)
            return 2;
        initFeedbackLogPath(QDir(args.at(2)));
        logRunStart();
    }
    QSettings().setValue(QStringLiteral("Language"), QStringLiteral("ENGLISH"));

    OrvicaStudio window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, 60000))
        return 1;
    if (args.at(1) == QLatin1String("editor") && args.size() >= 3)
        return openEditor(window, args.at(2));
    if (args.at(1) == QLatin1String("live"))
        return openLive(window);
    if (args.at(1) == QLatin1String("feedback"))
        return chooseFeedback(window);
    return 2;
}
