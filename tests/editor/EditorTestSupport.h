#pragma once
// Shared by the editor window tests: the window in a chosen language, the
// modal dialogs it opens answered from inside their own event loops (and
// photographed), the preview's picture read from its frame buffer, and the
// referee pictures and videos that orvica_export makes of the same source.

#include "editor/OrvicaStudio.h"
#include "EditorMedia.h"
#include "views/RenderEngine.h"

#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Compatibility>
#include <QOpenGLWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSemaphore>
#include <QStyle>
#include <QStyleOption>
#include <QScreen>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace editor_test {

// --- outside programs -----------------------------------------------------

struct Command {
    int status = -1;
    std::string output;  // standard output and error together
};

inline Command run(const std::string& command)
{
    Command r;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return r;
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        r.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline std::string quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

// A folder of the running test's own, emptied on first use.
inline std::string scratch(const std::string& name = "")
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string id = std::string(test->test_suite_name()) + "_" + test->name();
    for (char& c : id)
        if (c == '/')
            c = '_';
    static std::string made;
    const std::string dir = std::string(ORVICA_BINARY_DIR) + "/tests/editor/scratch/" + id;
    if (made != dir) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        made = dir;
    }
    return name.empty() ? dir : dir + "/" + name;
}

// Copies a recording and the refined.xml beside it into `folder`; returns the copy.
inline std::string copyRecording(const std::string& recording, const std::string& folder)
{
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    const fs::path source(recording);
    const fs::path copy = fs::path(folder) / source.filename();
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
    const fs::path refined = source.parent_path() / "refined.xml";
    if (fs::exists(refined))
        fs::copy_file(refined, fs::path(folder) / "refined.xml", fs::copy_options::overwrite_existing);
    return copy.string();
}

// Frame `frame` of `source` as orvica_export stitches it, as BGR.
inline cv::Mat exportedFrame(const std::string& source, int frame, const std::string& options)
{
    const std::string png =
        scratch("tool_" + std::filesystem::path(source).stem().string() + "_" + std::to_string(frame) + ".png");
    std::filesystem::remove(png);
    const Command r = run(std::string(ORVICA_EXPORT_TOOL) + " --frame " + std::to_string(frame) + " " + options + " " +
                          quoted(source) + " " + quoted(png));
    EXPECT_EQ(r.status, 0) << r.output;
    return cv::imread(png, cv::IMREAD_COLOR);
}

// The largest difference of any channel of any pixel; -1 for different sizes.
inline int maxDifference(const cv::Mat& a, const cv::Mat& b)
{
    if (a.empty() || a.size() != b.size() || a.type() != b.type())
        return -1;
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    double max = 0;
    cv::minMaxLoc(diff.reshape(1), nullptr, &max);
    return static_cast<int>(max);
}

// Expects `shown` to be `expected` within one level; both are kept in the
// scratch folder as <name>_shown.png and <name>_expected.png.
inline void expectSamePicture(const cv::Mat& shown, const cv::Mat& expected, const std::string& name)
{
    cv::imwrite(scratch(name + "_shown.png"), shown);
    cv::imwrite(scratch(name + "_expected.png"), expected);
    EXPECT_LE(maxDifference(shown, expected), 1) << name << "_shown.png against _expected.png in " << scratch();
}

// --- the window -------------------------------------------------------------

inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 300000)
{
    return QTest::qWaitFor(done, timeoutMs);
}

inline void send(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Straight to the widget: the pointer of the shared X server is left
    // alone, so tests running beside this one cannot move it.
    QMouseEvent event(type, pos, w->mapToGlobal(pos), button, buttons, modifiers);
    QApplication::sendEvent(w, &event);
}

inline void click(QWidget* w, QPoint pos = QPoint(-1, -1))
{
    if (pos.x() < 0)
        pos = w->rect().center();
    send(w, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton);
    send(w, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
}

// Clicks a check box or radio button where its style takes clicks: a box
// without text takes them on its indicator only.
inline void clickButton(QAbstractButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    const bool radio = qobject_cast<QRadioButton*>(button) != nullptr;
    const QRect area = button->style()->subElementRect(
        radio ? QStyle::SE_RadioButtonClickRect : QStyle::SE_CheckBoxClickRect, &option, button);
    click(button, area.isValid() ? area.center() : button->rect().center());
}

// Picks entry `index` of a closed list with the keyboard, as a user does:
// Home, then Down.
inline void choose(QComboBox* combo, int index)
{
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
    ASSERT_EQ(combo->currentIndex(), index) << combo->objectName().toStdString();
}

inline void drag(QWidget* w, QPoint from, QPoint to, int steps = 8)
{
    send(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i)
        send(w, QEvent::MouseMove, from + (to - from) * i / steps, Qt::NoButton, Qt::LeftButton);
    send(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// Waits until `shown` holds and `view` has painted since.
bool waitDrawn(QOpenGLWidget* view, const std::function<bool()>& shown);
// What the user sees in `view`: the view drawn as it is now (BGR).
cv::Mat viewPicture(QOpenGLWidget* view);
// The view shows no picture: every pixel is the views' background colour.
bool showsNothing(const cv::Mat& picture);

// Keeps the source reader service busy until released: what the window asks
// of it meanwhile waits in its queue.
class ReaderGate {
public:
    explicit ReaderGate(SourceReader* reader);
    ~ReaderGate() { release(); }
    void release();

private:
    QSemaphore m_open;
    bool m_released = false;
};

// Where a seek bar draws its handle for `value`.
inline QPoint handleAt(QSlider* seekBar, int value)
{
    QStyleOptionSlider opt;
    opt.initFrom(seekBar);
    opt.orientation = seekBar->orientation();
    opt.minimum = seekBar->minimum();
    opt.maximum = seekBar->maximum();
    opt.sliderPosition = value;
    opt.sliderValue = value;
    opt.singleStep = seekBar->singleStep();
    opt.pageStep = seekBar->pageStep();
    opt.upsideDown = seekBar->invertedAppearance();
    return seekBar->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, seekBar).center();
}

// What a modal dialog said, as the test saw it open.
struct Seen {
    QString kind;  // the dialog's class
    QString title;
    QString message;      // a prompt's message, or the version an update offer names
    QStringList buttons;  // the texts of the buttons it offers
    QRect geometry;       // where it lay on the screen once shown
};

// Answers the modal dialogs the window opens while the test waits: the
// file dialog with the paths set by answerFileDialog, every question with
// its first button. Each dialog is photographed first.
class Modals : public QObject {
public:
    Modals();
    ~Modals() override;

    void answerFileDialog(const QStringList& paths) { m_paths = paths; }
    std::vector<Seen> seen;
    // Screenshot name of the next dialogs, with a counter appended.
    QString shotPrefix = QStringLiteral("dialog");

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // `entry`: the dialog's record in `seen`.
    void answer(QDialog* dialog, size_t entry);
    QStringList m_paths;
    QMap<QString, int> m_shots;  // dialogs photographed per prefix
};

// Saves the screen where the window and its dialogs are as
// screenshots/<name>_<language>.png.
void screenshot(const QString& name);
QString language();
// The language the next screenshots are named after, once the window has
// switched to it.
void setShotLanguage(const QString& language);

struct Window {
    // `beforeShow` sees the window made and not yet shown.
    explicit Window(const QString& language, const std::function<void(OrvicaStudio&)>& beforeShow = {});
    ~Window();
    OrvicaStudio& operator*() { return *window; }
    OrvicaStudio* operator->() { return window.get(); }

    Ui::OrvicaStudioClass& ui() { return window->form(); }
    // The home page's Editor button, as the user enters the editor.
    void openEditor();
    // The frame the preview shows of the selected source, once the render
    // worker has nothing else to do; -1 while it renders or shows another.
    int shownFrame() const;
    bool waitShown(int frame);
    // Waits until every file of the last batch is settled.
    bool waitAdded();
    // Drops one file on the window as a user does and waits until its first
    // frame is shown.
    bool dropAndShow(const std::string& path);
    // The preview's picture as it lies in the view's frame buffer (BGR).
    cv::Mat previewPicture();

    std::unique_ptr<OrvicaStudio> window;
    Modals modals;
};

// Runs one export with RENDER SELECTED and follows its progress dialog: the
// bar's values, the text it ends with, and, when cancelAt is above 0, the
// Cancel button pressed as soon as the bar reaches that value (from inside
// the report, before the next frame's).
struct ExportRun {
    std::vector<int> values;
    QString endText;
    bool endedOk = false;   // the end state was shown (and dismissed)
    QString endButton;      // the text of its button ("OK", "Failed")
    bool endImage = false;  // a state image (the tick, the cross) was shown
};
ExportRun exportSelected(Window& w, const QString& shot, int cancelAt = 0);

// A local file's URL as a file manager gives it: the name's bytes, UTF-8 or
// not, percent-encoded.
inline QUrl fileUrl(const std::string& path)
{
    return QUrl::fromEncoded("file://" + QByteArray::fromStdString(path).toPercentEncoding("/"));
}

// Drops local files onto the window as a file manager would: enter, then drop.
// Drops the URLs as a file manager does; false when the drag was refused.
bool dropUrls(QWidget* target, const QList<QUrl>& urls);
bool dropFiles(QWidget* target, const QStringList& files);

}  // namespace editor_test
