/*
 * Builds the live window's widget tree and its texts. setupUi makes the central widget and a
 * stacked main area, then calls four builders that fill the first page top to bottom through the
 * shared verticalLayoutEdit. The settings-panel builder calls four column builders that fill
 * horizontalLayout_2 inside frame from left to right. Each builder reads members made before it
 * (pageLive, verticalLayoutEdit, frame, horizontalLayout_2), so the call order is fixed. Once the
 * tree exists, setupUi applies the style, sets words (retranslateUi) and then numbers
 * (setupValues), picks the start pages and mode, and only then connects the window's
 * on_<object>_<signal> slots by object name.
 */
#include "live/OrvicaLiveForm.h"

#include "live/OrvicaLiveStyle.h"
#include "ui/FormBuilding.h"

#include <QCoreApplication>
#include <QIcon>
#include <QMetaObject>

namespace {

using namespace form;

// A side left at -1 keeps the style's margin.
constexpr int kStyleMargin = -1;

// The stretch factors of a box layout's items, in order.
void stretches(QBoxLayout* layout, std::initializer_list<int> factors)
{
    // Index i counts the layout's items in the order they were added, spacers and nested layouts
    // included. For example, {1, 15, 1} on a mute row gives the slider 15 of every 17 spare
    // pixels. QBoxLayout::setStretch ignores an index past the last item, so a longer list does no
    // harm.
    int i = 0;
    for (int f : factors)
        layout->setStretch(i++, f);
}

// "height at most h": the width stays free.
void maxHeight(QWidget* w, int h)
{
    w->setMaximumHeight(h);
}

// The items start with empty text; setItemText in retranslateUi or setupValues fills them later.
// setItemText needs the item to exist already, so count must cover the highest index those
// functions set.
void addItems(QComboBox* combo, int count)
{
    for (int i = 0; i < count; ++i)
        combo->addItem(QString());
}

// A stream button: they all lie on one rectangle; the window shows one.
void streamButton(QToolButton* button)
{
    // widget_9 has no layout, so this rectangle is where the button stays; all four buttons share
    // it.
    button->setGeometry(QRect(10, 50, 101, 41));
    fixedSize(button, 101, 41);
}

// Every text of the form is looked up under the context "OrvicaLiveClass", the same context
// OrvicaLive passes for its prompts. All of the window's words therefore share one context in the
// translation catalogue.
QString tr(const char* source)
{
    return QCoreApplication::translate("OrvicaLiveClass", source);
}

}  // namespace

void Ui_OrvicaLiveClass::setupUi(QMainWindow* OrvicaLiveClass)
{
    // An object name the caller has already set is kept; only a nameless window gets the form's
    // class name.
    if (OrvicaLiveClass->objectName().isEmpty())
        OrvicaLiveClass->setObjectName(QStringLiteral("OrvicaLiveClass"));
    OrvicaLiveClass->setWindowModality(Qt::NonModal);
    OrvicaLiveClass->resize(1057, 759);
    // The starting size below is only a start; this maximum lifts any upper bound on the window.
    OrvicaLiveClass->setMaximumSize(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QIcon icon;
    icon.addFile(QStringLiteral(":/OrvicaStudio/ImageResource/Orvica.ico"), QSize(), QIcon::Normal, QIcon::Off);
    OrvicaLiveClass->setWindowIcon(icon);

    // Created for the window's use, placed in no menu or tool bar.
    NEW(QAction, actionAddFile, OrvicaLiveClass);
    NEW(QAction, actionExit, OrvicaLiveClass);
    NEW(QAction, actionAbout_Orvica, OrvicaLiveClass);
    NEW(QAction, actionAbout_Studio, OrvicaLiveClass);

    NEW(QWidget, centralWidget, OrvicaLiveClass);
    centralWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    NEW(QVBoxLayout, verticalLayout, centralWidget);
    // All five numbers are zero, so the navigator, the empty strip and the stacked area touch each
    // other and the window edges.
    box(verticalLayout, 0, 0, 0, 0, 0);

    NEW(QWidget, navigator_main, centralWidget);
    NEW(QHBoxLayout, horizontalLayout_Navigator, navigator_main);
    box(horizontalLayout_Navigator, 0, 0, 0, 0, 0);
    // A layout made with no parent gets one when addLayout puts it inside its outer layout. The
    // navigator's single stretch factor goes to this inner row, its only item.
    NEW(QHBoxLayout, horizontalLayout_7, nullptr);
    box(horizontalLayout_7, 6, 0, 0, 0, 0);
    horizontalLayout_Navigator->addLayout(horizontalLayout_7);
    stretches(horizontalLayout_Navigator, {1});
    verticalLayout->addWidget(navigator_main);

    NEW(QWidget, horizontalWidget, centralWidget);
    NEW(QHBoxLayout, horizontalLayout_9, horizontalWidget);
    box(horizontalLayout_9, 0, 0, 0, 0, 0);
    verticalLayout->addWidget(horizontalWidget);

    NEW(QStackedWidget, stackedWidgetMain, centralWidget);
    // The pages are made without a parent; addWidget reparents them into the stack. pageLive
    // becomes index 0 of stackedWidgetMain and pageLiveDefault index 1.
    NEW(QWidget, pageLive, nullptr);
    pageLive->setEnabled(true);
    NEW(QVBoxLayout, verticalLayout_5, pageLive);
    box(verticalLayout_5, 0, 0, 0, 0, 0);
    NEW(QVBoxLayout, verticalLayoutEdit, nullptr);
    box(verticalLayoutEdit, 0, 0, 0, 0, 0);
    verticalLayout_5->addLayout(verticalLayoutEdit);

    // These four fill verticalLayoutEdit in this order: banner (item 0), its rule (1), preview row
    // (2), settings panel (3), rule (4) and status strip (5). They use pageLive and
    // verticalLayoutEdit, so they must come after both are made.
    setupStatusBanner();
    setupPreview();
    setupSettingsPanel();
    setupStatusStrip();
    // Only item 2, the preview row, stretches. With 100 spare pixels of height, all 100 go to the
    // picture, while the banner, panel and strip keep their set heights.
    stretches(verticalLayoutEdit, {0, 0, 5, 0, 0, 0});
    stackedWidgetMain->addWidget(pageLive);

    NEW(QWidget, pageLiveDefault, nullptr);
    NEW(QVBoxLayout, verticalLayout_2, pageLiveDefault);
    box(verticalLayout_2, 6, 0, 0, 0, 0);
    NEW(QHBoxLayout, horizontalLayoutRender, nullptr);
    box(horizontalLayoutRender, 6, 0, 0, 0, 0);
    NEW(QVBoxLayout, verticalLayoutRenderList, nullptr);
    box(verticalLayoutRenderList, 6, 0, 0, 0, 0);
    NEW(QHBoxLayout, horizontalLayout_8, nullptr);
    box(horizontalLayout_8, 6, 0, 0, 0, 0);
    verticalLayoutRenderList->addLayout(horizontalLayout_8);
    horizontalLayoutRender->addLayout(verticalLayoutRenderList);
    NEW(QFrame, line_4, pageLiveDefault);
    makeLine(line_4, QFrame::VLine);
    horizontalLayoutRender->addWidget(line_4);
    stretches(horizontalLayoutRender, {1});
    verticalLayout_2->addLayout(horizontalLayoutRender);
    stackedWidgetMain->addWidget(pageLiveDefault);
    verticalLayout->addWidget(stackedWidgetMain);

    OrvicaLiveClass->setCentralWidget(centralWidget);

    live_style::apply(OrvicaLiveClass);
    retranslateUi(OrvicaLiveClass);
    // Runs after the sliders exist and before the connects below. label_mic and label_voice
    // therefore show the sliders' starting 100 without waiting for a change.
    setupValues();

    // qOverload picks QLabel::setNum(int) among its overloads. From here on, every move of a
    // slider rewrites its number.
    QObject::connect(horizontalSlider_mic, &QSlider::valueChanged, label_mic, qOverload<int>(&QLabel::setNum));
    QObject::connect(horizontalSlider_voice, &QSlider::valueChanged, label_voice, qOverload<int>(&QLabel::setNum));

    // Start pages: pageLive in the main stack, page_live (index 1, the picture page) in the
    // preview stack, and page_7 (the settings) at the bottom.
    stackedWidgetMain->setCurrentIndex(0);
    stackedWidget->setCurrentIndex(1);
    stackedWidget_Bottom->setCurrentIndex(0);
    // Index 1 selects Stereo. This runs before connectSlotsByName, so the window's
    // on_comboBox_Mode_currentIndexChanged does not run for this start value.
    comboBox_Mode->setCurrentIndex(1);

    // Matches the window's slots named on_<objectName>_<signal> to children by object name.
    // Renaming a widget or its slot drops that connection, which is why the level rows below set
    // their object names by hand.
    QMetaObject::connectSlotsByName(OrvicaLiveClass);
}

// The connection state, its refresh button and the busy strip, at fixed places.
void Ui_OrvicaLiveClass::setupStatusBanner()
{
    // The banner has no layout: its children sit at the absolute rectangles below, inside a fixed
    // 36-pixel height.
    NEW(QWidget, statusBanner, pageLive);
    fixedHeight(statusBanner, 36);
    NEW(QRadioButton, rb_Connect, statusBanner);
    rb_Connect->setGeometry(QRect(17, 9, 120, 18));
    // Disabled but checked, so the radio button shows the connection state and cannot be clicked;
    // retranslateUi starts its text as Disconnected.
    rb_Connect->setEnabled(false);
    rb_Connect->setChecked(true);
    NEW(QFrame, line_toplink, statusBanner);
    line_toplink->setGeometry(QRect(140, 0, 1, 32));
    fixedWidth(line_toplink, 1);
    makeLine(line_toplink, QFrame::VLine);
    NEW(QToolButton, toolButtonconnect_Refresh, statusBanner);
    toolButtonconnect_Refresh->setGeometry(QRect(145, 9, 20, 18));
    toolButtonconnect_Refresh->setLayoutDirection(Qt::LeftToRight);
    toolButtonconnect_Refresh->setAutoFillBackground(false);
    NEW(QFrame, line_toplink2, statusBanner);
    line_toplink2->setGeometry(QRect(174, 0, 1, 36));
    fixedWidth(line_toplink2, 1);
    makeLine(line_toplink2, QFrame::VLine);
    NEW(QScrollLabel, label_loop, statusBanner);
    // A 4-pixel strip along the banner's bottom edge (y 30 to 34), under the radio button and the
    // refresh button. beginConnecting and endConnecting start and stop its scrolling.
    label_loop->setGeometry(QRect(0, 30, 174, 4));
    verticalLayoutEdit->addWidget(statusBanner);

    NEW(QFrame, line_7, pageLive);
    fixedHeight(line_7, 1);
    makeLine(line_7, QFrame::HLine);
    verticalLayoutEdit->addWidget(line_7);
}

// The page that will hold the live picture (the window adds its view to
// horizontalLayout_LivePreview), with the direction indicator under it.
void Ui_OrvicaLiveClass::setupPreview()
{
    NEW(QHBoxLayout, horizontalLayoutEdit_1, nullptr);
    box(horizontalLayoutEdit_1, 0, 0, 0, 0, 0);
    NEW(QVBoxLayout, verticalLayout_Player, nullptr);
    box(verticalLayout_Player, 0, 0, 0, 0, 0);
    NEW(QStackedWidget, stackedWidget, pageLive);

    NEW(QWidget, page_livedefault, nullptr);
    NEW(QLabel, label_6, page_livedefault);
    label_6->setGeometry(QRect(460, 210, 54, 41));
    stackedWidget->addWidget(page_livedefault);

    NEW(QWidget, page_live, nullptr);
    NEW(QVBoxLayout, verticalLayout_4, page_live);
    box(verticalLayout_4, 0, 0, 5, 0, 5);
    NEW(QHBoxLayout, horizontalLayout_LivePreview, nullptr);
    box(horizontalLayout_LivePreview, 0, 0, 0, 0, 0);
    verticalLayout_4->addLayout(horizontalLayout_LivePreview);
    NEW(QWidget, widget_livepreviewbottom, page_live);
    // As the window was designed: a minimum above the maximum. The window
    // keeps this strip hidden.
    widget_livepreviewbottom->setMinimumHeight(50);
    widget_livepreviewbottom->setMaximumHeight(30);
    NEW(QHBoxLayout, horizontalLayout_5, widget_livepreviewbottom);
    box(horizontalLayout_5, 0, 20, 10, 56, 10);
    NEW(WidgetImageAngle, widget_live_angle360, widget_livepreviewbottom);
    fixedSize(widget_live_angle360, 26, 26);
    horizontalLayout_5->addWidget(widget_live_angle360);
    horizontalLayout_5->addItem(spacer(40, 20));
    // Its toggled signal reaches the window's on_checkBoxlive360_toggled through
    // connectSlotsByName, by this object name.
    NEW(QCheckBox, checkBoxlive360, widget_livepreviewbottom);
    fixedSize(checkBoxlive360, 30, 25);
    horizontalLayout_5->addWidget(checkBoxlive360);
    verticalLayout_4->addWidget(widget_livepreviewbottom);
    stackedWidget->addWidget(page_live);

    verticalLayout_Player->addWidget(stackedWidget);
    horizontalLayoutEdit_1->addLayout(verticalLayout_Player);
    verticalLayoutEdit->addLayout(horizontalLayoutEdit_1);
}

// The bottom panel: mode and quality, sound, stream address, stream buttons.
void Ui_OrvicaLiveClass::setupSettingsPanel()
{
    NEW(QWidget, widget_live_bottom, pageLive);
    // The panel stays 200 pixels tall at any window height, so growing the window only grows the
    // preview row.
    fixedHeight(widget_live_bottom, 200);
    NEW(QVBoxLayout, verticalLayout_12, widget_live_bottom);
    box(verticalLayout_12, 0, 0, 2, 0, 0);
    NEW(QFrame, line, widget_live_bottom);
    fixedHeight(line, 1);
    makeLine(line, QFrame::HLine);
    verticalLayout_12->addWidget(line);

    NEW(QStackedWidget, stackedWidget_Bottom, widget_live_bottom);
    NEW(QWidget, page_7, nullptr);
    NEW(QHBoxLayout, horizontalLayout, page_7);
    box(horizontalLayout, 0, 0, 0, 0, 0);
    NEW(QFrame, frame, page_7);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    NEW(QHBoxLayout, horizontalLayout_2, frame);
    box(horizontalLayout_2, 0, 0, 0, 0, 0);

    // The columns are added to horizontalLayout_2 from left to right, with a 1-pixel vertical rule
    // between neighbours; each builder needs frame and horizontalLayout_2 to exist already.
    setupModeColumn();
    NEW(QFrame, line_2, frame);
    fixedWidth(line_2, 1);
    makeLine(line_2, QFrame::VLine);
    horizontalLayout_2->addWidget(line_2);
    setupAudioColumn();
    NEW(QFrame, line_5, frame);
    fixedWidth(line_5, 1);
    makeLine(line_5, QFrame::VLine);
    horizontalLayout_2->addWidget(line_5);
    setupStreamColumn();
    NEW(QFrame, line_6, frame);
    line_6->setMaximumWidth(1);
    line_6->setMinimumHeight(1);
    makeLine(line_6, QFrame::VLine);
    horizontalLayout_2->addWidget(line_6);
    setupStreamButtons();

    horizontalLayout->addWidget(frame);
    stackedWidget_Bottom->addWidget(page_7);
    NEW(QWidget, page_8, nullptr);
    // page_8 stays empty; setupUi selects index 0, page_7.
    stackedWidget_Bottom->addWidget(page_8);
    verticalLayout_12->addWidget(stackedWidget_Bottom);
    verticalLayoutEdit->addWidget(widget_live_bottom);
}

// Camera mode (360 or 180, mono or stereo), output resolution and bit rate.
void Ui_OrvicaLiveClass::setupModeColumn()
{
    NEW(QWidget, widget_4, frame);
    widget_4->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    widget_4->setMinimumWidth(230);
    widget_4->setMaximumWidth(390);
    NEW(QHBoxLayout, horizontalLayout_20, widget_4);
    box(horizontalLayout_20, 0, 0, 0, 0, 0);
    horizontalLayout_20->addItem(spacer(4, 192));
    NEW(QWidget, widget_15, widget_4);
    widget_15->setMaximumWidth(280);
    NEW(QVBoxLayout, verticalLayout_8, widget_15);
    box(verticalLayout_8, 0, kStyleMargin, 24, kStyleMargin, 32);

    NEW(QLabel, label_5, widget_15);
    label_5->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    maxHeight(label_5, 28);
    verticalLayout_8->addWidget(label_5);

    NEW(QHBoxLayout, horizontalLayout_14, nullptr);
    box(horizontalLayout_14, 4, 0, 0, 0, 0);
    horizontalLayout_14->setSizeConstraint(QLayout::SetDefaultConstraint);
    NEW(QRadioButton, radioButton_mode360, widget_15);
    radioButton_mode360->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    maxHeight(radioButton_mode360, 28);
    // 360 is ticked at start, which matches m_poseMode and m_renderMode starting at 1 in
    // OrvicaLive, the value mode360set also sets.
    radioButton_mode360->setChecked(true);
    horizontalLayout_14->addWidget(radioButton_mode360);
    NEW(QRadioButton, radioButton_mode180, widget_15);
    radioButton_mode180->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    maxHeight(radioButton_mode180, 24);
    horizontalLayout_14->addWidget(radioButton_mode180);
    NEW(QComboBox, comboBox_Mode, widget_15);
    // Two items: Mono (0) and Stereo (1). The box starts disabled. mode180set reads its index and
    // passes index 0 (Mono) to fillResolutionList as true.
    addItems(comboBox_Mode, 2);
    comboBox_Mode->setEnabled(false);
    comboBox_Mode->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    maxHeight(comboBox_Mode, 28);
    horizontalLayout_14->addWidget(comboBox_Mode);
    // Of the row's spare width, each radio button gets a quarter and the Mono/Stereo box half.
    stretches(horizontalLayout_14, {1, 1, 2});
    verticalLayout_8->addLayout(horizontalLayout_14);

    NEW(QHBoxLayout, horizontalLayout_6, nullptr);
    box(horizontalLayout_6, 8, 0, 0, 0, 0);
    NEW(QLabel, label_2, widget_15);
    label_2->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    maxHeight(label_2, 28);
    horizontalLayout_6->addWidget(label_2);
    NEW(QLabel, label_4, widget_15);
    label_4->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    maxHeight(label_4, 28);
    label_4->setTextFormat(Qt::AutoText);
    label_4->setScaledContents(true);
    label_4->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    horizontalLayout_6->addWidget(label_4);
    stretches(horizontalLayout_6, {1, 1});
    verticalLayout_8->addLayout(horizontalLayout_6);

    NEW(QHBoxLayout, horizontalLayout_15, nullptr);
    box(horizontalLayout_15, 8, 0, 0, 0, 0);
    NEW(QComboBox, comboBoxResolution, widget_15);
    // A single item, named 3840x1920 in setupValues. OrvicaLive turns the current text into the
    // output size through live::outputSizeFromText.
    addItems(comboBoxResolution, 1);
    comboBoxResolution->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    maxHeight(comboBoxResolution, 28);
    horizontalLayout_15->addWidget(comboBoxResolution);
    NEW(QSpinBoxControl, spinBoxBitrate, widget_15);
    spinBoxBitrate->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    spinBoxBitrate->setMinimumWidth(50);
    maxHeight(spinBoxBitrate, 28);
    // OrvicaLive reads this box's text with toInt() as the output's bitRateMbps; the base-10
    // display keeps that text parseable. The value starts at 4.
    spinBoxBitrate->setRange(1, 50);  // Mbit/s
    spinBoxBitrate->setValue(4);
    spinBoxBitrate->setDisplayIntegerBase(10);
    horizontalLayout_15->addWidget(spinBoxBitrate);
    stretches(horizontalLayout_15, {1, 1});
    verticalLayout_8->addLayout(horizontalLayout_15);
    // The four items are the title, the mode row, the label row and the resolution row.
    stretches(verticalLayout_8, {3, 4, 3, 4});

    horizontalLayout_20->addWidget(widget_15);
    horizontalLayout_20->addItem(spacer(11, 192));
    stretches(horizontalLayout_20, {1, 30, 2});
    horizontalLayout_2->addWidget(widget_4);
}

// The sound: capture device, microphone level (to the stream) and monitor
// volume (to the speakers), each with its mute switch and its number.
void Ui_OrvicaLiveClass::setupAudioColumn()
{
    NEW(QWidget, widget_5, frame);
    widget_5->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    widget_5->setMinimumWidth(330);
    widget_5->setMaximumWidth(576);
    NEW(QHBoxLayout, horizontalLayout_16, widget_5);
    box(horizontalLayout_16, 0, 0, 0, 0, 0);
    horizontalLayout_16->addItem(spacer(14, 192));
    NEW(QWidget, widget_12, widget_5);
    widget_12->setMinimumWidth(280);
    widget_12->setMaximumWidth(500);
    widget_12->setLayoutDirection(Qt::LeftToRight);
    NEW(QVBoxLayout, verticalLayout_6, widget_12);
    box(verticalLayout_6, 0, kStyleMargin, 24, kStyleMargin, 32);

    NEW(QLabel, label_3, widget_12);
    label_3->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    maxHeight(label_3, 28);
    verticalLayout_6->addWidget(label_3);

    NEW(QHBoxLayout, horizontalLayout_19, nullptr);
    box(horizontalLayout_19, 4, 0, 0, 0, 0);
    NEW(QComboBox, comboBoxAudio, widget_12);
    comboBoxAudio->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    maxHeight(comboBoxAudio, 28);
    horizontalLayout_19->addWidget(comboBoxAudio);
    NEW(QToolButton, toolButton_AudioRefresh, widget_12);
    toolButton_AudioRefresh->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    maxHeight(toolButton_AudioRefresh, 20);
    horizontalLayout_19->addWidget(toolButton_AudioRefresh);
    stretches(horizontalLayout_19, {19, 1});
    verticalLayout_6->addLayout(horizontalLayout_19);

    // The struct holds references to the member pointers, so assigning l.row, l.mute, l.slider and
    // l.value in the loop sets the form's own members. Each name string becomes the matching
    // object name.
    struct Level {
        QHBoxLayout*& row;
        const char* rowName;
        QCheckBox*& mute;
        const char* muteName;
        QSlider*& slider;
        const char* sliderName;
        QLabel*& value;
        const char* valueName;
        int maximum;  // percent
    };
    // The microphone row comes first, so it sits above the monitor row. The microphone slider goes
    // up to 150 percent and the monitor slider to 100; both start at 100.
    const Level levels[] = {
        {horizontalLayout_18, "horizontalLayout_18", checkBox_mic, "checkBox_mic", horizontalSlider_mic,
         "horizontalSlider_mic", label_mic, "label_mic", 150},
        {horizontalLayout_17, "horizontalLayout_17", checkBox_voice, "checkBox_voice", horizontalSlider_voice,
         "horizontalSlider_voice", label_voice, "label_voice", 100},
    };
    for (const Level& l : levels) {
        l.row = new QHBoxLayout();
        // The widgets here are made with plain new, so their object names are set by hand;
        // connectSlotsByName and lookups by name find children only through these names.
        l.row->setObjectName(QLatin1String(l.rowName));
        box(l.row, 4, 0, 0, 0, 0);
        l.mute = new QCheckBox(widget_12);
        l.mute->setObjectName(QLatin1String(l.muteName));
        maxHeight(l.mute, 28);
        l.row->addWidget(l.mute);
        l.slider = new QSlider(widget_12);
        l.slider->setObjectName(QLatin1String(l.sliderName));
        l.slider->setOrientation(Qt::Horizontal);
        maxHeight(l.slider, 28);
        l.slider->setRange(0, l.maximum);
        l.slider->setValue(100);
        l.row->addWidget(l.slider);
        l.value = new QLabel(widget_12);
        l.value->setObjectName(QLatin1String(l.valueName));
        l.value->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        maxHeight(l.value, 28);
        l.row->addWidget(l.value);
        // The mute box and the number take 1 part each of the row's spare width, and the slider
        // takes 15.
        stretches(l.row, {1, 15, 1});
        verticalLayout_6->addLayout(l.row);
    }
    // The four items are the title, the device row, the microphone row and the monitor row.
    stretches(verticalLayout_6, {3, 6, 4, 4});

    horizontalLayout_16->addWidget(widget_12);
    horizontalLayout_16->addItem(spacer(30, 192));
    stretches(horizontalLayout_16, {1, 30, 2});
    horizontalLayout_2->addWidget(widget_5);
}

// Where the stream goes: the server's address and the stream key.
void Ui_OrvicaLiveClass::setupStreamColumn()
{
    NEW(QWidget, widget_7, frame);
    widget_7->setMaximumWidth(670);
    NEW(QHBoxLayout, horizontalLayout_4, widget_7);
    box(horizontalLayout_4, 0, 0, 0, 0, 0);
    NEW(QWidget, widget_8, widget_7);
    widget_8->setMinimumWidth(294);
    widget_8->setMaximumWidth(670);
    NEW(QVBoxLayout, verticalLayout_7, widget_8);
    box(verticalLayout_7, 0, 20, 24, 20, 32);

    NEW(QLabel, label_7, widget_8);
    NEW(LineEditUserControl, lineEdit_OutputFile, widget_8);
    NEW(QLabel, label_9, widget_8);
    NEW(LineEditUserControl, lineEdit_Key, widget_8);
    for (QLabel* label : {label_7, label_9}) {
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        maxHeight(label, 28);
    }
    for (LineEditUserControl* edit : {lineEdit_OutputFile, lineEdit_Key}) {
        edit->setEnabled(true);
        edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        edit->setMinimumHeight(25);
        edit->setMaximumHeight(28);
    }
    // The key lets anyone who has it stream to the account: it is never shown,
    // and the field gives none of it to the clipboard.
    lineEdit_Key->setEchoMode(QLineEdit::Password);
    verticalLayout_7->addWidget(label_7);
    verticalLayout_7->addWidget(lineEdit_OutputFile);
    verticalLayout_7->addWidget(label_9);
    verticalLayout_7->addWidget(lineEdit_Key);
    stretches(verticalLayout_7, {3, 4, 3, 4});

    horizontalLayout_4->addWidget(widget_8);
    horizontalLayout_4->addItem(spacer(40, 20));
    stretches(horizontalLayout_4, {7, 1});
    horizontalLayout_2->addWidget(widget_7);
}

// The four stream buttons on one rectangle ("Live", "Live...", "Stop Live",
// "Stop..."), the on-air mark and the running time under them.
void Ui_OrvicaLiveClass::setupStreamButtons()
{
    NEW(QWidget, widget_6, frame);
    widget_6->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    widget_6->setMinimumWidth(146);
    widget_6->setMaximumWidth(284);
    NEW(QHBoxLayout, horizontalLayout_21, widget_6);
    box(horizontalLayout_21, 0, 0, 20, 0, 20);
    horizontalLayout_21->addItem(spacer(10, 152));
    NEW(QWidget, widget_9, widget_6);
    widget_9->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    widget_9->setMaximumWidth(200);

    // All four buttons share one rectangle, and a sibling made later is drawn above those made
    // earlier. If several were visible at once, toolButton_livewait would cover the rest.
    NEW(QToolButton, toolButton_livestopwait, widget_9);
    toolButton_livestopwait->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    streamButton(toolButton_livestopwait);
    NEW(QToolButton, toolButton_livestop, widget_9);
    streamButton(toolButton_livestop);
    NEW(QToolButton, toolButton_livedefault, widget_9);
    streamButton(toolButton_livedefault);
    NEW(QToolButton, toolButton_livewait, widget_9);
    streamButton(toolButton_livewait);

    NEW(QLabel, label_livetext, widget_9);
    // The on-air mark and the running time sit below the buttons, at y 100, while the buttons end
    // at 91. setupValues starts labLiveTime at 00:00:00.
    label_livetext->setGeometry(QRect(6, 100, 40, 20));
    label_livetext->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    NEW(QLabel, labLiveTime, widget_9);
    labLiveTime->setGeometry(QRect(50, 100, 60, 20));
    labLiveTime->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    horizontalLayout_21->addWidget(widget_9);
    horizontalLayout_21->addItem(spacer(10, 152));
    stretches(horizontalLayout_21, {1, 10, 1});
    horizontalLayout_2->addWidget(widget_6);
}

// Under the panel: lost frames, frame rate and bit rate of the running stream.
void Ui_OrvicaLiveClass::setupStatusStrip()
{
    NEW(QFrame, line_3, pageLive);
    fixedHeight(line_3, 1);
    makeLine(line_3, QFrame::HLine);
    verticalLayoutEdit->addWidget(line_3);

    NEW(QWidget, widget_2, pageLive);
    fixedHeight(widget_2, 40);
    NEW(QHBoxLayout, horizontalLayout_3, widget_2);
    box(horizontalLayout_3, 0, 0, 0, 0, 6);
    // Spacers of 325 and 324 pixels on either side of the fixed 430-pixel group keep the three
    // readings near the middle of the strip.
    horizontalLayout_3->addItem(spacer(325, 20));
    NEW(QWidget, widget, widget_2);
    fixedWidth(widget, 430);
    NEW(QHBoxLayout, horizontalLayout_10, widget);
    box(horizontalLayout_10, 0, 0, 0, 0, 0);

    NEW(QWidget, widget_3, widget);
    widget_3->setMinimumWidth(140);
    NEW(QHBoxLayout, horizontalLayout_13, widget_3);
    box(horizontalLayout_13, 10, kStyleMargin, 0, kStyleMargin, 0);
    NEW(QLabel, lab_lossframes, widget_3);
    horizontalLayout_13->addWidget(lab_lossframes);
    NEW(QLabel, lablostframes, widget_3);
    horizontalLayout_13->addWidget(lablostframes);
    horizontalLayout_10->addWidget(widget_3);

    NEW(QWidget, widget_13, widget);
    NEW(QHBoxLayout, horizontalLayout_12, widget_13);
    box(horizontalLayout_12, 6, 9, 0, kStyleMargin, 0);
    NEW(QLabel, lab_framerate, widget_13);
    fixedHeight(lab_framerate, 25);
    horizontalLayout_12->addWidget(lab_framerate);
    NEW(QLabel, labfps, widget_13);
    horizontalLayout_12->addWidget(labfps);
    horizontalLayout_10->addWidget(widget_13);

    NEW(QWidget, widget_14, widget);
    NEW(QHBoxLayout, horizontalLayout_11, widget_14);
    box(horizontalLayout_11, 0, 10, 0, 0, 0);
    NEW(QLabel, label_bitrate, widget_14);
    horizontalLayout_11->addWidget(label_bitrate);
    NEW(QLabel, labbitrate, widget_14);
    horizontalLayout_11->addWidget(labbitrate);
    horizontalLayout_10->addWidget(widget_14);

    horizontalLayout_3->addWidget(widget);
    horizontalLayout_3->addItem(spacer(324, 20));
    verticalLayoutEdit->addWidget(widget_2);
}

// What the window and the user change afterwards: numbers, the first output
// size and the server's address. They are no words, so a language switch
// leaves them as they are (retranslateUi sets words only).
void Ui_OrvicaLiveClass::setupValues()
{
    comboBoxResolution->setItemText(0, QStringLiteral("3840x1920"));
    label_mic->setNum(horizontalSlider_mic->value());
    label_voice->setNum(horizontalSlider_voice->value());
    // The start address is an RTMP URL, the kind acceptLiveAddress takes. Because only setupValues
    // sets it, what the user types there survives later calls of retranslateUi.
    lineEdit_OutputFile->setText(QStringLiteral("rtmp://localhost/live/orvica"));
    labLiveTime->setText(QStringLiteral("00:00:00"));
    for (QLabel* number : {lablostframes, labfps, labbitrate})
        number->setNum(0);
}

void Ui_OrvicaLiveClass::retranslateUi(QMainWindow* OrvicaLiveClass)
{
    // Each text is looked up by its English source under the OrvicaLiveClass context. The Ctrl+O
    // shortcut goes through translation too, so a language may bind Add File to another key.
    OrvicaLiveClass->setWindowTitle(tr("Orvica Live"));
    actionAddFile->setText(tr("Add File"));
    actionAddFile->setShortcut(QKeySequence(tr("Ctrl+O")));
    actionExit->setText(tr("Exit"));
    actionAbout_Orvica->setText(tr("About Orvica"));
    actionAbout_Studio->setText(tr("About Studio"));

    rb_Connect->setText(tr("Disconnected"));
    label_6->setText(tr("首页"));

    label_5->setText(tr("Mode"));
    radioButton_mode360->setText(tr("360"));
    radioButton_mode180->setText(tr("180"));
    comboBox_Mode->setItemText(0, tr("Mono"));
    comboBox_Mode->setItemText(1, tr("Stereo"));
    label_2->setText(tr("Resolution"));
    label_4->setText(tr("Bitrate"));

    label_3->setText(tr("Audio Stream"));

    label_7->setText(tr("Service URL"));
    label_9->setText(tr("Stream Key"));

    toolButton_livestopwait->setText(tr("Stop..."));
    toolButton_livestop->setText(tr("Stop Live"));
    toolButton_livedefault->setText(tr("Live"));
    toolButton_livewait->setText(tr("Live..."));
    label_livetext->setText(tr("·LIVE"));

    lab_lossframes->setText(tr("Lost frames:"));
    lab_framerate->setText(tr("FrameRate:"));
    label_bitrate->setText(tr("Bitrate: "));
}
