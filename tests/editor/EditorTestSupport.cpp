#include "EditorTestSupport.h"

#include "app/RenderWorker.h"
#include "app/SourceReader.h"
#include "widgets/InfoWindow.h"
#include "widgets/ProgressDialog.h"
#include "widgets/ProgressDialogBatchRender.h"
#include "widgets/PromptWindow.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QOpenGLFramebufferObject>
#include <QPainter>
#include <QProgressBar>
#include <QSettings>
#include <QUrl>

#include <opencv2/imgproc.hpp>

namespace editor_test {

namespace {

QString g_language;

}  // namespace

QString language()
{
    return g_language;
}

void setShotLanguage(const QString& language)
{
    g_language = language;
}

void screenshot(const QString& name)
{
    // Qt draws the widgets as they are now; pending layouts are done first.
    // Nothing else is delivered here: a shot may be taken inside a slot.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QString dir = QStringLiteral(ORVICA_BINARY_DIR "/tests/editor/screenshots");
    QDir().mkpath(dir);
    QWidget* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<OrvicaStudio*>(w))
            window = w;
    if (!window)
        return;
    // The window and the dialogs (About too) and menus open over it, each drawn by Qt
    // itself: the X server's screen is shared with the tests running beside
    // this one.
    QImage image = window->grab().toImage();
    QPainter painter(&image);
    QWidget* active = QApplication::activeModalWidget();
    const auto draw = [&](QWidget* w) {
        painter.drawImage(w->geometry().topLeft() - window->geometry().topLeft(), w->grab().toImage());
    };
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != window && w != active && w->isVisible() && (w->windowType() == Qt::Dialog || qobject_cast<QMenu*>(w)))
            draw(w);
    // The dialog that has the user's attention lies on top.
    if (active && active != window && active->isVisible())
        draw(active);
    painter.end();
    const QString test = QString::fromLatin1(testing::UnitTest::GetInstance()->current_test_info()->test_suite_name())
                             .section(QLatin1Char('/'), -1);
    EXPECT_TRUE(image.save(dir + QLatin1Char('/') + test + QLatin1Char('_') + name + QLatin1Char('_') + g_language +
                           QStringLiteral(".png")));
}

Modals::Modals()
{
    qApp->installEventFilter(this);
}

Modals::~Modals()
{
    qApp->removeEventFilter(this);
}

bool Modals::eventFilter(QObject* watched, QEvent* event)
{
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (event->type() != QEvent::Show || !dialog || !dialog->isWindow() || !dialog->isModal())
        return false;
    // The progress dialogs and the toasts are the test's to watch.
    if (qobject_cast<ProgressDialog*>(dialog) || qobject_cast<ProgressDialogBatchRender*>(dialog) ||
        dialog->inherits("QTextWindow"))
        return false;
    Seen s;
    s.kind = QString::fromLatin1(dialog->metaObject()->className());
    if (auto* message = dialog->findChild<QLabel*>(QStringLiteral("LabInfo")))
        s.message = message->text();
    else if (auto* version = dialog->findChild<QLabel*>(QStringLiteral("label_UpdateTitle")))
        s.message = version->text();
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->isVisibleTo(dialog))
            s.buttons << button->text();
    seen.push_back(s);
    // Answered from inside the dialog's own event loop, once it is on screen.
    QTimer::singleShot(0, dialog, [this, dialog, entry = seen.size() - 1] { answer(dialog, entry); });
    return false;
}

void Modals::answer(QDialog* dialog, size_t entry)
{
    // A loaded X server may take its time to show the dialog. One that never
    // shows is answered all the same: the test then fails instead of hanging
    // in the dialog's loop.
    const bool exposed = QTest::qWaitForWindowExposed(dialog, 60000);
    EXPECT_TRUE(exposed) << dialog->metaObject()->className() << " never shown";
    if (exposed) {
        QApplication::processEvents();
        if (entry < seen.size())
            seen[entry].geometry = dialog->frameGeometry();
        screenshot(QStringLiteral("%1_%2").arg(shotPrefix).arg(++m_shots[shotPrefix]));
    }
    if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
        auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        QString text;
        for (const QString& path : m_paths)
            text += QLatin1Char('"') + path + QStringLiteral("\" ");
        // The name completer opens its list once the dialog has read the
        // folder, at a moment a loaded machine chooses, and that list takes
        // the Return meant for the dialog: the test types without it.
        name->setCompleter(nullptr);
        // Typed before the name has the focus (the X server makes the dialog
        // active when a loaded machine lets it), every existing folder the
        // path passes through ("/", "/work", …) stays selected in the list,
        // and Return then opens that folder instead of taking the name.
        const bool focused = QTest::qWaitFor([name] { return name->hasFocus(); }, 60000);
        EXPECT_TRUE(focused) << "the file dialog's name never had the focus";
        QTest::keyClicks(name, m_paths.size() == 1 ? m_paths.first() : text.trimmed());
        QTest::keyClick(name, Qt::Key_Return);
        const bool closed = QTest::qWaitFor([files] { return !files->isVisible(); }, 60000);
        EXPECT_TRUE(closed) << "the file dialog took no name";
        if (!closed)
            files->reject();
        return;
    }
    if (auto* yes = dialog->findChild<QPushButton*>(QStringLiteral("pushButton_YES")))
        click(yes);
    else
        dialog->reject();
}

Window::Window(const QString& language, const std::function<void(OrvicaStudio&)>& beforeShow)
{
    g_language = language;
    QSettings().setValue(QStringLiteral("Language"),
                         language == QLatin1String("zh") ? QStringLiteral("CHINESE") : QStringLiteral("ENGLISH"));
    window = std::make_unique<OrvicaStudio>();
    if (beforeShow)
        beforeShow(*window);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get(), 60000));
}

Window::~Window()
{
    window.reset();
}

void Window::openEditor()
{
    click(ui().pushButton_editor);
    EXPECT_EQ(ui().Page_MainView->currentWidget(), ui().page_main);
}

int Window::shownFrame() const
{
    RenderEngine* engine = window->renderEngine();
    RenderWorker* worker = engine->worker();
    const pRenderJob job = engine->currentJob();
    if (!worker || !job || !job->frame || worker->queuedJobs() > 0 || worker->currentJob() ||
        job->frame->sourceIndex != window->currentSourceIndex())
        return -1;
    return job->absoluteIndex();
}

bool waitDrawn(QOpenGLWidget* view, const std::function<bool()>& shown)
{
    // Shown and then painted: the view draws the picture at its next paint.
    // Another job may start meanwhile; the wait then starts again.
    bool painted = false, asked = false;
    const QMetaObject::Connection paint =
        QObject::connect(view, &QOpenGLWidget::frameSwapped, [&painted] { painted = true; });
    const bool done = waitFor([&] {
        if (!shown()) {
            painted = asked = false;
            return false;
        }
        if (!asked) {
            painted = false;
            view->update();
            asked = true;
        }
        return painted;
    });
    QObject::disconnect(paint);
    return done;
}

cv::Mat viewPicture(QOpenGLWidget* view)
{
    const QImage image = view->grabFramebuffer().convertToFormat(QImage::Format_RGB888);
    const cv::Mat rgb(image.height(), image.width(), CV_8UC3, const_cast<uchar*>(image.constBits()),
                      static_cast<size_t>(image.bytesPerLine()));
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

bool showsNothing(const cv::Mat& picture)
{
    const cv::Mat background(picture.size(), picture.type(), cv::Scalar(43, 43, 42));
    return maxDifference(picture, background) <= 1;
}

ReaderGate::ReaderGate(SourceReader* reader)
{
    QMetaObject::invokeMethod(
        reader, [this] { m_open.acquire(); }, Qt::QueuedConnection);
}

void ReaderGate::release()
{
    if (!m_released)
        m_open.release();
    m_released = true;
}

bool Window::waitShown(int frame)
{
    return waitDrawn(window->renderEngine(), [this, frame] { return shownFrame() == frame; });
}

bool Window::waitAdded()
{
    return waitFor([this] { return !window->addingSources(); });
}

bool Window::dropAndShow(const std::string& path)
{
    return dropFiles(window.get(), {QString::fromStdString(path)}) && waitAdded() && waitShown(0);
}

cv::Mat Window::previewPicture()
{
    RenderEngine* engine = window->renderEngine();
    cv::Mat picture;
    engine->makeCurrent();
    // Read under the worker's display mutex: it cannot swap the buffer meanwhile.
    engine->worker()->withDisplayFront([&picture](const FrameBuffer& front) {
        auto* gl = QOpenGLContext::currentContext()->versionFunctions<QOpenGLFunctions_3_3_Compatibility>();
        picture.create(front.fbo->height(), front.fbo->width(), CV_8UC3);
        gl->initializeOpenGLFunctions();
        gl->glBindTexture(GL_TEXTURE_2D, front.fbo->texture());
        gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl->glGetTexImage(GL_TEXTURE_2D, 0, GL_BGR, GL_UNSIGNED_BYTE, picture.data);
    });
    engine->doneCurrent();
    return picture;
}

ExportRun exportSelected(Window& w, const QString& shot, int cancelAt)
{
    ExportRun run;
    ProgressDialog* dialog = w->progressDialog();
    auto* bar = dialog->findChild<QProgressBar*>(QStringLiteral("progressBar"));
    auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("pushButton_OK"));
    auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("pushButton_Cancel"));
    auto* title = dialog->findChild<QLabel*>(QStringLiteral("label_Title"));
    bool shotRunning = false;
    const QMetaObject::Connection progress = QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
        run.values.push_back(value);
        if (cancelAt > 0 && value >= cancelAt && cancel->isVisible()) {
            click(cancel);
            screenshot(shot + QStringLiteral("_canceling"));
        } else if (!shotRunning && value > 0) {
            shotRunning = true;
            screenshot(shot + QStringLiteral("_running"));
        }
    });
    // The end state is shown from inside the window's own modal loop: it is
    // read and dismissed from there.
    class OkWatcher : public QObject {
    public:
        std::function<void()> onShown;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Show)
                QTimer::singleShot(0, this, onShown);
            return false;
        }
    } watcher;
    watcher.onShown = [&] {
        // A loaded X server may take its time; the wait for endedOk fails
        // the test when the dialog never shows.
        if (!QTest::qWaitForWindowExposed(dialog, 60000))
            return;
        run.endText = title->text();
        run.endButton = ok->text();
        run.endImage = dialog->findChild<QLabel*>(QStringLiteral("labImage"))->isVisible();
        run.endedOk = true;
        screenshot(shot + QStringLiteral("_end"));
        click(ok);
    };
    ok->installEventFilter(&watcher);
    click(w.ui().pushButton_RenderSelected);
    EXPECT_TRUE(waitFor([&] { return run.endedOk && !dialog->isVisible() && w->workMode() == State::PREVIEW; }));
    ok->removeEventFilter(&watcher);
    QObject::disconnect(progress);
    return run;
}

bool dropFiles(QWidget* target, const QStringList& files)
{
    QList<QUrl> urls;
    for (const QString& file : files)
        urls << QUrl::fromLocalFile(file);
    return dropUrls(target, urls);
}

bool dropUrls(QWidget* target, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return true;
}

}  // namespace editor_test
