// What the window does around the editor, driven through its menus: the
// interface language switched at run time over the whole widget tree of the
// window and of an open dialog, kept what the user typed and remembered at
// the next start; the update check answered through the window; About; the
// boxes the window opens, over its middle wherever it lies; the
// graphics checks before the editor and live pages on an old driver and
// Feedback with this run's log (both in a probe program started for the
// purpose).

#include "EditorTestSupport.h"

#include "app/UpdateCheck.h"
#include "live/OrvicaLive.h"
#include "platform/SimulatedCamera.h"
#include "platform/maker_servers.h"
#include "qtbreakpad/feedback_utils.h"
#include "tests/app/UpdateServer.h"
#include "widgets/About.h"
#include "widgets/FileIcon.h"
#include "widgets/ProgressDialog.h"
#include "widgets/PromptWindow.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QGroupBox>
#include <QJsonArray>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <algorithm>

namespace {

using namespace editor_test;

// --- the menus, as a user opens them ----------------------------------------

// Opens `menu` from the window's menu bar and clicks `action` in it.
void chooseFromMenu(Window& w, QMenu* menu, QAction* action)
{
    QMenuBar* bar = w.ui().menuBar;
    click(bar, bar->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu, 60000)) << menu->title().toStdString();
    const QPoint at = menu->actionGeometry(action).center();
    send(menu, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    click(menu, at);
}

// --- the texts a user sees ---------------------------------------------------

struct ShownText {
    QString where;  // class and object name of the widget that shows it
    QString text;
};

void addText(std::vector<ShownText>& out, const QWidget* w, const QString& what, const QString& text)
{
    // Rich text is judged by what it shows, not by its tags.
    const QString plain = Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
    if (!plain.trimmed().isEmpty())
        out.push_back(
            {QStringLiteral("%1 %2 (%3)").arg(QLatin1String(w->metaObject()->className()), w->objectName(), what),
             plain});
}

// Every text of the widget tree under `root` (hidden pages included: they
// show when the user gets there): labels, buttons, titles, tool tips, list
// entries, list rows, menu entries; what the user types in a line edit is
// not the window's text.
std::vector<ShownText> shownTexts(QWidget* root)
{
    std::vector<ShownText> out;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        addText(out, w, QStringLiteral("tool tip"), w->toolTip());
        // The window system shows no title of a frameless window.
        if (w->isWindow() && !(w->windowFlags() & Qt::FramelessWindowHint))
            addText(out, w, QStringLiteral("title"), w->windowTitle());
        if (auto* label = qobject_cast<QLabel*>(w))
            addText(out, w, QStringLiteral("text"), label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            addText(out, w, QStringLiteral("text"), button->text());
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            addText(out, w, QStringLiteral("placeholder"), edit->placeholderText());
        if (auto* group = qobject_cast<QGroupBox*>(w))
            addText(out, w, QStringLiteral("title"), group->title());
        if (auto* menu = qobject_cast<QMenu*>(w))
            addText(out, w, QStringLiteral("title"), menu->title());
        if (auto* tabs = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < tabs->count(); ++i)
                addText(out, w, QStringLiteral("tab"), tabs->tabText(i));
        if (auto* combo = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < combo->count(); ++i)
                addText(out, w, QStringLiteral("entry %1").arg(i), combo->itemText(i));
        if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model())
            for (int row = 0; row < view->model()->rowCount(); ++row)
                for (int column = 0; column < view->model()->columnCount(); ++column)
                    addText(out, w, QStringLiteral("row %1").arg(row),
                            view->model()->index(row, column).data().toString());
        for (QAction* action : w->actions()) {
            addText(out, w, QStringLiteral("action ") + action->objectName(), action->text());
            addText(out, w, QStringLiteral("action tip ") + action->objectName(), action->toolTip());
        }
    }
    return out;
}

bool hasChinese(const QString& text)
{
    for (const QChar c : text)
        if ((c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) || (c.unicode() >= 0x3000 && c.unicode() <= 0x303F) ||
            (c.unicode() >= 0xFF00 && c.unicode() <= 0xFFEF))
            return true;
    return false;
}

// Texts that stay as they are in both languages: names, formats, numbers,
// the language menu's entries (each language named in itself) and the
// About box's two rights notices (one in each language).
bool untranslated(const QString& text, const QStringList& names)
{
    static const QStringList fixed = {
        QStringLiteral("Orvica Studio"),
        QStringLiteral("RGB"),
        QStringLiteral(".mp4(h264)"),
        QStringLiteral(".mp4(h265)"),
        QStringLiteral(".mov(ProRes)"),
        QStringLiteral(".jpg"),
        QStringLiteral(".png"),
        QStringLiteral(".exr"),
        QStringLiteral("3dh"),
        QStringLiteral("3dv"),
        QStringLiteral("3dtv"),
        QStringLiteral("English"),
        QStringLiteral("中文"),
        QStringLiteral("Copyright © Tarsin Technology. All Rights Reserved."),
        QStringLiteral("塔辛科技有限公司 版权所有"),
        QStringLiteral("www.tarsin.invalid"),
    };
    // Sizes ("3840*1920", "3840x1920"), times, numbers, ratios, versions.
    static const QRegularExpression figures(QStringLiteral("^[-+v ]*[0-9][0-9.:,*x/%+ -]*[A-Za-z]{0,3}$"));
    const QString t = text.trimmed();
    return fixed.contains(t) || names.contains(t) || figures.match(t).hasMatch();
}

// The texts of `roots` that are not in `language`: Chinese in English, and
// English (two or more Latin letters, no Chinese) in Chinese.
QStringList foreignTexts(const QList<QWidget*>& roots, int language, const QStringList& names)
{
    static const QRegularExpression latinWord(QStringLiteral("[A-Za-z]{2,}"));
    QStringList foreign;
    for (QWidget* root : roots)
        for (const ShownText& t : shownTexts(root)) {
            const bool wrong = untranslated(t.text, names)   ? false
                               : language == LanguageEnglish ? hasChinese(t.text)
                                                             : !hasChinese(t.text) && t.text.contains(latinWord);
            if (wrong)
                foreign << t.where + QStringLiteral(": ") + t.text;
        }
    return foreign;
}

// --- language --------------------------------------------------------------------

// Start in Chinese with a recording in the render queue and the About box
// open, type and choose in the render panel, then switch to English and back
// through the Language menu.
TEST(EditorLanguageTest, TheWholeWindowFollowsTheLanguageMenuAndTheNextStartToo)
{
    Window w(QStringLiteral("zh"));
    w.openEditor();
    const QString video = QString::fromStdString(editor_media::video360());
    ASSERT_TRUE(dropFiles(w.window.get(), {video}));
    ASSERT_TRUE(w.waitAdded());
    ASSERT_TRUE(w.waitShown(0));
    click(w.ui().pushButton_AddToQueue);
    ASSERT_TRUE(waitFor([&] { return w->renderList().count == 1; }));
    click(w.ui().radioButton_NavigatorRender);
    ASSERT_TRUE(w.ui().radioButton_NavigatorRender->isChecked());

    // What the user typed and chose.
    QLineEdit* width = w.ui().lineEdit_width_video360;
    width->clear();
    QTest::keyClicks(width, QStringLiteral("2000"));
    QTest::keyClicks(w.ui().lineEdit_width_image180, QStringLiteral("1234"));
    QComboBox* quality = w.ui().comboBox_render_Format_video360_limit;
    quality->setFocus();
    QTest::keyClick(quality, Qt::Key_Down);
    QTest::keyClick(quality, Qt::Key_Down);
    ASSERT_EQ(quality->currentIndex(), 2);
    QComboBox* sizes = w.ui().comboBox_Resolution_video360;
    const QStringList rowSizes = [&] {
        QStringList items;
        for (int i = 0; i < sizes->count(); ++i)
            items << sizes->itemText(i);
        return items;
    }();
    ASSERT_GE(rowSizes.size(), 2);
    sizes->setFocus();
    QTest::keyClick(sizes, Qt::Key_Down);
    const int chosenSize = sizes->currentIndex();
    // The chosen size writes its width into the edit over what was typed.
    const QString widthShown = width->text();
    ASSERT_NE(widthShown, QStringLiteral("2000"));

    chooseFromMenu(w, w.ui().menu, w.ui().actionAbout);
    About* about = w->aboutDialog();
    ASSERT_TRUE(about);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about, 60000));
    screenshot(QStringLiteral("render_page_with_about"));

    // The source's file and the queue row's output are named after it.
    const QStringList names = {QFileInfo(video).fileName(), w->renderList().items.at(0).output.baseName};
    const auto expectLanguage = [&](int language) {
        EXPECT_EQ(w->language(), language);
        const QStringList foreign = foreignTexts({w.window.get(), about}, language, names);
        EXPECT_TRUE(foreign.isEmpty()) << foreign.join(QLatin1Char('\n')).toStdString();
        // Kept across the switch: what was typed, chosen and shown, the row's own
        // sizes (not the form's), the About box open.
        EXPECT_EQ(width->text(), widthShown);
        EXPECT_EQ(w.ui().lineEdit_width_image180->text(), QStringLiteral("1234"));
        EXPECT_EQ(quality->currentIndex(), 2);
        EXPECT_EQ(sizes->currentIndex(), chosenSize);
        for (int i = 0; i < rowSizes.size() - 1; ++i)
            EXPECT_EQ(sizes->itemText(i), rowSizes.at(i));
        EXPECT_TRUE(about->isVisible());
    };
    expectLanguage(LanguageChinese);

    chooseFromMenu(w, w.ui().menu123, w.ui().actionLanguage_English);
    setShotLanguage(QStringLiteral("en"));
    expectLanguage(LanguageEnglish);
    EXPECT_EQ(QSettings().value(QStringLiteral("Language")).toString(), QStringLiteral("ENGLISH"));
    EXPECT_EQ(w.ui().menu->title(), QStringLiteral("Help"));
    screenshot(QStringLiteral("render_page_with_about"));
    about->close();
    click(w.ui().radioButton_NavigatorEditor);
    screenshot(QStringLiteral("editor_page_after_switch"));

    // On the editor page: the numbers the window wrote into the form's
    // labels stay (the yaw slider moved, the play times of the recording).
    QSlider* yaw = w.ui().horizontalSliderYaw;
    yaw->setFocus();
    QTest::keyClick(yaw, Qt::Key_PageUp);
    ASSERT_NE(yaw->value(), 0);
    const QString yawShown = w.ui().labelYawValue->text();
    const QString timesShown = w.ui().labelCurrentTime->text() + QLatin1Char(' ') + w.ui().labelDurationTime->text();
    EXPECT_EQ(timesShown, QStringLiteral("00:00.0 00:01"));
    chooseFromMenu(w, w.ui().menu123, w.ui().actionLanguage_Chinese);
    setShotLanguage(QStringLiteral("zh"));
    EXPECT_EQ(w->language(), int(LanguageChinese));
    EXPECT_EQ(w.ui().labelYawValue->text(), yawShown);
    EXPECT_EQ(w.ui().labelCurrentTime->text() + QLatin1Char(' ') + w.ui().labelDurationTime->text(), timesShown);
    const QStringList foreign = foreignTexts({w.window.get(), about}, LanguageChinese, names);
    EXPECT_TRUE(foreign.isEmpty()) << foreign.join(QLatin1Char('\n')).toStdString();
    screenshot(QStringLiteral("editor_page_after_switch"));

    // The language in force chosen again writes and changes nothing.
    QSettings().remove(QStringLiteral("Language"));
    chooseFromMenu(w, w.ui().menu123, w.ui().actionLanguage_Chinese);
    EXPECT_FALSE(QSettings().contains(QStringLiteral("Language")));

    // The next start takes the last choice.
    chooseFromMenu(w, w.ui().menu123, w.ui().actionLanguage_English);
    w.window.reset();
    OrvicaStudio next;
    EXPECT_EQ(next.language(), int(LanguageEnglish));
    EXPECT_EQ(next.form().menu->title(), QStringLiteral("Help"));
    EXPECT_TRUE(foreignTexts({&next}, LanguageEnglish, names).isEmpty());
}

// The live page without a camera: its connection label reads the one text
// for no camera when the page opens and after each switch of the language
// through the Language menu.
TEST(EditorLanguageTest, TheLivePageWithoutACameraSaysSoInEitherLanguage)
{
    tarsin::platform::sim::setExclusive(true);
    Window w(QStringLiteral("en"));
    click(w.ui().pushButton_Live);
    OrvicaLive* live = w->liveWindow();
    ASSERT_NE(live, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(live));
    const QRadioButton* connection = live->form().rb_Connect;
    EXPECT_EQ(connection->text().toStdString(), "Orvica Connect");
    EXPECT_FALSE(connection->isEnabled());
    screenshot(QStringLiteral("live_page_no_camera"));
    const struct {
        QAction* action;
        const char *language, *text;
    } switches[] = {{w.ui().actionLanguage_Chinese, "zh", "连接 Orvica"},
                    {w.ui().actionLanguage_English, "en", "Orvica Connect"}};
    for (const auto& s : switches) {
        SCOPED_TRACE(s.language);
        chooseFromMenu(w, w.ui().menu123, s.action);
        setShotLanguage(QLatin1String(s.language));
        EXPECT_EQ(connection->text().toStdString(), s.text);
        EXPECT_FALSE(connection->isEnabled());
        screenshot(QStringLiteral("live_page_no_camera"));
    }
    tarsin::platform::sim::setExclusive(false);
}

// A recording shorter than a second does not read as 0 seconds long.
TEST(EditorTimeTest, AOneSecondRecordingSpansOneSecond)
{
    Window w(QStringLiteral("en"));
    w.openEditor();
    ASSERT_TRUE(w.dropAndShow(editor_media::video360()));
    // 30 frames at 30 fps: 0.97 s from the first frame to the last.
    EXPECT_EQ(w.ui().labelDurationTime->text(), QStringLiteral("00:01"));
    EXPECT_EQ(w.ui().labelCurrentTime->text(), QStringLiteral("00:00.0"));
}

// --- update check ----------------------------------------------------------------

QByteArray offer(const char* name, int code)
{
    const QJsonObject reply{{"code", 0},
                            {"version_code", code},
                            {"version_name", QLatin1String(name)},
                            {"description", QStringLiteral("Faster export.")}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// An update server offering this version ("equal") and a newer one
// ("newer"); the window's check asks "equal".
void serveUpdates(UpdateServer& server, const QTemporaryDir& root)
{
    ASSERT_TRUE(server.start(root.path(), {{"equal", 200, offer("1.2.1.10", 1220), "answer"},
                                           {"newer", 200, offer("1.3.0.0", 1300), "answer"}}));
    QSettings().setValue(QStringLiteral("Version"), QStringLiteral("1.2.1.10"));
    QSettings().setValue(QLatin1String(maker_servers::kUpdateServerKey), server.base("equal"));
}

TEST(EditorUpdateTest, TheWindowAnswersTheUpdateCheck)
{
    QTemporaryDir root;
    UpdateServer server;
    ASSERT_NO_FATAL_FAILURE(serveUpdates(server, root));

    // The spy is in place before the start-up check can be answered.
    std::unique_ptr<QSignalSpy> spy;
    Window w(QStringLiteral("en"), [&spy](OrvicaStudio& window) {
        spy = std::make_unique<QSignalSpy>(window.updateCheck(), &UpdateCheck::answered);
    });
    QSignalSpy& answers = *spy;
    ASSERT_TRUE(waitFor([&] { return answers.count() > 0; }, 120000));
    EXPECT_EQ(answers.count(), 1);
    EXPECT_EQ(answers.at(0).at(0).value<UpdateAnswer>().outcome, UpdateAnswer::Outcome::NotNewer);
    EXPECT_TRUE(w.modals.seen.empty()) << "the start-up check is silent when up to date";

    struct Case {
        const char* reply;
        const char* kind;
        QString message;
        QStringList buttons;
    };
    const Case cases[] = {
        {"equal",
         "PromptWindow",
         PromptWindow(nullptr, PromptUpToDate, QString(), 0).findChild<QLabel*>(QStringLiteral("LabInfo"))->text(),
         {}},
        // The manual offer has only Update Now: no Ignore, no Later.
        {"newer", "UpdateNotifyWindow", QStringLiteral("1.3.0.0"), {QStringLiteral("Update Now")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        QSettings().setValue(QLatin1String(maker_servers::kUpdateServerKey), server.base(c.reply));
        const int before = answers.count();
        w.modals.seen.clear();
        w.modals.shotPrefix = QStringLiteral("update_") + QLatin1String(c.reply);
        chooseFromMenu(w, w.ui().menu, w.ui().actionUpdata);
        ASSERT_TRUE(waitFor([&] { return answers.count() > before; }, 120000));
        ASSERT_EQ(w.modals.seen.size(), 1u);
        EXPECT_EQ(w.modals.seen.at(0).kind, QLatin1String(c.kind));
        EXPECT_TRUE(w.modals.seen.at(0).message.contains(c.message)) << w.modals.seen.at(0).message.toStdString();
        if (!c.buttons.isEmpty()) {
            EXPECT_EQ(w.modals.seen.at(0).buttons, c.buttons);
        }
        // The request, field by field.
        const QList<QJsonObject> requests = server.requests(c.reply);
        ASSERT_FALSE(requests.isEmpty());
        const QJsonObject body = requests.last().value(QStringLiteral("json")).toObject();
        EXPECT_EQ(requests.last().value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
        EXPECT_EQ(body.value(QStringLiteral("language")).toString(), QStringLiteral("EN"));
        EXPECT_EQ(body.value(QStringLiteral("title")).toString(), QStringLiteral("OVSTUDIO"));
        EXPECT_EQ(body.value(QStringLiteral("version_name")).toString(), QStringLiteral("1.2.1.10"));
        EXPECT_EQ(body.value(QStringLiteral("version_code")).toInt(), 1220);
        EXPECT_FALSE(body.contains(QStringLiteral("debug")));
    }
    EXPECT_EQ(server.requests("equal").size(), 2) << "one start-up and one manual check";
}

// --- About -----------------------------------------------------------------------

TEST(EditorHelpTest, AboutOpensBesideTheWindowAndIsKept)
{
    QSettings().setValue(QStringLiteral("Version"), QStringLiteral("1.2.1.10"));
    Window w(QStringLiteral("en"));
    ASSERT_FALSE(w->aboutDialog());
    chooseFromMenu(w, w.ui().menu, w.ui().actionAbout);
    About* about = w->aboutDialog();
    ASSERT_TRUE(about);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about, 60000));
    EXPECT_FALSE(about->isModal());
    EXPECT_FALSE(QApplication::activeModalWidget());
    EXPECT_EQ(about->findChild<QLabel*>(QStringLiteral("label_Ver"))->text(), QStringLiteral("v 1.2.1.10"));
    screenshot(QStringLiteral("about"));
    click(about);
    ASSERT_TRUE(waitFor([&] { return !about->isVisible(); }, 60000));
    chooseFromMenu(w, w.ui().menu, w.ui().actionAbout);
    EXPECT_EQ(w->aboutDialog(), about) << "the box is made once";
    EXPECT_TRUE(waitFor([&] { return about->isVisible(); }, 60000));
}

// --- Feedback ----------------------------------------------------------------------

// Help > Feedback when the run log cannot be read (a folder stands at its
// name, or the file was deleted while the program ran): no report window can
// open, and the window says why, in the user's language.
TEST(EditorFeedbackTest, AnUnreadableRunLogIsToldToTheUser)
{
    const QString logPath = feedbackLogPath();
    struct Case {
        const char* name;
        bool folder;  // a folder at the log's name; else nothing there
    };
    const Case cases[] = {{"a folder", true}, {"no file", false}};
    const QMap<QString, QString> messages = {
        {QStringLiteral("en"), QStringLiteral("The log file could not be read, so no report can be sent.")},
        {QStringLiteral("zh"), QStringLiteral("无法读取日志文件，因此无法发送报告。")},
    };
    for (const Case& c : cases) {
        for (const QString& language : messages.keys()) {
            SCOPED_TRACE(std::string(c.name) + " " + language.toStdString());
            const QString log = QString::fromStdString(scratch(c.name)) + QStringLiteral("/log.txt");
            if (c.folder) {
                ASSERT_TRUE(QDir().mkpath(log));
            }
            setFeedbackLogPath(log);
            Window w(language);
            w.modals.shotPrefix = QStringLiteral("feedback_%1").arg(c.folder ? "folder" : "no_file");
            chooseFromMenu(w, w.ui().menu, w.ui().actionFeedback);
            ASSERT_EQ(w.modals.seen.size(), 1u);
            EXPECT_EQ(w.modals.seen.at(0).kind, QStringLiteral("PromptWindow"));
            EXPECT_EQ(w.modals.seen.at(0).message, messages.value(language));
        }
    }
    setFeedbackLogPath(logPath);
}

// --- where the boxes open ------------------------------------------------------------

// The window and the boxes open over it as they lie on the screen, drawn by
// Qt itself (the X server's screen is shared with the tests running beside
// this one), saved as screenshots/<suite>_<name>_screen_<language>.png.
void screenPicture(Window& w, const QString& name)
{
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QImage image(w->screen()->geometry().size(), QImage::Format_RGB32);
    image.fill(QColor(20, 60, 20));
    QPainter painter(&image);
    painter.drawImage(w->frameGeometry().topLeft(), w->grab().toImage());
    for (QWidget* box : QApplication::topLevelWidgets())
        if (box != w.window.get() && box->isVisible() && box->windowType() == Qt::Dialog)
            painter.drawImage(box->frameGeometry().topLeft(), box->grab().toImage());
    painter.end();
    screenshot(name);  // the window's own picture beside it
    const QString dir = QStringLiteral(ORVICA_BINARY_DIR "/tests/editor/screenshots/");
    const QString suite = QString::fromLatin1(testing::UnitTest::GetInstance()->current_test_info()->test_suite_name());
    EXPECT_TRUE(image.save(dir + suite + QLatin1Char('_') + name + QStringLiteral("_screen_") + language() +
                           QStringLiteral(".png")));
}

// A box the window opened lies over its middle. Qt puts a dialog 10 px left
// of and 40 px above the middle of its parent, room for a frame and a title
// bar that the window system may add around it (these windows have none).
void expectOverTheMiddle(const QRect& box, const QRect& window, const QString& what)
{
    const QPoint offset = box.center() - window.center();
    std::printf("%s: %d px across, %d px down of the middle\n", qPrintable(what), offset.x(), offset.y());
    EXPECT_LE(std::abs(offset.x()), 11) << what.toStdString() << " lies " << offset.x() << " px across of the middle";
    EXPECT_LE(std::abs(offset.y()), 40) << what.toStdString() << " lies " << offset.y() << " px down of the middle";
}

// The window moved away from the screen's top-left corner, as its user
// drags it by its title bar; the X server has it there once it is exposed again.
void placeWindow(Window& w, QPoint at)
{
    w->move(at);
    ASSERT_TRUE(waitFor([&] { return w->frameGeometry().topLeft() == at; }, 60000));
    QApplication::processEvents();
}

// Every box the window opens lies over the middle of the window, wherever
// the window is: About, twice with the window moved in between; the update
// check's offer and its up-to-date prompt; the prompt of a file that cannot
// be opened; the toast of a queued source; the export's progress; the
// question before a source is deleted.
TEST(EditorDialogPlacementTest, BoxesOpenOverTheMiddleOfTheWindow)
{
    QTemporaryDir root;
    UpdateServer server;
    ASSERT_NO_FATAL_FAILURE(serveUpdates(server, root));
    // The start-up check is answered (silently) before the first manual one.
    std::unique_ptr<QSignalSpy> answers;
    Window w(QStringLiteral("en"), [&answers](OrvicaStudio& window) {
        answers = std::make_unique<QSignalSpy>(window.updateCheck(), &UpdateCheck::answered);
    });
    ASSERT_TRUE(waitFor([&] { return answers->count() > 0; }, 120000));
    w.openEditor();
    ASSERT_NO_FATAL_FAILURE(placeWindow(w, QPoint(600, 220)));

    chooseFromMenu(w, w.ui().menu, w.ui().actionAbout);
    About* about = w->aboutDialog();
    ASSERT_TRUE(about);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about, 60000));
    screenPicture(w, QStringLiteral("about"));
    expectOverTheMiddle(about->frameGeometry(), w->frameGeometry(), QStringLiteral("About"));
    click(about);
    ASSERT_TRUE(waitFor([&] { return !about->isVisible(); }, 60000));
    ASSERT_NO_FATAL_FAILURE(placeWindow(w, QPoint(150, 100)));
    chooseFromMenu(w, w.ui().menu, w.ui().actionAbout);
    ASSERT_TRUE(waitFor([&] { return about->isVisible(); }, 60000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about, 60000));
    screenPicture(w, QStringLiteral("about_window_moved"));
    expectOverTheMiddle(about->frameGeometry(), w->frameGeometry(), QStringLiteral("About, the window moved"));
    click(about);
    ASSERT_TRUE(waitFor([&] { return !about->isVisible(); }, 60000));

    // The questions and notices, each answered once it is on the screen.
    const auto expectModal = [&](const char* kind, const std::function<void()>& open) {
        SCOPED_TRACE(kind);
        const size_t before = w.modals.seen.size();
        w.modals.shotPrefix = QStringLiteral("placement_") + QLatin1String(kind);
        open();
        ASSERT_TRUE(
            waitFor([&] { return w.modals.seen.size() > before && w.modals.seen.back().geometry.isValid(); }, 120000));
        EXPECT_EQ(w.modals.seen.back().kind, QLatin1String(kind));
        expectOverTheMiddle(w.modals.seen.back().geometry, w->frameGeometry(), QLatin1String(kind));
    };
    ASSERT_NO_FATAL_FAILURE(placeWindow(w, QPoint(700, 260)));
    expectModal("PromptWindow", [&] { chooseFromMenu(w, w.ui().menu, w.ui().actionUpdata); });
    QSettings().setValue(QLatin1String(maker_servers::kUpdateServerKey), server.base("newer"));
    expectModal("UpdateNotifyWindow", [&] { chooseFromMenu(w, w.ui().menu, w.ui().actionUpdata); });
    expectModal("PromptWindow",
                [&] { ASSERT_TRUE(dropFiles(w.window.get(), {QString::fromStdString(editor_media::garbage())})); });
    ASSERT_TRUE(w.waitAdded());

    // The toast of a queued source, the export's progress, then the question
    // before the source goes.
    ASSERT_TRUE(w.dropAndShow(editor_media::video360()));
    const int video = w->sources().findSource(QString::fromStdString(editor_media::video360()));
    ASSERT_GE(video, 0);
    click(w.ui().pushButton_AddToQueue);
    const QList<QDialog*> boxes = w->findChildren<QDialog*>();
    const auto toast = std::find_if(boxes.begin(), boxes.end(),
                                    [](QDialog* box) { return box->inherits("QTextWindow") && box->isVisible(); });
    ASSERT_NE(toast, boxes.end());
    expectOverTheMiddle((*toast)->frameGeometry(), w->frameGeometry(), QStringLiteral("the queue's toast"));
    click(w.ui().pushButton_Render);
    ASSERT_EQ(w->renderList().count, 2);
    const ExportRun run = exportSelected(w, QStringLiteral("placement_progress"));
    EXPECT_TRUE(run.endedOk);
    expectOverTheMiddle(w->progressDialog()->frameGeometry(), w->frameGeometry(), QStringLiteral("the progress"));
    click(w.ui().radioButton_NavigatorEditor);
    click(w->sources().items.at(video).icon);
    expectModal("InfoWindow", [&] { click(w.ui().pushButton_Delete); });
}

// --- in a probe program ------------------------------------------------------------

struct ProbeRun {
    int exitCode = -1;
    QString output;  // the probe's line, without "probe: " (libraries print lines too)
};

ProbeRun runProbe(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(program, args);
    ProbeRun r;
    if (!probe.waitForFinished(600000)) {
        probe.kill();
        probe.waitForFinished();
        ADD_FAILURE() << "the probe did not end";
        return r;
    }
    r.exitCode = probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
    for (const QString& line : QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("probe: ")))
            r.output = line.mid(7).trimmed();
    return r;
}

// On a driver that offers only OpenGL 2.1 the Editor button and a drop on
// the home page each show the prompt and make no GL view, and Live shows it
// without asking for the GPU device; on the driver's own 4.5 the editor
// opens and previews the dropped recording, and Live opens its page (the GPU
// layer reports its device).
TEST(EditorOpenGLTest, TheEditorAndLiveNeedOpenGL33)
{
    const QString video = QString::fromStdString(editor_media::video360());
    const char* const noOpenGL = "Your graphic card doesn't support OpenGL 3.3. Unable to use this feature.";
    struct Case {
        const char* override;  // MESA_GL_VERSION_OVERRIDE; null: the driver's own
        QStringList args;
        QString expected;
    };
    const Case cases[] = {
        {"2.1",
         {QStringLiteral("editor"), video},
         QStringLiteral("page 0 glview 0 prompts 2 ") + QLatin1String(noOpenGL)},
        {"2.1", {QStringLiteral("live")}, QStringLiteral("page 0 glview 0 prompts 1 ") + QLatin1String(noOpenGL)},
        {nullptr, {QStringLiteral("editor"), video}, QStringLiteral("page 1 glview 1 prompts 0 -")},
        {nullptr, {QStringLiteral("live")}, QStringLiteral("page 2 glview 0 prompts 0 -")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.override ? c.override : "driver") + " " + c.args.first().toStdString());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("MESA_GL_VERSION_OVERRIDE"));
        if (c.override)
            env.insert(QStringLiteral("MESA_GL_VERSION_OVERRIDE"), QLatin1String(c.override));
        const ProbeRun r = runProbe(QStringLiteral(EDITOR_WINDOW_PROBE), c.args, env);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.output, c.expected);
    }
}

// Help > Feedback starts Crashvane beside the program with this run's log:
// the probe copied into a folder of its own, a stand-in Crashvane beside it
// that writes down its command line. Whatever the last run left in the log
// (nothing, a file at the run log's size limit, a last line cut short), this
// run's records make the command line.
TEST(EditorFeedbackTest, FeedbackStartsTheReporterWithThisRunsLog)
{
    QTemporaryDir root;
    const QString bin = root.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    const QString program = bin + QStringLiteral("/OrvicaStudio");
    ASSERT_TRUE(QFile::copy(QStringLiteral(EDITOR_WINDOW_PROBE), program));
    const QString stub = bin + QStringLiteral("/Crashvane");
    {
        QFile f(stub);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Written beside and renamed: the test reads it as soon as it exists.
        f.write(
            "#!/usr/bin/python3\nimport json, os, sys\n"
            "with open(os.environ['STUB_RECORD'] + '.tmp', 'w', encoding='utf-8') as f:\n"
            "    json.dump(sys.argv[1:], f)\n"
            "os.replace(os.environ['STUB_RECORD'] + '.tmp', os.environ['STUB_RECORD'])\n");
    }
    for (const QString& file : {stub, program})
        QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::ExeOwner);

    const QByteArray earlier =
        "I20261212 22:36:44.123456  4242 writer.cpp:88] [OrvicaLog] finished -> true\n"
        "I20261212 22:36:44.123456  4242 writer.cpp:88] writing fra";
    struct Case {
        const char* name;
        qint64 size;  // of the earlier log, its last lines at the end (sparse before); 0: none
        QByteArray tail;
    };
    const Case cases[] = {
        {"no earlier log", 0, {}},
        {"at the limit", kRunLogLimitBytes, earlier + "me 41\n"},
        {"cut mid-line", earlier.size(), earlier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString logDir = root.filePath(QLatin1String(c.name));
        const QString log = logDir + QStringLiteral("/log.txt");
        if (c.size > 0) {
            QDir().mkpath(logDir);
            QFile f(log);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_TRUE(f.resize(c.size - c.tail.size()));
            ASSERT_TRUE(f.seek(c.size - c.tail.size()));
            ASSERT_EQ(f.write(c.tail), c.tail.size());
        }
        const QString record = root.filePath(QStringLiteral("arguments.json"));
        QFile::remove(record);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("STUB_RECORD"), record);
        const ProbeRun r = runProbe(program, {QStringLiteral("feedback"), logDir}, env);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.output, QStringLiteral("feedback done"));

        // The editor does not wait for the reporter; its record is waited for.
        QDeadlineTimer guard(120000);
        while (!QFile::exists(record) && !guard.hasExpired())
            QThread::msleep(10);
        QFile f(record);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "the reporter was not started";
        const QJsonArray args = QJsonDocument::fromJson(f.readAll()).array();
        ASSERT_EQ(args.size(), 8);
        EXPECT_FALSE(args.at(1).toString().isEmpty());
        EXPECT_EQ(args.at(2).toString(), QStringLiteral("OrvicaStudio"));
        EXPECT_EQ(args.at(3).toString(), QStringLiteral("1.2.1.10"));
        EXPECT_EQ(args.at(6).toString(), program);
        EXPECT_EQ(args.at(7).toString(), log);
        QFile logFile(log);
        ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
        const QByteArray text = logFile.readAll();
        EXPECT_TRUE(text.contains("[execute crash handler] " + QFile::encodeName(stub)))
            << text.right(2000).toStdString();
    }
}

}  // namespace
