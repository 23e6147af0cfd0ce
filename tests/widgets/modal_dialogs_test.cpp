// The modal questions and notices driven through exec() by their buttons, by
// Escape and by the window system's close request, and the texts and icons
// of every prompt kind.

#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTranslator>
#include <QToolButton>
#include <QUrl>

#include "tests/widgets/widgets_test_support.h"
#include "widgets/BatchImportPrompt.h"
#include "widgets/InfoWindow.h"
#include "widgets/PromptWindow.h"
#include "widgets/UpdateNotifyWindow.h"

using widgets_test::child;

namespace {

// What the user does to end the dialog.
struct Act {
    const char* button = nullptr;   // object name to click; null: a key or the window system
    Qt::Key key = Qt::Key_unknown;  // Key_unknown with no button: the window system's close
};
// An act that clicks the child button with this object name.
Act click(const char* button)
{
    return {button, Qt::Key_unknown};
}
// An act that types this key at the dialog.
Act press(Qt::Key key)
{
    return {nullptr, key};
}
// Neither a button nor a key, which the loop in answers reads as a close request from the window
// system.
Act frameClose()
{
    return {};
}

// One way to end one dialog, with how to read its answer and the value expected.
struct ModalCase {
    const char* name;
    // Returns a new dialog; the loop in answers takes ownership of it.
    std::function<QDialog*()> make;
    std::function<void(QDialog&)> before;  // may be empty
    Act act;
    // Reads the answer off the dialog after exec() has ended.
    std::function<int(QDialog&)> answer;
    int expected;
};

// A PromptWindow of the given kind with a fixed text and code 0.
QDialog* prompt(int type)
{
    return new PromptWindow(nullptr, type, QStringLiteral("Paste?"), 0);
}
// Each reader casts to the class its matching factory builds; pairing it with another dialog class
// would be undefined behavior.
int promptResult(QDialog& d)
{
    return static_cast<PromptWindow&>(d).result;
}
int infoResult(QDialog& d)
{
    return static_cast<InfoWindow&>(d).result;
}
int updateResult(QDialog& d)
{
    return static_cast<UpdateNotifyWindow&>(d).result;
}
int importType(QDialog& d)
{
    return static_cast<BatchImportPrompt&>(d).importType();
}

// By default two files of one group, the first being the current file; {} gives a question with no
// group files.
QDialog* importQuestion(QStringList files = {QStringLiteral("/media/VID_0001_01.mp4"),
                                             QStringLiteral("/media/VID_0001_02.mp4")})
{
    return new BatchImportPrompt(QStringLiteral("/media/VID_0001_01.mp4"), files);
}

// Clicks the Apply All box so a later button answer comes with "for all".
void tickApplyAll(QDialog& d)
{
    auto* box = child<QCheckBox>(d, "checkBoxApplyAll");
    // x = 8 at mid height is near the left end of the box, where a left-to-right check box draws
    // its indicator.
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
    // A failure here returns from this helper only; the failure is still recorded for the test.
    QVERIFY(box->isChecked());
}

// An update notice of the given type for version 1.3.0 with short notes.
QDialog* updateNotice(int type)
{
    return new UpdateNotifyWindow(nullptr, type, QStringLiteral("1.3.0"), QStringLiteral("notes"));
}

// Records the URL the notice asks the desktop to open, and whether the
// notice was still on screen at that moment.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every URL handed over, in order.
    QList<QUrl> urls;
    // Optional; while it is null, watchedVisible stays false.
    QWidget* watched = nullptr;
    bool watchedVisible = false;
public slots:
    // Looked up by the name "open" when registered as a URL handler, so it must keep this name and
    // take a const QUrl&.
    void open(const QUrl& url)
    {
        urls << url;
        // Reflects only the most recent call.
        watchedVisible = watched && watched->isVisible();
    }
};

// A catalogue that names another download page.
class PageCatalogue : public QTranslator {
public:
    explicit PageCatalogue(QString page) : m_page(std::move(page)) {}
    // Reports itself as non-empty so it is not passed over as an empty catalogue.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (qstrcmp(context, "UpdateNotifyWindow") == 0 && QByteArray(source).startsWith("https://"))
            return m_page;
        return QString();
    }

private:
    QString m_page;
};

}  // namespace

class ModalDialogsTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function, so a test that switches to "zh" leaves the next one in
    // English.
    void init() { QVERIFY(widgets_test::useCatalogue(QStringLiteral("en"))); }

    void answers()
    {
        // For the delete question the close button answers 2, like No, and Escape leaves 3, the
        // value before any answer; an unknown prompt kind, and an unknown delete kind, still
        // accept with Yes.
        const ModalCase cases[] = {
            // The prompt: Confirm accepts; Cancel, the close button, Escape and
            // the window system refuse. Escape used to leave 0, which the paste
            // question took as "Confirm".
            {"prompt notice: Confirm",
             [] { return prompt(PromptNameInUse); },
             {},
             click("pushButton_YES"),
             promptResult,
             PromptAccepted},
            {"prompt notice: close button",
             [] { return prompt(PromptNameInUse); },
             {},
             click("toolButtonClose"),
             promptResult,
             PromptRejected},
            {"prompt notice: Escape",
             [] { return prompt(PromptNameInUse); },
             {},
             press(Qt::Key_Escape),
             promptResult,
             PromptRejected},
            {"paste question: Confirm",
             [] { return prompt(PromptConfirm); },
             {},
             click("pushButton_YES"),
             promptResult,
             PromptAccepted},
            {"paste question: Cancel",
             [] { return prompt(PromptConfirm); },
             {},
             click("pushButton_NO"),
             promptResult,
             PromptRejected},
            {"paste question: close button",
             [] { return prompt(PromptConfirm); },
             {},
             click("toolButtonClose"),
             promptResult,
             PromptRejected},
            {"paste question: Escape cancels",
             [] { return prompt(PromptConfirm); },
             {},
             press(Qt::Key_Escape),
             promptResult,
             PromptRejected},
            {"paste question: window system",
             [] { return prompt(PromptConfirm); },
             {},
             frameClose(),
             promptResult,
             PromptRejected},
            {"unknown kind: Yes", [] { return prompt(0); }, {}, click("pushButton_YES"), promptResult, PromptAccepted},

            {"delete question: Yes",
             [] { return new InfoWindow(nullptr, 1); },
             {},
             click("pushButton_YES"),
             infoResult,
             1},
            {"delete question: No",
             [] { return new InfoWindow(nullptr, 2); },
             {},
             click("pushButton_NO"),
             infoResult,
             2},
            {"delete question: close button",
             [] { return new InfoWindow(nullptr, 1); },
             {},
             click("toolButton"),
             infoResult,
             2},
            {"delete question: Escape is not Yes",
             [] { return new InfoWindow(nullptr, 1); },
             {},
             press(Qt::Key_Escape),
             infoResult,
             3},
            {"delete question of unknown kind: Yes",
             [] { return new InfoWindow(nullptr, 3); },
             {},
             click("pushButton_YES"),
             infoResult,
             1},

            {"import: single",
             [] { return importQuestion(); },
             {},
             click("pushButtonSingle"),
             importType,
             BatchImportPrompt::ImportSingle},
            {"import: batch",
             [] { return importQuestion(); },
             {},
             click("pushButtonBatch"),
             importType,
             BatchImportPrompt::ImportBatch},
            {"import: single for all", [] { return importQuestion(); }, tickApplyAll, click("pushButtonSingle"),
             importType, BatchImportPrompt::ImportSingleApplyAll},
            {"import: batch for all", [] { return importQuestion(); }, tickApplyAll, click("pushButtonBatch"),
             importType, BatchImportPrompt::ImportBatchApplyAll},
            {"import with no group files: batch",
             [] { return importQuestion({}); },
             {},
             click("pushButtonBatch"),
             importType,
             BatchImportPrompt::ImportBatch},
            // Without an answer the add action stops; the value used to be unset.
            {"import: Escape",
             [] { return importQuestion(); },
             {},
             press(Qt::Key_Escape),
             importType,
             BatchImportPrompt::ImportCancelled},
            {"import: frame's close button",
             [] { return importQuestion(); },
             {},
             frameClose(),
             importType,
             BatchImportPrompt::ImportCancelled},

            {"update: close button",
             [] { return updateNotice(2); },
             {},
             click("toolButtonClose"),
             updateResult,
             UpdateNotifyWindow::Closed},
            {"update: ignore",
             [] { return updateNotice(2); },
             {},
             click("pushButton_Ignore"),
             updateResult,
             UpdateNotifyWindow::IgnoreUpdate},
            {"update: later",
             [] { return updateNotice(2); },
             {},
             click("pushButton_Later"),
             updateResult,
             UpdateNotifyWindow::UpdateLater},
            {"update: now",
             [] { return updateNotice(3); },
             {},
             click("pushButton_Update"),
             updateResult,
             UpdateNotifyWindow::UpdateNow},
            {"update: Escape",
             [] { return updateNotice(2); },
             {},
             press(Qt::Key_Escape),
             updateResult,
             UpdateNotifyWindow::Closed},
        };

        // "Update Now" must not reach a real browser.
        UrlCatcher catcher;
        // Registered before the loop because "update: now" clicks Update, which hands a page to
        // the desktop.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");

        for (const ModalCase& c : cases) {
            // Deletes each dialog when its case ends.
            std::unique_ptr<QDialog> dialog(c.make());
            QDialog& d = *dialog;
            // The action runs while exec() is running; ended tells whether exec() came back.
            const bool ended = widgets_test::execWith(d, [&] {
                // The optional step runs inside the modal loop, so for example Apply All is ticked
                // before the answer button is clicked.
                if (c.before)
                    c.before(d);
                // A button name wins over a key; with neither, the window system's close request
                // ends the dialog.
                if (c.act.button)
                    QTest::mouseClick(child<QAbstractButton>(d, c.act.button), Qt::LeftButton);
                else if (c.act.key != Qt::Key_unknown)
                    widgets_test::typeKey(d, c.act.key);
                else
                    widgets_test::closeFromWindowSystem(d);
            });
            QVERIFY2(ended, c.name);
            // Every way of ending must also hide the dialog.
            QVERIFY2(!d.isVisible(), c.name);
            // On failure the message shows the answer actually read.
            QVERIFY2(c.answer(d) == c.expected,
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.name)).arg(c.answer(d))));
        }
        // Unset so no later test hands a URL to this catcher after it is destroyed.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

    void updateNowOpensTheDownloadPageBeforeClosing()
    {
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        // Type 2, with empty notes.
        UpdateNotifyWindow notice(nullptr, 2, QStringLiteral("1.3.0"), QString());
        // Lets open() record whether this notice was still showing.
        catcher.watched = &notice;
        QVERIFY(widgets_test::execWith(
            notice, [&] { QTest::mouseClick(child<QPushButton>(notice, "pushButton_Update"), Qt::LeftButton); }));
        // Unset before the checks, so an early return from a failed check leaves no handler
        // pointing at the catcher.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(catcher.urls.size(), 1);
        QCOMPARE(catcher.urls.first(), QUrl(QStringLiteral("https://www.tarsin.invalid/download")));
        // The page was handed over while the notice was still visible, that is, before it closed.
        QVERIFY(catcher.watchedVisible);

        // Each catalogue names its own page.
        QVERIFY(widgets_test::useCatalogue(QStringLiteral("zh")));
        // Registered again, since it was unset above.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        // Type 3 offers the Update button as well.
        UpdateNotifyWindow chinese(nullptr, 3, QStringLiteral("1.3.0"), QString());
        QVERIFY(widgets_test::execWith(
            chinese, [&] { QTest::mouseClick(child<QPushButton>(chinese, "pushButton_Update"), Qt::LeftButton); }));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        // The second click appended its URL, so the last one is checked.
        QCOMPARE(catcher.urls.last(), QUrl(QStringLiteral("https://www.tarsin.invalid/zh/download")));
    }

    // The download page comes from a catalogue: a file or program address in
    // one is never handed to the desktop, a web address is.
    void updateNowOpensOnlyWebAddresses()
    {
        struct Case {
            const char* page;
            bool opened;
        };
        const Case cases[] = {{"http://mirror.example.org/get", true}, {"https://www.example.org/dl", true},
                              {"file:///usr/bin/xterm", false},        {"smb://share/setup.exe", false},
                              {"javascript:alert(1)", false},          {"https://", false}};
        // Handlers for every scheme in the table, so any URL the notice hands over lands in the
        // catcher instead of reaching the desktop.
        const QStringList schemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"),
                                  QStringLiteral("smb"), QStringLiteral("javascript")};
        for (const Case& c : cases) {
            PageCatalogue catalogue(QLatin1String(c.page));
            // Installed before the notice is built, so the notice's text lookups already see it.
            QCoreApplication::installTranslator(&catalogue);
            UrlCatcher catcher;
            for (const QString& scheme : schemes)
                QDesktopServices::setUrlHandler(scheme, &catcher, "open");
            UpdateNotifyWindow notice(nullptr, 2, QStringLiteral("1.3.0"), QString());
            const bool ended = widgets_test::execWith(
                notice, [&] { QTest::mouseClick(child<QPushButton>(notice, "pushButton_Update"), Qt::LeftButton); });
            // Cleanup comes before the checks, so a failed check leaves neither handlers nor the
            // catalogue installed.
            for (const QString& scheme : schemes)
                QDesktopServices::unsetUrlHandler(scheme);
            QCoreApplication::removeTranslator(&catalogue);
            QVERIFY2(ended, c.page);
            // The answer is UpdateNow whether or not the page was handed over.
            QCOMPARE(notice.result, int(UpdateNotifyWindow::UpdateNow));
            QVERIFY2(catcher.urls.size() == (c.opened ? 1 : 0), c.page);
            if (c.opened)
                QCOMPARE(catcher.urls.first(), QUrl(QLatin1String(c.page)));
        }
    }

    // The offered version comes from the update server too: markup in it is
    // shown as the characters it is made of.
    void updateVersionIsPlainText()
    {
        const QString version = QStringLiteral("<a href=\"file:///etc/passwd\"><b>1.3.0</b></a>");
        UpdateNotifyWindow w(nullptr, 2, version, QString());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* label = child<QLabel>(w, "label_UpdateTitle");
        // The label text keeps the tags exactly as given.
        QCOMPARE(label->text(), QStringLiteral("Find new version %1:").arg(version));
        // Plain text, so the label never renders the markup as rich text.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        // The size hint is at least as wide as the whole string, so the tag characters are laid
        // out as text and not dropped.
        QVERIFY(label->sizeHint().width() >= label->fontMetrics().horizontalAdvance(label->text()));
    }

    void promptKinds()
    {
        // The kind, the text and code given, then the expected title, the one icon left shown, the
        // message, and whether Cancel is shown.
        struct Case {
            int type;
            QString text;
            int code;
            QString title, icon, message;
            bool cancelShown;
        };
        const QString fail = QStringLiteral("label_No");
        const QString info = QStringLiteral("Info");
        // Kind 3 puts the text after "File exists: ", kinds 7 and 10 show it as given, kinds 9 and
        // 13 put the code into the message; only kind 10 shows the info icon and Cancel, and only
        // kind 16 shows the Update title and the OK icon.
        const Case cases[] = {
            {1, {}, 0, info, fail, QStringLiteral("File name is already in use"), false},
            {2,
             {},
             0,
             info,
             fail,
             QStringLiteral("Your graphic card doesn't support OpenGL 3.3. Unable to use this "
                            "feature."),
             false},
            {3, QStringLiteral("VID_0001.mp4"), 0, info, fail, QStringLiteral("File exists: VID_0001.mp4"), false},
            {4, {}, 0, info, fail, QStringLiteral("File is not produced by Orvica!"), false},
            {5, {}, 0, info, fail, QStringLiteral("File is corrupted!"), false},
            {6, {}, 0, info, fail, QStringLiteral("The file extension is not supported!"), false},
            {7, QStringLiteral("<b>writer</b> failed"), 0, info, fail, QStringLiteral("<b>writer</b> failed"), false},
            {8, {}, 0, info, fail, QStringLiteral("Please select a file!"), false},
            {9,
             {},
             2009,
             info,
             fail,
             QStringLiteral("Encoder exception (error 2009). Please restart Orvica Studio"),
             false},
            {10, QStringLiteral("Paste the settings?"), 0, info, QStringLiteral("label_info"),
             QStringLiteral("Paste the settings?"), true},
            {11, {}, 0, info, fail, QStringLiteral("Please select a file!"), false},
            {12, {}, 0, info, fail, QStringLiteral("Orvica is disconnected!"), false},
            {13, {}, 2009, info, fail, QStringLiteral("The Live stream was broken.(error 2009)"), false},
            {14, {}, 0, info, fail, QStringLiteral("Please stop live streaming before back to home page!"), false},
            {15, {}, 0, info, fail, QStringLiteral("Fail to connect the streaming server!"), false},
            {16,
             {},
             0,
             QStringLiteral("Update"),
             QStringLiteral("label_OK"),
             QStringLiteral("Orvica Studio is up to date!"),
             false},
            {17,
             {},
             0,
             info,
             fail,
             QStringLiteral("NVIDIA graphic card is not detected,This feature is not able to use."),
             false},
        };
        for (const Case& c : cases) {
            // Not shown, so the checks use isHidden, which reflects explicit hiding and not
            // on-screen visibility.
            PromptWindow w(nullptr, c.type, c.text, c.code);
            // The failure message for an icon is the kind followed by the icon's object name.
            const QByteArray name = QByteArray::number(c.type);
            QCOMPARE(child<QLabel>(w, "labelTitle")->text(), c.title);
            QCOMPARE(child<QLabel>(w, "LabInfo")->text(), c.message);
            for (const char* icon : {"label_No", "label_OK", "label_info"})
                QVERIFY2(child<QLabel>(w, icon)->isHidden() == (c.icon != QLatin1String(icon)), name + icon);
            QCOMPARE(child<QPushButton>(w, "pushButton_YES")->text(), QStringLiteral("Confirm"));
            QCOMPARE(!child<QPushButton>(w, "pushButton_NO")->isHidden(), c.cancelShown);
            if (c.cancelShown)
                QCOMPARE(child<QPushButton>(w, "pushButton_NO")->text(), QStringLiteral("Cancel"));
            // The result stays 0 until an answer is given.
            QCOMPARE(w.result, 0);
            QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
        }
    }

    void promptOfUnknownKindKeepsTheForm()
    {
        // 0 and 18 lie outside the kinds 1 to 17 in the table above.
        for (int type : {0, 18}) {
            PromptWindow w(nullptr, type, QStringLiteral("ignored"), 7);
            // Shown because the checks below use isVisible.
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QCOMPARE(child<QLabel>(w, "labelTitle")->text(), QStringLiteral("Info"));
            // The text "ignored" and code 7 appear nowhere.
            QCOMPARE(child<QLabel>(w, "LabInfo")->text(), QString());
            QCOMPARE(child<QPushButton>(w, "pushButton_YES")->text(), QStringLiteral("Yes"));
            QVERIFY(!child<QPushButton>(w, "pushButton_NO")->isVisible());
            for (const char* icon : {"label_No", "label_OK", "label_info"})
                QVERIFY(child<QLabel>(w, icon)->isVisible());
            // All three at one spot, the tip icon on top.
            QWidget* body = child<QWidget>(w, "widget_2");
            // (200, 40) is in the body's coordinates; the tip icon is the topmost child there.
            QCOMPARE(body->childAt(200, 40), child<QWidget>(w, "label_info"));
        }
    }

    void promptInChinese()
    {
        // Switches to the Chinese catalogue; init restores English for the next test.
        QVERIFY(widgets_test::useCatalogue(QStringLiteral("zh")));
        PromptWindow encoder(nullptr, PromptEncoderError, QString(), 2009);
        QCOMPARE(child<QLabel>(encoder, "LabInfo")->text(),
                 QStringLiteral("编码器异常（错误 2009），请重新启动 Orvica Studio"));
        QCOMPARE(child<QLabel>(encoder, "labelTitle")->text(), QStringLiteral("提示"));
        QCOMPARE(child<QPushButton>(encoder, "pushButton_YES")->text(), QStringLiteral("确定"));
        // The file name goes into the message unchanged, after a full-width colon.
        PromptWindow exists(nullptr, PromptFileExists, QStringLiteral("全景.mp4"), 0);
        QCOMPARE(child<QLabel>(exists, "LabInfo")->text(), QStringLiteral("文件已存在：全景.mp4"));
    }

    void deleteQuestionTexts()
    {
        struct Case {
            int kind;
            QString message;
        };
        const Case cases[] = {{1, QStringLiteral("Are you sure to delete the file?")},
                              {2, QStringLiteral("Are you sure to delete the task?")},
                              {3, QString()}};
        for (const Case& c : cases) {
            InfoWindow w(nullptr, c.kind);
            QCOMPARE(child<QLabel>(w, "LabInfo")->text(), c.message);
            // Before any answer the result is 3, the same value Escape leaves.
            QCOMPARE(w.result, 3);
            QCOMPARE(child<QPushButton>(w, "pushButton_YES")->text(), QStringLiteral("Yes"));
            QCOMPARE(child<QPushButton>(w, "pushButton_NO")->text(), QStringLiteral("No"));
        }
    }

    void importQuestionContentAndSignal()
    {
        // The current file is the second of three in its group.
        BatchImportPrompt q(QStringLiteral("/媒体/VID_0001_02.mp4"),
                            {QStringLiteral("/媒体/VID_0001_01.mp4"), QStringLiteral("/媒体/VID_0001_02.mp4"),
                             QStringLiteral("/媒体/VID_0001_03.mp4")});
        // File names are shown without their directory.
        QCOMPARE(child<QLabel>(q, "labelSingleFn")->text(), QStringLiteral("VID_0001_02.mp4"));
        auto* list = child<QListWidget>(q, "listBatchFns");
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->item(0)->text(), QStringLiteral("VID_0001_01.mp4"));
        QCOMPARE(list->item(2)->text(), QStringLiteral("VID_0001_03.mp4"));
        // Before any answer the type is ImportCancelled, read either through the getter or through
        // the "import_type" property.
        QCOMPARE(q.importType(), BatchImportPrompt::ImportCancelled);
        QCOMPARE(q.property("import_type").toInt(), int(BatchImportPrompt::ImportCancelled));

        QSignalSpy changes(&q, &BatchImportPrompt::importTypeChanged);
        // Writing the property emits once.
        q.setProperty("import_type", QVariant::fromValue(BatchImportPrompt::ImportBatch));
        q.setImportType(BatchImportPrompt::ImportBatch);  // same value: emitted again
        QCOMPARE(changes.size(), 2);

        // Apply All + Import Batch: one signal, with 3, and the question closes.
        changes.clear();
        // Ticks Apply All and then clicks Import Batch while exec() runs.
        QVERIFY(widgets_test::execWith(q, [&] {
            tickApplyAll(q);
            QTest::mouseClick(child<QPushButton>(q, "pushButtonBatch"), Qt::LeftButton);
        }));
        // Ticking the box emits nothing; only the button click does.
        QCOMPARE(changes.size(), 1);
        // The signal's argument read back as the enum.
        QCOMPARE(changes.at(0).at(0).value<BatchImportPrompt::ImportType>(), BatchImportPrompt::ImportBatchApplyAll);
        QVERIFY(!q.isVisible());
    }

    void updateNoticeForms()
    {
        struct Case {
            int type;
            bool laterShown;
        };
        // Type 2 shows Ignore and Later; type 3 shows neither; both show Update and the close
        // button.
        for (const Case& c : {Case{2, true}, Case{3, false}}) {
            UpdateNotifyWindow w(nullptr, c.type, QStringLiteral("1.3.0"), QStringLiteral("n"));
            // Shown because the checks use isVisible.
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QCOMPARE(child<QLabel>(w, "labelTitle")->text(), QStringLiteral("Update"));
            QCOMPARE(child<QLabel>(w, "label_UpdateTitle")->text(), QStringLiteral("Find new version 1.3.0:"));
            QCOMPARE(child<QPushButton>(w, "pushButton_Ignore")->isVisible(), c.laterShown);
            QCOMPARE(child<QPushButton>(w, "pushButton_Later")->isVisible(), c.laterShown);
            QVERIFY(child<QPushButton>(w, "pushButton_Update")->isVisible());
            QVERIFY(child<QToolButton>(w, "toolButtonClose")->isVisible());
        }
        // Another type keeps the form as built.
        UpdateNotifyWindow other(nullptr, 1, QStringLiteral("1.3.0"), QStringLiteral("n"));
        // Type 1 leaves both the title and the notes box empty, although a version and notes were
        // given.
        QCOMPARE(child<QLabel>(other, "label_UpdateTitle")->text(), QString());
        QCOMPARE(child<QTextEdit>(other, "textEdit_UpdateDesc")->toPlainText(), QString());
    }

    void updateNotesArePlainReadOnlyText()
    {
        // Notes come from the update server: markup and remote images stay text.
        const QString notes =
            QStringLiteral("<h1>1.3.0</h1>\n<img src=\"http://127.0.0.1:9/x.png\">\n<a href=\"x\">link</a> & 中文");
        UpdateNotifyWindow w(nullptr, 2, QStringLiteral("1.3.0"), notes);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* box = child<QTextEdit>(w, "textEdit_UpdateDesc");
        // The notes come back character for character, so nothing in them was parsed as markup.
        QCOMPARE(box->toPlainText(), notes);
        QVERIFY(box->isReadOnly());
        // With focus on the box, typed characters and a Backspace leave the text unchanged, since
        // the box is read-only.
        box->setFocus();
        QTest::keyClicks(box, QStringLiteral("typed"));
        QTest::keyClick(box, Qt::Key_Backspace);
        QCOMPARE(box->toPlainText(), notes);
    }
};

WIDGETS_TEST_MAIN(ModalDialogsTest)
#include "modal_dialogs_test.moc"
