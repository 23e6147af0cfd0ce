// The live window's form as the window and the user meet it: the objects the
// window reaches by name and its handlers bound by name, the state setupUi
// leaves, the masked stream key, language switches that change words only,
// and sheets whose images all exist.

#include "tests/live/LiveFormTestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QToolBar>

namespace {

using live_test::Catalogue;
using live_test::Window;

// Warnings and errors Qt reports while a test runs (sheets it cannot parse,
// handlers without a signal, sheets for objects that do not exist).
QStringList g_warnings;

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings << message;
}

// A window with the handlers that the live window binds by name, counting
// each call.
class HandlerWindow : public QMainWindow {
    Q_OBJECT

public:
    QStringList calls;
    int modeIndex = -1;
    bool view360Checked = false;

public slots:
    void on_toolButton_livedefault_clicked() { calls << QStringLiteral("livedefault"); }
    void on_toolButton_livewait_clicked() { calls << QStringLiteral("livewait"); }
    void on_toolButton_livestop_clicked() { calls << QStringLiteral("livestop"); }
    void on_toolButton_livestopwait_clicked() { calls << QStringLiteral("livestopwait"); }
    void on_lineEdit_OutputFile_editingFinished() { calls << QStringLiteral("OutputFile"); }
    void on_lineEdit_Key_editingFinished() { calls << QStringLiteral("Key"); }
    void on_checkBoxlive360_toggled(bool checked)
    {
        calls << QStringLiteral("live360");
        view360Checked = checked;
    }
    void on_comboBox_Mode_currentIndexChanged(int index)
    {
        calls << QStringLiteral("Mode");
        modeIndex = index;
    }
};

}  // namespace

class FormTest : public QObject {
    Q_OBJECT

private slots:
    // The window finds its widgets through the form's members and, for its
    // connections and lists, by these classes.
    void objectsTheWindowReaches()
    {
        Window w;
        struct Reached {
            QObject* member;
            const char* className;
            const char* name;
        };
        const Reached reached[] = {
            {w.ui.centralWidget, "QWidget", "centralWidget"},
            {w.ui.navigator_main, "QWidget", "navigator_main"},
            {w.ui.stackedWidgetMain, "QStackedWidget", "stackedWidgetMain"},
            {w.ui.stackedWidget_Bottom, "QStackedWidget", "stackedWidget_Bottom"},
            {w.ui.horizontalLayout_LivePreview, "QHBoxLayout", "horizontalLayout_LivePreview"},
            {w.ui.widget_livepreviewbottom, "QWidget", "widget_livepreviewbottom"},
            {w.ui.widget_live_angle360, "WidgetImageAngle", "widget_live_angle360"},
            {w.ui.checkBoxlive360, "QCheckBox", "checkBoxlive360"},
            {w.ui.rb_Connect, "QRadioButton", "rb_Connect"},
            {w.ui.label_loop, "QScrollLabel", "label_loop"},
            {w.ui.toolButtonconnect_Refresh, "QToolButton", "toolButtonconnect_Refresh"},
            {w.ui.radioButton_mode360, "QRadioButton", "radioButton_mode360"},
            {w.ui.radioButton_mode180, "QRadioButton", "radioButton_mode180"},
            {w.ui.comboBox_Mode, "QComboBox", "comboBox_Mode"},
            {w.ui.comboBoxResolution, "QComboBox", "comboBoxResolution"},
            {w.ui.spinBoxBitrate, "QSpinBoxControl", "spinBoxBitrate"},
            {w.ui.comboBoxAudio, "QComboBox", "comboBoxAudio"},
            {w.ui.toolButton_AudioRefresh, "QToolButton", "toolButton_AudioRefresh"},
            {w.ui.checkBox_mic, "QCheckBox", "checkBox_mic"},
            {w.ui.horizontalSlider_mic, "QSlider", "horizontalSlider_mic"},
            {w.ui.label_mic, "QLabel", "label_mic"},
            {w.ui.checkBox_voice, "QCheckBox", "checkBox_voice"},
            {w.ui.horizontalSlider_voice, "QSlider", "horizontalSlider_voice"},
            {w.ui.label_voice, "QLabel", "label_voice"},
            {w.ui.lineEdit_OutputFile, "LineEditUserControl", "lineEdit_OutputFile"},
            {w.ui.lineEdit_Key, "LineEditUserControl", "lineEdit_Key"},
            {w.ui.toolButton_livedefault, "QToolButton", "toolButton_livedefault"},
            {w.ui.toolButton_livewait, "QToolButton", "toolButton_livewait"},
            {w.ui.toolButton_livestop, "QToolButton", "toolButton_livestop"},
            {w.ui.toolButton_livestopwait, "QToolButton", "toolButton_livestopwait"},
            {w.ui.lab_lossframes, "QLabel", "lab_lossframes"},
            {w.ui.lablostframes, "QLabel", "lablostframes"},
            {w.ui.lab_framerate, "QLabel", "lab_framerate"},
            {w.ui.labfps, "QLabel", "labfps"},
            {w.ui.label_bitrate, "QLabel", "label_bitrate"},
            {w.ui.labbitrate, "QLabel", "labbitrate"},
            {w.ui.label_livetext, "QLabel", "label_livetext"},
            {w.ui.labLiveTime, "QLabel", "labLiveTime"},
        };
        for (const Reached& r : reached) {
            QObject* found = w.window.findChild<QObject*>(QLatin1String(r.name));
            QVERIFY2(found, r.name);
            QCOMPARE(found, r.member);
            QCOMPARE(QLatin1String(found->metaObject()->className()), QLatin1String(r.className));
        }
        QCOMPARE(w.window.objectName(), QStringLiteral("OrvicaLiveClass"));
        // The window's own name, when it has one, is kept.
        QMainWindow named;
        named.setObjectName(QStringLiteral("live"));
        Ui::OrvicaLiveClass ui;
        ui.setupUi(&named);
        QCOMPARE(named.objectName(), QStringLiteral("live"));
    }

    // The form binds the window's eight handlers by name, each to the input
    // it stands for, and builds and polishes without a single warning.
    void handlersAreBoundByName()
    {
        g_warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
        HandlerWindow window;
        Ui::OrvicaLiveClass ui;
        ui.setupUi(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (QWidget* widget : window.findChildren<QWidget*>())
            widget->ensurePolished();
        qInstallMessageHandler(previous);
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
        QVERIFY(window.calls.isEmpty());

        for (QToolButton* b :
             {ui.toolButton_livedefault, ui.toolButton_livewait, ui.toolButton_livestop, ui.toolButton_livestopwait}) {
            // One button at a time, as the window shows them.
            for (QToolButton* other : {ui.toolButton_livedefault, ui.toolButton_livewait, ui.toolButton_livestop,
                                       ui.toolButton_livestopwait})
                other->setVisible(other == b);
            QTest::mouseClick(b, Qt::LeftButton);
        }
        QCOMPARE(window.calls, (QStringList{"livedefault", "livewait", "livestop", "livestopwait"}));

        window.calls.clear();
        for (QLineEdit* edit :
             {static_cast<QLineEdit*>(ui.lineEdit_OutputFile), static_cast<QLineEdit*>(ui.lineEdit_Key)}) {
            edit->setFocus();
            QTest::keyClicks(edit, QStringLiteral("abc"));
            QTest::keyClick(edit, Qt::Key_Return);
        }
        QCOMPARE(window.calls, (QStringList{"OutputFile", "Key"}));

        window.calls.clear();
        ui.widget_livepreviewbottom->setMaximumHeight(50);
        QTest::mouseClick(ui.checkBoxlive360, Qt::LeftButton, {}, QPoint(12, 12));
        QVERIFY(window.view360Checked);
        ui.comboBox_Mode->setEnabled(true);
        ui.comboBox_Mode->setFocus();
        QTest::keyClick(ui.comboBox_Mode, Qt::Key_Up);
        QCOMPARE(window.calls, (QStringList{"live360", "Mode"}));
        QCOMPARE(window.modeIndex, 0);
    }

    void stateAfterSetup()
    {
        Window w;
        QCOMPARE(w.ui.stackedWidgetMain->currentWidget(), w.ui.pageLive);
        QCOMPARE(w.ui.stackedWidget->currentWidget(), w.ui.page_live);
        QCOMPARE(w.ui.stackedWidget_Bottom->currentWidget(), w.ui.page_7);

        QCOMPARE(w.ui.comboBox_Mode->currentText(), QStringLiteral("Stereo"));
        QVERIFY(!w.ui.comboBox_Mode->isEnabled());
        QVERIFY(w.ui.radioButton_mode360->isChecked());
        QVERIFY(!w.ui.radioButton_mode180->isChecked());
        QVERIFY(!w.ui.rb_Connect->isEnabled());
        QVERIFY(w.ui.rb_Connect->isChecked());
        QCOMPARE(w.ui.rb_Connect->text(), QStringLiteral("Disconnected"));
        QCOMPARE(w.ui.comboBoxResolution->currentText(), QStringLiteral("3840x1920"));
        QCOMPARE(w.ui.comboBoxAudio->count(), 0);
        QCOMPARE(w.ui.lineEdit_OutputFile->text(), QStringLiteral("rtmp://localhost/live/orvica"));
        QVERIFY(w.ui.lineEdit_Key->text().isEmpty());
        QCOMPARE(w.ui.labLiveTime->text(), QStringLiteral("00:00:00"));
        for (QLabel* number : {w.ui.lablostframes, w.ui.labfps, w.ui.labbitrate})
            QCOMPARE(number->text(), QStringLiteral("0"));

        // One rectangle for the four stream buttons.
        for (QToolButton* b : w.streamButtons()) {
            QCOMPARE(b->geometry(), QRect(10, 50, 101, 41));
            QCOMPARE(b->minimumSize(), QSize(101, 41));
            QCOMPARE(b->maximumSize(), QSize(101, 41));
        }
        QCOMPARE(w.ui.widget_livepreviewbottom->minimumHeight(), 50);
        QCOMPARE(w.ui.widget_livepreviewbottom->maximumHeight(), 30);

        QCOMPARE(w.window.size(), QSize(1057, 759));
        QCOMPARE(w.window.windowTitle(), QStringLiteral("Orvica Live"));
        // An icon whose file cannot be read is still not null: read its picture.
        QVERIFY(!w.window.windowIcon().pixmap(32).isNull());
        QCOMPARE(w.window.menuWidget(), nullptr);
        QCOMPARE(w.window.findChild<QStatusBar*>(), nullptr);
        QCOMPARE(w.window.findChild<QToolBar*>(), nullptr);
        for (QAction* a : {w.ui.actionAddFile, w.ui.actionExit, w.ui.actionAbout_Orvica, w.ui.actionAbout_Studio})
            QVERIFY(a->associatedWidgets().isEmpty());
        QCOMPARE(w.ui.actionAddFile->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    }

    // The levels and the bit rate as a user sets them: the number beside a
    // slider follows it to its end; a typed bit rate is bounded to 1..50.
    void levelsAndBitRate()
    {
        Window w;
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        struct Level {
            QSlider* slider;
            QLabel* label;
            int maximum;
        };
        for (const Level& l : {Level{w.ui.horizontalSlider_mic, w.ui.label_mic, 150},
                               Level{w.ui.horizontalSlider_voice, w.ui.label_voice, 100}}) {
            QCOMPARE(l.slider->value(), 100);
            QCOMPARE(l.label->text(), QStringLiteral("100"));
            l.slider->setFocus();
            QTest::keyClick(l.slider, Qt::Key_End);
            QCOMPARE(l.slider->value(), l.maximum);
            QCOMPARE(l.label->text(), QString::number(l.maximum));
            QTest::keyClick(l.slider, Qt::Key_Home);
            QCOMPARE(l.label->text(), QStringLiteral("0"));
        }

        QCOMPARE(w.ui.spinBoxBitrate->value(), 4);
        struct Typed {
            const char* text;
            int value;
        };
        for (const Typed& t : {Typed{"80", 50}, Typed{"0", 1}, Typed{"12", 12}}) {
            w.ui.spinBoxBitrate->setFocus();
            w.ui.spinBoxBitrate->selectAll();
            QTest::keyClicks(w.ui.spinBoxBitrate, QLatin1String(t.text));
            QTest::keyClick(w.ui.spinBoxBitrate, Qt::Key_Return);
            QCOMPARE(w.ui.spinBoxBitrate->value(), t.value);
        }
    }

    // The stream key never appears on screen nor on the clipboard, in either
    // language, and a language switch keeps it.
    void streamKeyIsMasked()
    {
        Window w;
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        const QString key = QStringLiteral("live_8431_secretkey");
        w.ui.lineEdit_Key->setFocus();
        QTest::keyClicks(w.ui.lineEdit_Key, key);
        QCOMPARE(w.ui.lineEdit_Key->text(), key);
        QVERIFY(!w.ui.lineEdit_Key->displayText().contains(QStringLiteral("secret")));
        QCOMPARE(w.ui.lineEdit_Key->displayText().size(), key.size());

        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::keyClick(w.ui.lineEdit_Key, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w.ui.lineEdit_Key, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        QCOMPARE(w.ui.lineEdit_Key->text(), key);

        Catalogue zh(QStringLiteral("zh"));
        QVERIFY(zh.loaded());
        w.ui.retranslateUi(&w.window);
        QCOMPARE(w.ui.lineEdit_Key->text(), key);
        QCOMPARE(w.ui.lineEdit_Key->echoMode(), QLineEdit::Password);
    }

    // In Chinese no word is left in English but names (Orvica, Studio) and
    // the shortcut; the server address is no word and stays.
    void chineseLeavesNoEnglishWord()
    {
        Window w;
        Catalogue zh(QStringLiteral("zh"));
        QVERIFY(zh.loaded());
        w.ui.retranslateUi(&w.window);
        const QSet<QString> kept{"Orvica", "Studio", "Ctrl", "O", "x"};
        const QString address = w.ui.lineEdit_OutputFile->text();
        const QRegularExpression word(QStringLiteral("[A-Za-z]+"));
        for (const QString& text : live_test::visibleTexts(w.window)) {
            if (text == address)
                continue;
            auto it = word.globalMatch(text);
            while (it.hasNext()) {
                const QString latin = it.next().captured();
                QVERIFY2(kept.contains(latin), qPrintable(text));
            }
        }
        QCOMPARE(w.ui.toolButton_livedefault->text(), QStringLiteral("直播"));
        QCOMPARE(w.ui.label_9->text(), QStringLiteral("串流密钥"));
        QCOMPARE(w.ui.comboBox_Mode->currentText(), QStringLiteral("立体"));
    }

    // In English the one Chinese source text gets its English word.
    void englishLeavesNoChineseText()
    {
        Window w;
        {
            Catalogue zh(QStringLiteral("zh"));
            w.ui.retranslateUi(&w.window);
        }
        Catalogue en(QStringLiteral("en"));
        QVERIFY(en.loaded());
        w.ui.retranslateUi(&w.window);
        const QRegularExpression han(QStringLiteral("\\p{Han}"));
        for (const QString& text : live_test::visibleTexts(w.window))
            QVERIFY2(!text.contains(han), qPrintable(text));
        QCOMPARE(w.ui.label_6->text(), QStringLiteral("Home"));
        QCOMPARE(w.ui.toolButton_livestop->text(), QStringLiteral("Stop Live"));
    }

    // A language switch changes words only: what the window filled in and
    // what the user chose and typed stays as it was.
    void languageSwitchKeepsValues()
    {
        Window w;
        const QStringList sizes{"3840x2160", "3840x1920", "2880x1440", "2560x1440", "1920x1080", "1920x960"};
        w.ui.comboBoxResolution->clear();
        w.ui.comboBoxResolution->addItems(sizes);
        w.ui.comboBoxResolution->setCurrentIndex(0);
        w.ui.comboBoxAudio->addItems({"Orvica Audio", "Built-in Microphone"});
        w.ui.comboBoxAudio->setCurrentIndex(1);
        w.ui.comboBox_Mode->setCurrentIndex(0);
        w.ui.radioButton_mode180->setChecked(true);
        w.ui.horizontalSlider_mic->setValue(37);
        w.ui.horizontalSlider_voice->setValue(0);
        w.ui.spinBoxBitrate->setValue(20);
        w.ui.lineEdit_OutputFile->setText(QStringLiteral("rtmp://127.0.0.1:1935/app"));
        w.ui.labLiveTime->setText(QStringLiteral("01:02:03"));
        w.ui.labbitrate->setText(QStringLiteral("4.1"));
        w.ui.rb_Connect->setText(QStringLiteral("OV2207A0001"));

        for (const char* language : {"zh", "en"}) {
            Catalogue catalogue{QLatin1String(language)};
            QVERIFY(catalogue.loaded());
            w.ui.retranslateUi(&w.window);
            QStringList items;
            for (int i = 0; i < w.ui.comboBoxResolution->count(); ++i)
                items << w.ui.comboBoxResolution->itemText(i);
            QCOMPARE(items, sizes);
            QCOMPARE(w.ui.comboBoxResolution->currentIndex(), 0);
            QCOMPARE(w.ui.comboBoxAudio->currentText(), QStringLiteral("Built-in Microphone"));
            QCOMPARE(w.ui.comboBox_Mode->currentIndex(), 0);
            QCOMPARE(w.ui.comboBox_Mode->count(), 2);
            QVERIFY(w.ui.radioButton_mode180->isChecked());
            QCOMPARE(w.ui.label_mic->text(), QStringLiteral("37"));
            QCOMPARE(w.ui.label_voice->text(), QStringLiteral("0"));
            QCOMPARE(w.ui.spinBoxBitrate->value(), 20);
            QCOMPARE(w.ui.lineEdit_OutputFile->text(), QStringLiteral("rtmp://127.0.0.1:1935/app"));
            QCOMPARE(w.ui.labLiveTime->text(), QStringLiteral("01:02:03"));
            QCOMPARE(w.ui.labbitrate->text(), QStringLiteral("4.1"));
        }
        // The connection state is a word of the form until the window puts
        // the camera's serial number there again.
        QCOMPARE(w.ui.rb_Connect->text(), QStringLiteral("Disconnected"));
    }

    // Every picture a sheet of the form names is in the program's resources.
    void everyImageTheSheetsNameExists()
    {
        Window w;
        QStringList sheets{w.window.styleSheet()};
        for (QWidget* widget : w.window.findChildren<QWidget*>())
            sheets << widget->styleSheet();
        const QRegularExpression url(QStringLiteral("url\\(\"?([^\")]+)\"?\\)"));
        QSet<QString> named;
        for (const QString& sheet : sheets) {
            auto it = url.globalMatch(sheet);
            while (it.hasNext())
                named.insert(it.next().captured(1));
        }
        QVERIFY(named.size() > 40);
        QVERIFY(named.contains(QStringLiteral(":/OrvicaStudio/ImageResource/btn_live1_hover .png")));
        for (const QString& path : named)
            QVERIFY2(!QImage(path).isNull(), qPrintable(path));
    }
};

WIDGETS_TEST_MAIN(FormTest)
#include "form_test.moc"
