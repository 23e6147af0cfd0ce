#pragma once
// The live window's form: builds the whole static widget tree of the window,
// names every object (the window finds its widgets through these members and
// binds its on_<name>_<signal> handlers by name) and sets every text through
// the catalogue context "OrvicaLiveClass". It holds no logic; everything it
// creates is owned by Qt parenthood. Spacer items are owned by their layouts
// and not kept. The stream key field masks what it holds.

#include "widgets/LineEditUserControl.h"
#include "widgets/QScrollLabel.h"
#include "widgets/QSpinBoxControl.h"
#include "widgets/WidgetImageAngle.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

class Ui_OrvicaLiveClass {
public:
    // One member per object, named like the object, in creation order.
    QAction* actionAddFile;
    QAction* actionExit;
    QAction* actionAbout_Orvica;
    QAction* actionAbout_Studio;
    QWidget* centralWidget;
    QVBoxLayout* verticalLayout;
    QWidget* navigator_main;
    QHBoxLayout* horizontalLayout_Navigator;
    QHBoxLayout* horizontalLayout_7;
    QWidget* horizontalWidget;
    QHBoxLayout* horizontalLayout_9;
    QStackedWidget* stackedWidgetMain;

    // page 0: the live page
    QWidget* pageLive;
    QVBoxLayout* verticalLayout_5;
    QVBoxLayout* verticalLayoutEdit;
    QWidget* statusBanner;
    QRadioButton* rb_Connect;
    QFrame* line_toplink;
    QToolButton* toolButtonconnect_Refresh;
    QFrame* line_toplink2;
    QScrollLabel* label_loop;
    QFrame* line_7;
    QHBoxLayout* horizontalLayoutEdit_1;
    QVBoxLayout* verticalLayout_Player;
    QStackedWidget* stackedWidget;
    QWidget* page_livedefault;
    QLabel* label_6;
    QWidget* page_live;
    QVBoxLayout* verticalLayout_4;
    QHBoxLayout* horizontalLayout_LivePreview;
    QWidget* widget_livepreviewbottom;
    QHBoxLayout* horizontalLayout_5;
    WidgetImageAngle* widget_live_angle360;
    QCheckBox* checkBoxlive360;

    // the stream settings panel
    QWidget* widget_live_bottom;
    QVBoxLayout* verticalLayout_12;
    QFrame* line;
    QStackedWidget* stackedWidget_Bottom;
    QWidget* page_7;
    QHBoxLayout* horizontalLayout;
    QFrame* frame;
    QHBoxLayout* horizontalLayout_2;
    QWidget* widget_4;
    QHBoxLayout* horizontalLayout_20;
    QWidget* widget_15;
    QVBoxLayout* verticalLayout_8;
    QLabel* label_5;
    QHBoxLayout* horizontalLayout_14;
    QRadioButton* radioButton_mode360;
    QRadioButton* radioButton_mode180;
    QComboBox* comboBox_Mode;
    QHBoxLayout* horizontalLayout_6;
    QLabel* label_2;
    QLabel* label_4;
    QHBoxLayout* horizontalLayout_15;
    QComboBox* comboBoxResolution;
    QSpinBoxControl* spinBoxBitrate;
    QFrame* line_2;
    QWidget* widget_5;
    QHBoxLayout* horizontalLayout_16;
    QWidget* widget_12;
    QVBoxLayout* verticalLayout_6;
    QLabel* label_3;
    QHBoxLayout* horizontalLayout_19;
    QComboBox* comboBoxAudio;
    QToolButton* toolButton_AudioRefresh;
    QHBoxLayout* horizontalLayout_18;
    QCheckBox* checkBox_mic;
    QSlider* horizontalSlider_mic;
    QLabel* label_mic;
    QHBoxLayout* horizontalLayout_17;
    QCheckBox* checkBox_voice;
    QSlider* horizontalSlider_voice;
    QLabel* label_voice;
    QFrame* line_5;
    QWidget* widget_7;
    QHBoxLayout* horizontalLayout_4;
    QWidget* widget_8;
    QVBoxLayout* verticalLayout_7;
    QLabel* label_7;
    LineEditUserControl* lineEdit_OutputFile;
    QLabel* label_9;
    LineEditUserControl* lineEdit_Key;
    QFrame* line_6;
    QWidget* widget_6;
    QHBoxLayout* horizontalLayout_21;
    QWidget* widget_9;
    QToolButton* toolButton_livestopwait;
    QToolButton* toolButton_livestop;
    QToolButton* toolButton_livedefault;
    QToolButton* toolButton_livewait;
    QLabel* label_livetext;
    QLabel* labLiveTime;
    QWidget* page_8;

    // the status strip: lost frames, frame rate, bit rate
    QFrame* line_3;
    QWidget* widget_2;
    QHBoxLayout* horizontalLayout_3;
    QWidget* widget;
    QHBoxLayout* horizontalLayout_10;
    QWidget* widget_3;
    QHBoxLayout* horizontalLayout_13;
    QLabel* lab_lossframes;
    QLabel* lablostframes;
    QWidget* widget_13;
    QHBoxLayout* horizontalLayout_12;
    QLabel* lab_framerate;
    QLabel* labfps;
    QWidget* widget_14;
    QHBoxLayout* horizontalLayout_11;
    QLabel* label_bitrate;
    QLabel* labbitrate;

    // page 1: an empty page
    QWidget* pageLiveDefault;
    QVBoxLayout* verticalLayout_2;
    QHBoxLayout* horizontalLayoutRender;
    QVBoxLayout* verticalLayoutRenderList;
    QHBoxLayout* horizontalLayout_8;
    QFrame* line_4;

    // Builds the tree on `OrvicaLiveClass`, sets the texts, the explicit
    // connections and the first pages, then binds the on_<name>_<signal> slots.
    void setupUi(QMainWindow* OrvicaLiveClass);
    // Sets every word again from the installed catalogues; runs on each
    // language switch. Keeps every selection, item, number and address.
    void retranslateUi(QMainWindow* OrvicaLiveClass);

private:
    void setupValues();
    void setupStatusBanner();
    void setupPreview();
    void setupSettingsPanel();
    void setupModeColumn();
    void setupAudioColumn();
    void setupStreamColumn();
    void setupStreamButtons();
    void setupStatusStrip();
};

namespace Ui {
class OrvicaLiveClass : public Ui_OrvicaLiveClass {};
}  // namespace Ui
