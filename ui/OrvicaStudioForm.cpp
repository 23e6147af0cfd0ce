/*
 * Builds the editor window's whole widget tree in code. setupUi creates the actions, then calls
 * the builders in an order they depend on: setupShell makes Page_MainView, which the home,
 * workspace and live builders fill as pages 0, 1 and 2; setupWorkspace makes stackedWidgetMain,
 * which the editor and render builders fill as pages 0 and 1; setupEditorPage makes
 * horizontalWidget2, verticalLayout_Edit_1_1 and stackedWidgetViewConfig, which setupSettingsPages
 * fills. Visible texts are set only in retranslateUi, through a tr that looks each one up at call
 * time, and setupUi finally picks every stack's starting page.
 */
#include "ui/OrvicaStudioForm.h"

#include "ui/FormBuilding.h"
#include "ui/OrvicaStudioStyle.h"

#include <QCoreApplication>
#include <QIcon>
#include <QMetaObject>

namespace {

using namespace form;

// A label of the settings and output pages: left-aligned, vertically centred.
void pageLabel(QLabel* label, int x, int y, int w, int h)
{
    // The settings and output pages have no layout, so these coordinates are final pixel positions
    // relative to the page.
    label->setGeometry(QRect(x, y, w, h));
    label->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
}

// The range is set before the value: a value outside QSlider's default 0..99 range would otherwise
// be clamped, so setting 150 first would leave 99.
void slider(QSlider* s, int x, int y, int w, int h, int minimum, int maximum, int value)
{
    s->setGeometry(QRect(x, y, w, h));
    s->setOrientation(Qt::Horizontal);
    s->setRange(minimum, maximum);
    s->setValue(value);
}

// A QFont built empty carries only the properties set on it, so the label keeps the family and
// size it inherits and only its weight and slant are pinned to normal.
void normalWeight(QLabel* label)
{
    QFont font;
    font.setBold(false);
    font.setItalic(false);
    font.setWeight(QFont::Normal);
    label->setFont(font);
}

// Adds `count` empty items; retranslateUi fills their texts by index, so each count here must
// cover the highest index it sets for that box.
void addItems(QComboBox* combo, int count)
{
    for (int i = 0; i < count; ++i)
        combo->addItem(QString());
}

// Translates at call time under the context "OrvicaStudioClass", so the catalogue entries for this
// form must carry that context; a text with no entry in the installed catalogues comes back
// unchanged.
QString tr(const char* source)
{
    return QCoreApplication::translate("OrvicaStudioClass", source);
}

}  // namespace

void Ui_OrvicaStudioClass::setupUi(QMainWindow* OrvicaStudioClass)
{
    // A name the caller already gave the window is kept; only an unnamed window gets
    // "OrvicaStudioClass".
    if (OrvicaStudioClass->objectName().isEmpty())
        OrvicaStudioClass->setObjectName(QStringLiteral("OrvicaStudioClass"));
    OrvicaStudioClass->setWindowModality(Qt::NonModal);
    // Opens at 997 × 780 and can shrink to 500 × 460; the maximum is Qt's largest widget size, so
    // there is no upper limit.
    OrvicaStudioClass->resize(997, 780);
    OrvicaStudioClass->setMinimumSize(QSize(500, 460));
    OrvicaStudioClass->setMaximumSize(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QIcon icon;
    icon.addFile(QStringLiteral(":/OrvicaStudio/ImageResource/Orvica.ico"), QSize(), QIcon::Normal, QIcon::Off);
    OrvicaStudioClass->setWindowIcon(icon);
    OrvicaStudioClass->setStyleSheet(editor_style::windowSheet());

    // The actions are parented to the window so they live as long as it; only the two language
    // actions and the three help actions are put into menus below, and the other four are created
    // and named but added to no menu here.
    NEW(QAction, actionAddFile, OrvicaStudioClass);
    NEW(QAction, actionExit, OrvicaStudioClass);
    NEW(QAction, actionAbout_Orvica, OrvicaStudioClass);
    NEW(QAction, actionAbout_Studio, OrvicaStudioClass);
    NEW(QAction, actionLanguage_Chinese, OrvicaStudioClass);
    NEW(QAction, actionLanguage_English, OrvicaStudioClass);
    NEW(QAction, actionUpdata, OrvicaStudioClass);
    NEW(QAction, actionAbout, OrvicaStudioClass);
    NEW(QAction, actionFeedback, OrvicaStudioClass);

    // Order matters: each builder uses members made by an earlier one (the page stacks,
    // horizontalWidget2, verticalLayout_Edit_1_1), so moving a call ahead of the builder that
    // makes its member would use a pointer not yet set.
    setupShell(OrvicaStudioClass);
    setupHomePage();
    setupWorkspace(OrvicaStudioClass);
    setupEditorPage();
    setupSettingsPages();
    setupRenderPage();
    setupLivePage();

    // setCentralWidget hands centralWidget to the window, which setupShell already made its
    // parent.
    OrvicaStudioClass->setCentralWidget(centralWidget);

    // menu123, the language menu, comes first in the bar, then menu, the help menu; their titles
    // arrive in retranslateUi.
    menuBar->addAction(menu123->menuAction());
    menuBar->addAction(menu->menuAction());
    menu123->addAction(actionLanguage_Chinese);
    menu123->addAction(actionLanguage_English);
    menu->addAction(actionUpdata);
    menu->addAction(actionAbout);
    menu->addAction(actionFeedback);

    // Runs once every page, menu and action exists, and before any text is set.
    editor_style::apply(OrvicaStudioClass);
    // This first call gives every label, button and combo item its text; until then they are
    // empty.
    retranslateUi(OrvicaStudioClass);

    // Connected to pressed rather than clicked, so the window closes as the mouse button goes
    // down, not on release.
    QObject::connect(toolButtonWinClose, &QToolButton::pressed, OrvicaStudioClass, &QMainWindow::close);
    // Each angle and weight slider shows its value in the label beside it.
    for (const auto& [slider, label] : sliderValueLabels())
        QObject::connect(slider, &QSlider::valueChanged, label, qOverload<int>(&QLabel::setNum));

    // Starting pages: the workspace (1) rather than the home page (0), the editor (0) within it,
    // the sources' scroll area, the preview page, the 180° photo settings (2 in
    // stackedWidgetViewConfig), the queue table, the render preview, the 360° video output
    // settings (1 in stackedWidget_render_tool_bottom), the output strip, and page_3 of the live
    // stack.
    Page_MainView->setCurrentIndex(1);
    stackedWidgetMain->setCurrentIndex(0);
    stackedWidget_editor_left->setCurrentIndex(1);
    stackedWidget_mainpreview->setCurrentIndex(1);
    stackedWidgetViewConfig->setCurrentIndex(2);
    page_render_left_default->setCurrentIndex(1);
    stackedWidget_rendermainpreview->setCurrentIndex(1);
    stackedWidget_render_tool_bottom->setCurrentIndex(1);
    stackedWidget_render_output->setCurrentIndex(1);
    stackedWidget->setCurrentIndex(1);

    // Connects every slot of the window named on_<objectName>_<signal>() to the matching child;
    // the names come from NEW, so renaming a member silently drops its automatic connection.
    QMetaObject::connectSlotsByName(OrvicaStudioClass);
}

// Title bar with the logo, the two menus and the window buttons, and the
// stack of the three top-level pages under it.
void Ui_OrvicaStudioClass::setupShell(QMainWindow* window)
{
    // Parented to the window from the start; its vertical layout stacks the title bar
    // (horizontalWidget) over Page_MainView.
    NEW(QWidget, centralWidget, window);
    centralWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    centralWidget->setMinimumHeight(50);
    NEW(QVBoxLayout, verticalLayout, centralWidget);
    box(verticalLayout, 0, 0, 0, 0, 0);

    NEW(QWidget, horizontalWidget, centralWidget);
    horizontalWidget->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    horizontalWidget->setMinimumHeight(35);
    horizontalWidget->setMaximumHeight(30);
    NEW(QHBoxLayout, horizontalLayout_9, horizontalWidget);
    box(horizontalLayout_9, 0, 0, 0, 0, 0);
    NEW(QWidget, widgetTopMenu, horizontalWidget);
    widgetTopMenu->setMinimumHeight(33);
    NEW(QVBoxLayout, verticalLayout_9, widgetTopMenu);
    box(verticalLayout_9, 0, 0, 0, 0, 0);

    NEW(QWidget, widget_4, widgetTopMenu);
    NEW(QHBoxLayout, horizontalLayout_12, widget_4);
    // Spacing 10 between the logo frame, the menus and the window buttons, with 15 px left and 10
    // px right of the bar.
    box(horizontalLayout_12, 10, 15, 0, 10, 0);
    // An empty styled panel 150 px wide and 21 to 23 px high at the bar's left.
    NEW(QFrame, frame_2, widget_4);
    frame_2->setMinimumSize(150, 21);
    frame_2->setMaximumSize(150, 23);
    frame_2->setFrameShape(QFrame::StyledPanel);
    frame_2->setFrameShadow(QFrame::Raised);
    horizontalLayout_12->addWidget(frame_2);
    NEW(QWidget, widgetMenu, widget_4);
    // widgetMenu has no layout of its own: the menu bar inside it is placed by geometry, so its
    // width is fixed at 160 to hold it.
    fixedWidth(widgetMenu, 160);
    NEW(QMenuBar, menuBar, widgetMenu);
    menuBar->setGeometry(QRect(1, 3, 160, 26));
    // Both menus are children of the menu bar; setupUi adds them to the bar and fills them with
    // actions.
    NEW(QMenu, menu123, menuBar);
    NEW(QMenu, menu, menuBar);
    horizontalLayout_12->addWidget(widgetMenu);
    // The stretch pushes the three window buttons to the right edge.
    horizontalLayout_12->addItem(stretch());
    NEW(QToolButton, toolButtonWinMin, widget_4);
    toolButtonWinMin->setMinimumWidth(30);
    horizontalLayout_12->addWidget(toolButtonWinMin);
    NEW(QPushButton, toolButtonWinMaxNor, widget_4);
    // The middle window button is a QPushButton fixed at 30 × 23 and reachable by Tab; its
    // neighbours are tool buttons at least 30 px wide.
    fixedSize(toolButtonWinMaxNor, 30, 23);
    toolButtonWinMaxNor->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    toolButtonWinMaxNor->setFocusPolicy(Qt::TabFocus);
    horizontalLayout_12->addWidget(toolButtonWinMaxNor);
    NEW(QToolButton, toolButtonWinClose, widget_4);
    toolButtonWinClose->setMinimumWidth(30);
    horizontalLayout_12->addWidget(toolButtonWinClose);
    // raise() puts each widget on top of its siblings in turn, so after these calls they are
    // stacked in this order with the close button uppermost.
    frame_2->raise();
    widgetMenu->raise();
    toolButtonWinMin->raise();
    toolButtonWinMaxNor->raise();
    toolButtonWinClose->raise();
    verticalLayout_9->addWidget(widget_4);

    NEW(QFrame, line_3, widgetTopMenu);
    line_3->setMinimumHeight(5);
    line_3->setMaximumHeight(1);
    // A sunken horizontal rule under the title bar, above the pages.
    makeLine(line_3, QFrame::HLine);
    verticalLayout_9->addWidget(line_3);
    horizontalLayout_9->addWidget(widgetTopMenu);
    verticalLayout->addWidget(horizontalWidget);

    // Page_MainView receives the home page (0), the workspace (1) and the live page (2) from the
    // following builders, in that order.
    NEW(QStackedWidget, Page_MainView, centralWidget);
    Page_MainView->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    Page_MainView->setMinimumHeight(200);
    verticalLayout->addWidget(Page_MainView);
}

void Ui_OrvicaStudioClass::setupHomePage()
{
    // QWidgetHomePage is created without a parent and named by hand, as NEW would name it;
    // addWidget at the end of this method makes Page_MainView its parent.
    page_welcome = new QWidgetHomePage();
    page_welcome->setObjectName(QStringLiteral("page_welcome"));
    NEW(QHBoxLayout, horizontalLayout_3, page_welcome);
    box(horizontalLayout_3, 0, 0, 0, 0, 0);
    // A stretch on each side centres widget_2, at least 600 px wide, horizontally; the vertical
    // stretches around widget_13 centre it vertically.
    horizontalLayout_3->addItem(stretch());
    NEW(QWidget, widget_2, page_welcome);
    widget_2->setMinimumWidth(600);
    NEW(QVBoxLayout, verticalLayout_4, widget_2);
    verticalLayout_4->setSpacing(20);
    verticalLayout_4->addItem(vStretch());
    NEW(QWidget, widget_13, widget_2);
    widget_13->setMinimumHeight(210);
    widget_13->setMaximumHeight(310);

    // widget_13 has no layout: the editor block at x 40 and the live block at x 400 are placed by
    // geometry, each a 135 × 135 button over a 31 px caption.
    NEW(QWidget, widget_editor, widget_13);
    widget_editor->setGeometry(QRect(40, 0, 145, 220));
    widget_editor->setMinimumSize(145, 220);
    NEW(QPushButton, pushButton_editor, widget_editor);
    pushButton_editor->setGeometry(QRect(0, 0, 135, 135));
    pushButton_editor->setCursor(QCursor(Qt::PointingHandCursor));
    NEW(QLabel, label_EDITOR, widget_editor);
    label_EDITOR->setGeometry(QRect(0, 140, 135, 31));
    normalWeight(label_EDITOR);
    label_EDITOR->setAlignment(Qt::AlignCenter);

    NEW(QWidget, widget_10, widget_13);
    widget_10->setGeometry(QRect(400, 0, 145, 220));
    widget_10->setMinimumSize(145, 220);
    NEW(QPushButton, pushButton_Live, widget_10);
    // The live button starts disabled; nothing in this file enables it.
    pushButton_Live->setEnabled(false);
    pushButton_Live->setGeometry(QRect(0, 0, 135, 135));
    pushButton_Live->setCursor(QCursor(Qt::PointingHandCursor));
    NEW(QLabel, label_LIVE, widget_10);
    label_LIVE->setGeometry(QRect(0, 140, 135, 31));
    normalWeight(label_LIVE);
    label_LIVE->setAlignment(Qt::AlignCenter);

    // Parked far outside any screen: the window puts a GL widget here that
    // must exist without being seen.
    NEW(QWidget, horizontalWidget1, widget_13);
    horizontalWidget1->setGeometry(QRect(999999999, 30, 16, 16));
    // layout_dummy gets spacing 6 and no items in this file.
    NEW(QHBoxLayout, layout_dummy, horizontalWidget1);
    layout_dummy->setSpacing(6);

    verticalLayout_4->addWidget(widget_13);
    verticalLayout_4->addItem(vStretch());
    horizontalLayout_3->addWidget(widget_2);
    horizontalLayout_3->addItem(stretch());
    Page_MainView->addWidget(page_welcome);
}

// The workspace page: the navigator bar and the editor/render stack.
void Ui_OrvicaStudioClass::setupWorkspace(QMainWindow* window)
{
    // Created without a parent; adding it to Page_MainView at the end makes it page 1, the page
    // setupUi starts on.
    NEW(QWidget, page_main, nullptr);
    NEW(QVBoxLayout, verticalLayout_3, page_main);
    box(verticalLayout_3, 0, 0, 0, 0, 0);

    NEW(QWidget, navigator_main, page_main);
    fixedHeight(navigator_main, 40);
    NEW(QHBoxLayout, horizontalLayout_Navigator, navigator_main);
    box(horizontalLayout_Navigator, 0, 0, 0, 0, 0);
    // The navigator row: back button, a 1 px rule, a 10 px gap, the fixed 188 px title, then the
    // two mode buttons centred by stretches on both sides.
    NEW(QWidget, widget, navigator_main);
    widget->setMinimumHeight(38);
    widget->setMaximumHeight(40);
    NEW(QHBoxLayout, horizontalLayout_6, widget);
    box(horizontalLayout_6, 0, 0, 0, 0, 0);
    NEW(QToolButton, toolButton_return, widget);
    toolButton_return->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    toolButton_return->setMinimumWidth(36);
    toolButton_return->setMaximumSize(300, 300);
    horizontalLayout_6->addWidget(toolButton_return);
    NEW(QFrame, line_2, widget);
    fixedWidth(line_2, 1);
    makeLine(line_2, QFrame::VLine);
    horizontalLayout_6->addWidget(line_2);
    NEW(QWidget, widget_7, widget);
    widget_7->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    widget_7->setMinimumWidth(10);
    horizontalLayout_6->addWidget(widget_7);
    NEW(QLabel, LabelNavigatorEDIT, widget);
    fixedWidth(LabelNavigatorEDIT, 188);
    horizontalLayout_6->addWidget(LabelNavigatorEDIT);
    horizontalLayout_6->addItem(stretch());
    NEW(QWidget, widget_11, widget);
    widget_11->setMinimumWidth(200);
    NEW(QPushButton, radioButton_NavigatorEditor, widget_11);
    // The group is parented to the window, not to widget_11; QButtonGroup is exclusive by default,
    // so checking RENDER unchecks EDITOR and the two checkable push buttons act like radio
    // buttons.
    buttonGroup = new QButtonGroup(window);
    buttonGroup->setObjectName(QStringLiteral("buttonGroup"));
    buttonGroup->addButton(radioButton_NavigatorEditor);
    radioButton_NavigatorEditor->setGeometry(QRect(20, 7, 80, 26));
    radioButton_NavigatorEditor->setCheckable(true);
    // EDITOR starts checked, matching the editor page that setupUi selects in stackedWidgetMain.
    radioButton_NavigatorEditor->setChecked(true);
    NEW(QPushButton, radioButton_NavigatorRender, widget_11);
    buttonGroup->addButton(radioButton_NavigatorRender);
    radioButton_NavigatorRender->setGeometry(QRect(100, 7, 80, 26));
    radioButton_NavigatorRender->setCheckable(true);
    horizontalLayout_6->addWidget(widget_11);
    horizontalLayout_6->addItem(stretch());
    horizontalLayout_Navigator->addWidget(widget);
    verticalLayout_3->addWidget(navigator_main);

    // stackedWidgetMain receives the editor page (0) from setupEditorPage and the render page (1)
    // from setupRenderPage.
    NEW(QStackedWidget, stackedWidgetMain, page_main);
    verticalLayout_3->addWidget(stackedWidgetMain);
    Page_MainView->addWidget(page_main);
}

// The editor page: sources on the left, preview, seek bar and the settings
// stack of the selected source on the right.
void Ui_OrvicaStudioClass::setupEditorPage()
{
    // pageEdit holds two nested layouts made without parents, verticalLayoutEdit and
    // horizontalLayoutEdit_1; each becomes a child layout when added at the end, around the single
    // splitter.
    NEW(QWidget, pageEdit, nullptr);
    NEW(QVBoxLayout, verticalLayout_5, pageEdit);
    box(verticalLayout_5, 0, 0, 0, 0, 0);
    NEW(QVBoxLayout, verticalLayoutEdit, nullptr);
    verticalLayoutEdit->setSpacing(0);
    NEW(QHBoxLayout, horizontalLayoutEdit_1, nullptr);
    horizontalLayoutEdit_1->setSpacing(0);
    // Two panes, sources (0) and preview with settings (1); with children not collapsible,
    // dragging the 4 px handle shrinks a pane only to its minimum size, never to nothing.
    NEW(QSplitter, splitter, pageEdit);
    splitter->setFrameShadow(QFrame::Plain);
    splitter->setOrientation(Qt::Horizontal);
    splitter->setHandleWidth(4);
    splitter->setChildrenCollapsible(false);

    // Pane 0: the sources.
    NEW(QWidget, horizontalLayoutWidget_2, splitter);
    horizontalLayoutWidget_2->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    NEW(QVBoxLayout, verticalLayout_12, horizontalLayoutWidget_2);
    box(verticalLayout_12, 0, 0, 0, 0, 0);
    NEW(QWidget, SetLeftWidget, horizontalLayoutWidget_2);
    SetLeftWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    NEW(QVBoxLayout, verticalLayout_Source, SetLeftWidget);
    box(verticalLayout_Source, 0, 0, 0, 0, 0);

    NEW(QWidget, widget_22, SetLeftWidget);
    fixedHeight(widget_22, 38);
    NEW(QHBoxLayout, horizontalLayout_2, widget_22);
    box(horizontalLayout_2, 6, 10, 6, 10, 6);
    NEW(QPushButton, pushButton_AddFile, widget_22);
    // The Add button is fixed at 70 × 25 with an 11 px icon; the stretch after it pushes the
    // delete button to the right end.
    fixedSize(pushButton_AddFile, 70, 25);
    pushButton_AddFile->setCursor(QCursor(Qt::PointingHandCursor));
    QIcon add;
    add.addFile(QStringLiteral(":/OrvicaStudio/ImageResource/top_btn_add.png"), QSize(), QIcon::Normal, QIcon::Off);
    pushButton_AddFile->setIcon(add);
    pushButton_AddFile->setIconSize(QSize(11, 11));
    horizontalLayout_2->addWidget(pushButton_AddFile);
    horizontalLayout_2->addItem(stretch());
    NEW(QPushButton, pushButton_Delete, widget_22);
    pushButton_Delete->setMinimumSize(14, 18);
    pushButton_Delete->setMaximumSize(13, 17);
    pushButton_Delete->setCursor(QCursor(Qt::PointingHandCursor));
    horizontalLayout_2->addWidget(pushButton_Delete);
    verticalLayout_Source->addWidget(widget_22);

    NEW(QFrame, line, SetLeftWidget);
    line->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    fixedHeight(line, 1);
    makeLine(line, QFrame::HLine);
    verticalLayout_Source->addWidget(line);

    // Page 0 shows the "Import Media" label, page 1 the scroll area; setupUi starts on page 1.
    NEW(QStackedWidget, stackedWidget_editor_left, SetLeftWidget);
    NEW(QWidget, page_editor_left_default, nullptr);
    NEW(QVBoxLayout, verticalLayout_16, page_editor_left_default);
    NEW(QLabel, label_4, page_editor_left_default);
    label_4->setAlignment(Qt::AlignCenter);
    verticalLayout_16->addWidget(label_4);
    stackedWidget_editor_left->addWidget(page_editor_left_default);
    NEW(QWidget, page_2, nullptr);
    NEW(QVBoxLayout, verticalLayout_15, page_2);
    box(verticalLayout_15, 0, 0, 0, 0, 0);
    NEW(QScrollArea, scrollArea, page_2);
    scrollArea->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    scrollArea->setMinimumWidth(351);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With widgetResizable the scroll area sizes its contents to the viewport, so 351 × 662 is
    // only the starting geometry; the 351 px minimum width and the missing horizontal bar keep the
    // contents from scrolling sideways.
    scrollArea->setWidgetResizable(true);
    NEW(QWidget, scrollAreaWidgetContents, nullptr);
    scrollAreaWidgetContents->setGeometry(QRect(0, 0, 351, 662));
    scrollArea->setWidget(scrollAreaWidgetContents);
    verticalLayout_15->addWidget(scrollArea);
    stackedWidget_editor_left->addWidget(page_2);
    verticalLayout_Source->addWidget(stackedWidget_editor_left);
    verticalLayout_12->addWidget(SetLeftWidget);
    splitter->addWidget(horizontalLayoutWidget_2);

    // Pane 1: preview, settings and the queue buttons.
    NEW(QWidget, horizontalWidget2, splitter);
    horizontalWidget2->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    NEW(QVBoxLayout, verticalLayout_Edit_1_1, horizontalWidget2);
    box(verticalLayout_Edit_1_1, 0, 0, 0, 0, 0);
    // Page 0 is the placeholder with label_17, page 1 the preview page with tools and seek bar;
    // setupUi starts on page 1.
    NEW(QStackedWidget, stackedWidget_mainpreview, horizontalWidget2);
    stackedWidget_mainpreview->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    NEW(QWidget, page_priview_default, nullptr);
    // With the Maximum policy the placeholder page may shrink but not grow beyond its size hint.
    page_priview_default->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    NEW(QHBoxLayout, horizontalLayout_7, page_priview_default);
    horizontalLayout_7->addItem(stretch());
    NEW(QWidget, widget_3, page_priview_default);
    fixedWidth(widget_3, 200);
    NEW(QVBoxLayout, verticalLayout_10, widget_3);
    verticalLayout_10->addItem(vStretch());
    NEW(QLabel, label_17, widget_3);
    fixedSize(label_17, 172, 52);
    verticalLayout_10->addWidget(label_17);
    verticalLayout_10->addItem(vStretch());
    horizontalLayout_7->addWidget(widget_3);
    horizontalLayout_7->addItem(stretch());
    stackedWidget_mainpreview->addWidget(page_priview_default);

    NEW(QWidget, page, nullptr);
    NEW(QVBoxLayout, verticalLayout_6, page);
    box(verticalLayout_6, 0, 0, 0, 0, 0);
    NEW(QWidget, horizontalWidget3, page);
    horizontalWidget3->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    NEW(QVBoxLayout, verticalLayout_Edit_1_11, horizontalWidget3);
    box(verticalLayout_Edit_1_11, 5, 1, 1, 1, 0);

    NEW(QWidget, widget_selectitemname, horizontalWidget3);
    fixedHeight(widget_selectitemname, 32);
    NEW(QHBoxLayout, horizontalLayout_26, widget_selectitemname);
    box(horizontalLayout_26, 0, 0, 0, 0, 0);
    // Margins of -1 keep the style's default on the top, right and bottom; only the left margin is
    // set, to 20 px.
    NEW(QGridLayout, gridLayoutEditTop, nullptr);
    gridLayoutEditTop->setSpacing(6);
    gridLayoutEditTop->setHorizontalSpacing(15);
    gridLayoutEditTop->setVerticalSpacing(0);
    gridLayoutEditTop->setContentsMargins(20, -1, -1, -1);
    NEW(QWidget, widget_editor_toptool, widget_selectitemname);
    widget_editor_toptool->setMinimumWidth(200);
    widget_editor_toptool->setMaximumWidth(100);
    NEW(QHBoxLayout, horizontalLayout_28, widget_editor_toptool);
    box(horizontalLayout_28, 10, 0, 2, 0, 0);
    // Two items here (RGB, DEPTH) and three in the next box (LEFT, RIGHT, BOTH), named in
    // retranslateUi.
    NEW(QComboBox, comboBox_Rgbdepth, widget_editor_toptool);
    addItems(comboBox_Rgbdepth, 2);
    fixedWidth(comboBox_Rgbdepth, 80);
    horizontalLayout_28->addWidget(comboBox_Rgbdepth);
    NEW(QComboBox, comboBox_eyes_editor, widget_editor_toptool);
    addItems(comboBox_eyes_editor, 3);
    comboBox_eyes_editor->setMinimumWidth(80);
    comboBox_eyes_editor->setMaximumWidth(90);
    horizontalLayout_28->addWidget(comboBox_eyes_editor);
    horizontalLayout_28->addItem(stretch());
    gridLayoutEditTop->addWidget(widget_editor_toptool, 0, 0, 1, 1);
    gridLayoutEditTop->addItem(spacer(336, 20), 0, 1, 1, 1);
    horizontalLayout_26->addLayout(gridLayoutEditTop);
    verticalLayout_Edit_1_11->addWidget(widget_selectitemname);

    NEW(QFrame, line_8, horizontalWidget3);
    fixedHeight(line_8, 1);
    makeLine(line_8, QFrame::HLine);
    verticalLayout_Edit_1_11->addWidget(line_8);

    // A grid holding only a stretch at row 0, column 0 in this file, between line_8 and the seek
    // tools.
    NEW(QGridLayout, horizontalLayoutPreview, nullptr);
    horizontalLayoutPreview->setSpacing(6);
    horizontalLayoutPreview->addItem(stretch(), 0, 0, 1, 1);
    verticalLayout_Edit_1_11->addLayout(horizontalLayoutPreview);

    NEW(QWidget, layoutSeekTool, horizontalWidget3);
    // A 45 px strip: the five playback controls in a fixed 180 × 40 box, the 360° preview check
    // box and the angle widget, with stretches centring the box.
    fixedHeight(layoutSeekTool, 45);
    NEW(QHBoxLayout, horizontalLayout_16, layoutSeekTool);
    box(horizontalLayout_16, 0, 31, 15, 30, 0);
    horizontalLayout_16->addItem(stretch());
    NEW(QWidget, widget_6, layoutSeekTool);
    fixedSize(widget_6, 180, 40);
    // widget_6 has no layout: its five controls sit at x 8, 40, 80, 112 and 144, each about 20 px
    // wide and 7 px from the top.
    NEW(QToolButton, toolButtonSetStart, widget_6);
    toolButtonSetStart->setGeometry(QRect(8, 7, 20, 18));
    NEW(QToolButton, toolButtonSetEnd, widget_6);
    toolButtonSetEnd->setGeometry(QRect(40, 7, 20, 18));
    NEW(QToolButton, toolButtonGo2Start, widget_6);
    toolButtonGo2Start->setGeometry(QRect(80, 7, 20, 18));
    NEW(QCheckBox, checkBoxPlay, widget_6);
    checkBoxPlay->setGeometry(QRect(112, 7, 22, 18));
    NEW(QToolButton, toolButtonGo2End, widget_6);
    toolButtonGo2End->setGeometry(QRect(144, 7, 20, 18));
    horizontalLayout_16->addWidget(widget_6);
    NEW(QWidget, widget_360PreviewCheck, layoutSeekTool);
    fixedWidth(widget_360PreviewCheck, 33);
    NEW(QCheckBox, checkBox_360preview, widget_360PreviewCheck);
    checkBox_360preview->setGeometry(QRect(0, 5, 27, 22));
    horizontalLayout_16->addWidget(widget_360PreviewCheck);
    horizontalLayout_16->addItem(stretch());
    NEW(QWidget, widget_16, layoutSeekTool);
    fixedWidth(widget_16, 30);
    // Placed at 25 × 25 inside a 30 px wide holder; it may grow to 30 × 30.
    NEW(WidgetImageAngle, widget_video_angle360, widget_16);
    widget_video_angle360->setGeometry(QRect(0, 5, 25, 25));
    widget_video_angle360->setMinimumSize(25, 25);
    widget_video_angle360->setMaximumSize(30, 30);
    horizontalLayout_16->addWidget(widget_16);
    verticalLayout_Edit_1_11->addWidget(layoutSeekTool);

    NEW(QWidget, layoutSeekBar, horizontalWidget3);
    layoutSeekBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layoutSeekBar->setMinimumHeight(35);
    NEW(QHBoxLayout, horizontalLayout_5, layoutSeekBar);
    box(horizontalLayout_5, 10, 20, 0, 20, 0);
    NEW(QLabel, labelCurrentTime, layoutSeekBar);
    fixedWidth(labelCurrentTime, 77);
    labelCurrentTime->setAlignment(Qt::AlignCenter);
    horizontalLayout_5->addWidget(labelCurrentTime);
    // QxtSpanSlider, 27 px high, between the current time label (77 px) and the duration label (60
    // px).
    NEW(QxtSpanSlider, slider_SeekBar, layoutSeekBar);
    fixedHeight(slider_SeekBar, 27);
    slider_SeekBar->setOrientation(Qt::Horizontal);
    horizontalLayout_5->addWidget(slider_SeekBar);
    NEW(QLabel, labelDurationTime, layoutSeekBar);
    fixedWidth(labelDurationTime, 60);
    labelDurationTime->setAlignment(Qt::AlignCenter);
    horizontalLayout_5->addWidget(labelDurationTime);
    // Stretch 1 : 9 : 1; because both labels have fixed widths, all extra width ends up in the
    // seek bar.
    horizontalLayout_5->setStretch(0, 1);
    horizontalLayout_5->setStretch(1, 9);
    horizontalLayout_5->setStretch(2, 1);
    verticalLayout_Edit_1_11->addWidget(layoutSeekBar);

    NEW(QWidget, widget_bottomPreview, horizontalWidget3);
    fixedHeight(widget_bottomPreview, 40);
    NEW(QHBoxLayout, horizontalLayout_25, widget_bottomPreview);
    box(horizontalLayout_25, 0, 20, 5, 15, 5);
    // A second angle widget and the photo's 360° preview check box, kept apart by a wide expanding
    // spacer.
    NEW(WidgetImageAngle, widget_image_angle360, widget_bottomPreview);
    fixedSize(widget_image_angle360, 26, 26);
    horizontalLayout_25->addWidget(widget_image_angle360);
    horizontalLayout_25->addItem(new QSpacerItem(657, 19, QSizePolicy::Expanding, QSizePolicy::Minimum));
    NEW(QCheckBox, checkBox_360preview_image, widget_bottomPreview);
    checkBox_360preview_image->setMinimumHeight(25);
    horizontalLayout_25->addWidget(checkBox_360preview_image);
    verticalLayout_Edit_1_11->addWidget(widget_bottomPreview);

    NEW(QFrame, MainBottomline, horizontalWidget3);
    fixedHeight(MainBottomline, 1);
    makeLine(MainBottomline, QFrame::HLine);
    verticalLayout_Edit_1_11->addWidget(MainBottomline);
    // Stretch factors go by position in the order added: 0 widget_selectitemname, 1 line_8, 2
    // horizontalLayoutPreview, 3 layoutSeekTool, 4 layoutSeekBar, 5 widget_bottomPreview, 6
    // MainBottomline; items 4 and 6 get 1 and the rest 0, and inserting an item above shifts these
    // indices.
    for (int i = 0; i < 7; ++i)
        verticalLayout_Edit_1_11->setStretch(i, i == 4 || i == 6 ? 1 : 0);
    verticalLayout_6->addWidget(horizontalWidget3);
    stackedWidget_mainpreview->addWidget(page);
    verticalLayout_Edit_1_1->addWidget(stackedWidget_mainpreview);

    // Fixed at 210 px; setupSettingsPages adds its five pages: the hint (0), 360° video (1), 180°
    // photo (2), 360° photo (3) and 180° video (4).
    NEW(QStackedWidget, stackedWidgetViewConfig, horizontalWidget2);
    stackedWidgetViewConfig->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    fixedHeight(stackedWidgetViewConfig, 210);
    verticalLayout_Edit_1_1->addWidget(stackedWidgetViewConfig);
    // The settings pages are filled in by setupSettingsPages(); widget_bottom
    // follows them in the column.
    splitter->addWidget(horizontalWidget2);
    // The splitter is the only widget in horizontalLayoutEdit_1, which sits in verticalLayoutEdit,
    // which sits in pageEdit's own layout.
    horizontalLayoutEdit_1->addWidget(splitter);
    verticalLayoutEdit->addLayout(horizontalLayoutEdit_1);
    verticalLayout_5->addLayout(verticalLayoutEdit);
    // pageEdit becomes page 0 of stackedWidgetMain.
    stackedWidgetMain->addWidget(pageEdit);
}

// One adjustment block (yaw, pitch, roll with their value labels), shared
// by the 360° video and the 360° photo pages at the same positions.
#define ADJUSTMENT_BLOCK(page, title, refresh, yawTxt, yawValue, yaw, pitchTxt, pitchValue, pitch, rollTxt, rollValue, \
                         roll)                                                                                         \
    NEW(QLabel, title, page);                                                                                          \
    pageLabel(title, 20, 15, 91, 20);                                                                                  \
    NEW(QToolButton, refresh, page);                                                                                   \
    refresh->setGeometry(QRect(410, 20, 17, 17));                                                                      \
    fixedSize(refresh, 17, 17);                                                                                        \
    NEW(QLabel, yawTxt, page);                                                                                         \
    pageLabel(yawTxt, 30, 41, 41, 24);                                                                                 \
    NEW(QLabel, yawValue, page);                                                                                       \
    pageLabel(yawValue, 410, 45, 51, 22);                                                                              \
    yawValue->setMinimumSize(30, 22);                                                                                  \
    NEW(QSlider, yaw, page);                                                                                           \
    slider(yaw, 80, 47, 319, 17, -180, 180, 0);                                                                        \
    NEW(QLabel, pitchTxt, page);                                                                                       \
    pageLabel(pitchTxt, 30, 73, 41, 24);                                                                               \
    NEW(QLabel, pitchValue, page);                                                                                     \
    pageLabel(pitchValue, 410, 74, 51, 22);                                                                            \
    pitchValue->setMinimumSize(30, 22);                                                                                \
    NEW(QSlider, pitch, page);                                                                                         \
    slider(pitch, 80, 78, 319, 17, -180, 180, 0);                                                                      \
    NEW(QLabel, rollTxt, page);                                                                                        \
    pageLabel(rollTxt, 30, 103, 41, 24);                                                                               \
    NEW(QLabel, rollValue, page);                                                                                      \
    pageLabel(rollValue, 410, 106, 51, 16);                                                                            \
    rollValue->setMinimumWidth(30);                                                                                    \
    NEW(QSlider, roll, page);                                                                                          \
    slider(roll, 80, 107, 319, 17, -180, 180, 0)

// A group box of radio buttons in a row: empty title, hbox with the given
// spacing and margins (right margin -1 keeps the style's default).
#define RADIO_GROUP(group, layout, page, x, y, w, h, s, top, bottom) \
    NEW(QGroupBox, group, page);                                     \
    group->setGeometry(QRect(x, y, w, h));                           \
    NEW(QHBoxLayout, layout, group);                                 \
    box(layout, s, 0, top, -1, bottom)

// Radio buttons exclude each other among siblings with the same parent, so each group box made by
// RADIO_GROUP forms its own choice; the layout only lines them up in a row.
#define RADIO(name, group, layout)  \
    NEW(QRadioButton, name, group); \
    layout->addWidget(name)

void Ui_OrvicaStudioClass::setupSettingsPages()
{
    // Page 0 of the settings stack: a rule over `label`, which retranslateUi sets to the hint to
    // select a media item, held centred by two 285 px spacers.
    NEW(QWidget, page_tool_Home, nullptr);
    NEW(QVBoxLayout, verticalLayout_18, page_tool_Home);
    box(verticalLayout_18, 0, 0, 0, 0, 0);
    NEW(QFrame, line_7, page_tool_Home);
    fixedHeight(line_7, 1);
    makeLine(line_7, QFrame::HLine);
    verticalLayout_18->addWidget(line_7);
    NEW(QWidget, widget_12, page_tool_Home);
    NEW(QHBoxLayout, horizontalLayout_4, widget_12);
    horizontalLayout_4->addItem(spacer(285, 20));
    NEW(QLabel, label, widget_12);
    horizontalLayout_4->addWidget(label);
    horizontalLayout_4->addItem(spacer(285, 20));
    verticalLayout_18->addWidget(widget_12);
    stackedWidgetViewConfig->addWidget(page_tool_Home);

    // 360° video.
    NEW(QWidget, page_Tool_360Video, nullptr);
    // Page 1: yaw, pitch and roll sliders from -180 to 180 starting at 0, with their value labels
    // at x 410, and the stabilisation choice below.
    ADJUSTMENT_BLOCK(page_Tool_360Video, label_8, toolButtonRefresh, labelYawTxt, labelYawValue, horizontalSliderYaw,
                     labelPitchTxt, labelPitchValue, horizontalSliderPitch, labelRollTxt, labelRollValue,
                     horizontalSliderRoll);
    NEW(QLabel, label_10, page_Tool_360Video);
    pageLabel(label_10, 20, 135, 111, 21);
    RADIO_GROUP(groupBox_5, horizontalLayout_15, page_Tool_360Video, 20, 150, 411, 42, 20, 3, 0);
    RADIO(radioButtonStabNone, groupBox_5, horizontalLayout_15);
    RADIO(radioButtonStabAnti, groupBox_5, horizontalLayout_15);
    RADIO(radioButtonStabFull, groupBox_5, horizontalLayout_15);
    // Full stabilisation is preselected on this page; the 180° video page preselects None.
    radioButtonStabFull->setChecked(true);
    horizontalLayout_15->addItem(stretch());
    NEW(QLabel, label_19, page_Tool_360Video);
    pageLabel(label_19, 450, 135, 151, 20);
    // Each media page has its own OFF/ON colour correction pair in its own group box, each
    // starting at OFF.
    RADIO_GROUP(groupBox_3, horizontalLayout_32, page_Tool_360Video, 450, 150, 141, 42, 6, 3, 0);
    RADIO(radioButton_editor_360video_Colorcalibration_OFF, groupBox_3, horizontalLayout_32);
    radioButton_editor_360video_Colorcalibration_OFF->setChecked(true);
    RADIO(radioButton_editor_360video_Colorcalibration_ON, groupBox_3, horizontalLayout_32);
    NEW(QPushButton, pushButton_focus, page_Tool_360Video);
    // Placed at x 1111111111, far outside the page, so the button exists with its name but is
    // never in view.
    pushButton_focus->setGeometry(QRect(1111111111, 60, 75, 23));
    stackedWidgetViewConfig->addWidget(page_Tool_360Video);

    // 180° stereo photo.
    NEW(QWidget, page_Tool_180Image, nullptr);
    NEW(QLabel, label_2, page_Tool_180Image);
    label_2->setGeometry(QRect(20, 10, 70, 20));
    label_2->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    NEW(QToolButton, toolButtonRefreshBlurWeight, page_Tool_180Image);
    toolButtonRefreshBlurWeight->setGeometry(QRect(370, 10, 18, 18));
    // Two check boxes: checkBoxrefocus_switch beside the refresh button and checkBoxDefocus before
    // the slider.
    NEW(QCheckBox, checkBoxrefocus_switch, page_Tool_180Image);
    checkBoxrefocus_switch->setGeometry(QRect(390, 10, 41, 21));
    NEW(QCheckBox, checkBoxDefocus, page_Tool_180Image);
    checkBoxDefocus->setGeometry(QRect(20, 35, 28, 30));
    NEW(QSlider, horizontalSliderBlurWeight, page_Tool_180Image);
    // Blur weight runs from 1 to 100 starting at 50, matching the "50" that retranslateUi writes
    // into label_BlurWeight.
    slider(horizontalSliderBlurWeight, 60, 40, 321, 22, 1, 100, 50);
    NEW(QLabel, label_BlurWeight, page_Tool_180Image);
    label_BlurWeight->setGeometry(QRect(400, 42, 31, 20));
    label_BlurWeight->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    NEW(QLabel, label_11, page_Tool_180Image);
    pageLabel(label_11, 20, 70, 111, 20);
    // Projection choice with equirectangular preselected; the stretch after the four buttons keeps
    // them packed to the left.
    RADIO_GROUP(groupBox_7, horizontalLayout_17, page_Tool_180Image, 20, 80, 541, 48, 20, 6, 6);
    RADIO(radioButton_equirectangular_image, groupBox_7, horizontalLayout_17);
    radioButton_equirectangular_image->setChecked(true);
    RADIO(radioButton_cylindrical_image, groupBox_7, horizontalLayout_17);
    RADIO(radioButton_perspective_image, groupBox_7, horizontalLayout_17);
    RADIO(radioButton_fisheye_image, groupBox_7, horizontalLayout_17);
    horizontalLayout_17->addItem(stretch());
    NEW(QLabel, label_12, page_Tool_180Image);
    pageLabel(label_12, 20, 130, 61, 20);
    RADIO_GROUP(groupBox, horizontalLayout_21, page_Tool_180Image, 20, 140, 361, 42, 6, 6, 0);
    // Scale choice with 1:1 preselected; unlike the other groups this row ends without a stretch.
    RADIO(radioButtonScale1_1, groupBox, horizontalLayout_21);
    radioButtonScale1_1->setChecked(true);
    RADIO(radioButtonScale4_3, groupBox, horizontalLayout_21);
    RADIO(radioButtonScale3_2, groupBox, horizontalLayout_21);
    RADIO(radioButtonScale16_9, groupBox, horizontalLayout_21);
    RADIO(radioButtonScale21_9, groupBox, horizontalLayout_21);
    NEW(QLabel, label_18, page_Tool_180Image);
    pageLabel(label_18, 450, 130, 151, 20);
    RADIO_GROUP(groupBox_2, horizontalLayout_31, page_Tool_180Image, 450, 140, 141, 42, 6, 6, 0);
    RADIO(radioButton_editor_180image_Colorcalibration_OFF, groupBox_2, horizontalLayout_31);
    radioButton_editor_180image_Colorcalibration_OFF->setChecked(true);
    RADIO(radioButton_editor_180image_Colorcalibration_ON, groupBox_2, horizontalLayout_31);
    stackedWidgetViewConfig->addWidget(page_Tool_180Image);

    // 360° photo: the adjustment block of the video page, no stabilisation.
    NEW(QWidget, page_Tool_360Image, nullptr);
    // Page 3: the same block at the same positions with the _image members; there is no
    // stabilisation choice, so colour correction takes the left place at y 150.
    ADJUSTMENT_BLOCK(page_Tool_360Image, label_13, toolButtonRefresh_image, labelYawTxt_2, labelYawValue_image,
                     horizontalSliderYaw_image, labelPitchTxt_2, labelPitchValue_image, horizontalSliderPitch_image,
                     labelRollTxt_2, labelRollValue_image, horizontalSliderRoll_image);
    NEW(QLabel, label_21, page_Tool_360Image);
    pageLabel(label_21, 20, 135, 151, 20);
    RADIO_GROUP(groupBox_6, horizontalLayout_34, page_Tool_360Image, 20, 150, 141, 42, 6, 3, 0);
    RADIO(radioButton_editor_360image_Colorcalibration_OFF, groupBox_6, horizontalLayout_34);
    radioButton_editor_360image_Colorcalibration_OFF->setChecked(true);
    RADIO(radioButton_editor_360image_Colorcalibration_ON, groupBox_6, horizontalLayout_34);
    stackedWidgetViewConfig->addWidget(page_Tool_360Image);

    // 180° stereo video.
    NEW(QWidget, page__Tool_180video, nullptr);
    NEW(QLabel, label_15, page__Tool_180video);
    pageLabel(label_15, 20, 15, 91, 20);
    RADIO_GROUP(groupBox_8, horizontalLayout_13, page__Tool_180video, 20, 20, 771, 48, 20, 6, 6);
    RADIO(radioButton_equirectangular_video, groupBox_8, horizontalLayout_13);
    radioButton_equirectangular_video->setChecked(true);
    RADIO(radioButton_cylindrical_video, groupBox_8, horizontalLayout_13);
    RADIO(radioButton_perspective_video, groupBox_8, horizontalLayout_13);
    RADIO(radioButton_fisheye_video, groupBox_8, horizontalLayout_13);
    horizontalLayout_13->addItem(stretch());
    NEW(QLabel, label_14, page__Tool_180video);
    pageLabel(label_14, 20, 70, 61, 20);
    RADIO_GROUP(groupBox_9, horizontalLayout_18, page__Tool_180video, 20, 80, 451, 48, 20, 6, 6);
    RADIO(radioButtonScale1_1_video, groupBox_9, horizontalLayout_18);
    radioButtonScale1_1_video->setChecked(true);
    RADIO(radioButtonScale4_3_video, groupBox_9, horizontalLayout_18);
    RADIO(radioButtonScale3_2_video, groupBox_9, horizontalLayout_18);
    RADIO(radioButtonScale16_9_video, groupBox_9, horizontalLayout_18);
    RADIO(radioButtonScale21_9_video, groupBox_9, horizontalLayout_18);
    horizontalLayout_18->addItem(stretch());
    NEW(QLabel, label_16, page__Tool_180video);
    pageLabel(label_16, 20, 130, 121, 21);
    RADIO_GROUP(groupBox_10, horizontalLayout_14, page__Tool_180video, 20, 140, 271, 42, 20, 6, 0);
    RADIO(radioButtonStabNone_180, groupBox_10, horizontalLayout_14);
    radioButtonStabNone_180->setChecked(true);
    RADIO(radioButtonStabAnti_180, groupBox_10, horizontalLayout_14);
    horizontalLayout_14->addItem(stretch());
    NEW(QLabel, label_20, page__Tool_180video);
    pageLabel(label_20, 450, 130, 151, 20);
    RADIO_GROUP(groupBox_4, horizontalLayout_33, page__Tool_180video, 450, 140, 141, 42, 6, 6, 0);
    RADIO(radioButton_editor_180video_Colorcalibration_OFF, groupBox_4, horizontalLayout_33);
    radioButton_editor_180video_Colorcalibration_OFF->setChecked(true);
    RADIO(radioButton_editor_180video_Colorcalibration_ON, groupBox_4, horizontalLayout_33);
    stackedWidgetViewConfig->addWidget(page__Tool_180video);

    // The queue buttons under the settings.
    NEW(QWidget, widget_bottom, horizontalWidget2);
    fixedHeight(widget_bottom, 50);
    NEW(QHBoxLayout, horizontalLayout, widget_bottom);
    // Spacing 20; the left and top margins of -1 keep the style's default, right 20, bottom 12.
    box(horizontalLayout, 20, -1, -1, 20, 12);
    horizontalLayout->addItem(spacer(606, 20));
    NEW(QPushButton, pushButton_AddToQueue, widget_bottom);
    fixedSize(pushButton_AddToQueue, 135, 26);
    horizontalLayout->addWidget(pushButton_AddToQueue);
    NEW(QPushButton, pushButton_Render, widget_bottom);
    pushButton_Render->setMinimumWidth(135);
    pushButton_Render->setMaximumSize(135, 26);
    horizontalLayout->addWidget(pushButton_Render);
    verticalLayout_Edit_1_1->addWidget(widget_bottom);
}

// One resolution row at height y: preset box at x 20, width field at 160, lock check box at 210
// set 3 px lower to line up with the fields, height field at 240.
#define RESOLUTION_ROW(page, y, combo, width, lock, height) \
    NEW(QComboBox, combo, page);                            \
    combo->setGeometry(QRect(20, y, 110, 25));              \
    NEW(LineEditUserControl, width, page);                  \
    width->setGeometry(QRect(160, y, 41, 25));              \
    NEW(QCheckBox, lock, page);                             \
    lock->setGeometry(QRect(210, y + 3, 20, 21));           \
    NEW(LineEditUserControl, height, page);                 \
    height->setGeometry(QRect(240, y, 41, 25))

// The render page: queue on the left, output view and the output settings of
// the selected queue row on the right.
void Ui_OrvicaStudioClass::setupRenderPage()
{
    // pageRender becomes page 1 of stackedWidgetMain; horizontalLayoutRender holds the queue
    // column, a rule and the configuration column.
    NEW(QWidget, pageRender, nullptr);
    NEW(QVBoxLayout, verticalLayout_2, pageRender);
    box(verticalLayout_2, 0, 0, 0, 0, 0);
    NEW(QHBoxLayout, horizontalLayoutRender, nullptr);
    horizontalLayoutRender->setSpacing(0);

    NEW(QWidget, verticalLayoutRenderList_2, pageRender);
    // The queue column is fixed at 350 px; only the configuration column takes extra width, by the
    // stretches at the end.
    fixedWidth(verticalLayoutRenderList_2, 350);
    NEW(QVBoxLayout, verticalLayoutRenderList, verticalLayoutRenderList_2);
    box(verticalLayoutRenderList, 0, 0, 0, 0, 0);
    NEW(QWidget, renderlefttoptool, verticalLayoutRenderList_2);
    fixedHeight(renderlefttoptool, 38);
    NEW(QHBoxLayout, horizontalLayout_8, renderlefttoptool);
    box(horizontalLayout_8, 0, 10, 6, 10, 6);
    NEW(QPushButton, pushButton_render_rename, renderlefttoptool);
    horizontalLayout_8->addWidget(pushButton_render_rename);
    horizontalLayout_8->addItem(stretch());
    NEW(QPushButton, pushButton_render_del, renderlefttoptool);
    fixedSize(pushButton_render_del, 14, 18);
    horizontalLayout_8->addWidget(pushButton_render_del);
    verticalLayoutRenderList->addWidget(renderlefttoptool);
    // Page 0 is empty apart from two stretches, page 1 the queue table; setupUi starts on page 1.
    NEW(QStackedWidget, page_render_left_default, verticalLayoutRenderList_2);
    NEW(QWidget, page_renderleft_default, nullptr);
    NEW(QHBoxLayout, horizontalLayout_23, page_renderleft_default);
    box(horizontalLayout_23, 0, 0, 0, 0, 0);
    horizontalLayout_23->addItem(stretch());
    horizontalLayout_23->addItem(stretch());
    page_render_left_default->addWidget(page_renderleft_default);
    NEW(QWidget, page_Tab, nullptr);
    NEW(QVBoxLayout, verticalLayout_8, page_Tab);
    box(verticalLayout_8, 1, 0, 0, 0, 0);
    // StrongFocus lets the table take focus by Tab and by click.
    NEW(MyTableView, tableView, page_Tab);
    tableView->setFocusPolicy(Qt::StrongFocus);
    verticalLayout_8->addWidget(tableView);
    page_render_left_default->addWidget(page_Tab);
    verticalLayoutRenderList->addWidget(page_render_left_default);
    horizontalLayoutRender->addWidget(verticalLayoutRenderList_2);

    NEW(QFrame, line_4, pageRender);
    makeLine(line_4, QFrame::VLine);
    horizontalLayoutRender->addWidget(line_4);

    NEW(QVBoxLayout, verticalLayoutRenderConfig, nullptr);
    verticalLayoutRenderConfig->setSpacing(0);
    NEW(QHBoxLayout, horizontalLayout_11, nullptr);
    horizontalLayout_11->setSpacing(0);
    // Page 0 is the placeholder with label_3, page 1 the render preview; setupUi starts on page 1.
    NEW(QStackedWidget, stackedWidget_rendermainpreview, pageRender);
    NEW(QWidget, page_Preview_default, nullptr);
    NEW(QHBoxLayout, horizontalLayout_22, page_Preview_default);
    box(horizontalLayout_22, 0, 0, 0, 0, 0);
    horizontalLayout_22->addItem(stretch());
    NEW(QLabel, label_3, page_Preview_default);
    fixedSize(label_3, 172, 52);
    horizontalLayout_22->addWidget(label_3);
    horizontalLayout_22->addItem(stretch());
    stackedWidget_rendermainpreview->addWidget(page_Preview_default);
    NEW(QWidget, page_preview_render, nullptr);
    NEW(QVBoxLayout, verticalLayout_7, page_preview_render);
    box(verticalLayout_7, 5, 0, 0, 0, 0);
    NEW(QWidget, widget_Render_top, page_preview_render);
    fixedHeight(widget_Render_top, 32);
    NEW(QHBoxLayout, horizontalLayout_27, widget_Render_top);
    box(horizontalLayout_27, 0, 0, 0, 0, 0);
    NEW(QGridLayout, gridLayoutRenderTop, nullptr);
    gridLayoutRenderTop->setSpacing(6);
    gridLayoutRenderTop->setHorizontalSpacing(15);
    gridLayoutRenderTop->setContentsMargins(20, -1, -1, -1);
    NEW(QWidget, widget_render_toptool, widget_Render_top);
    fixedWidth(widget_render_toptool, 200);
    NEW(QHBoxLayout, horizontalLayout_30, widget_render_toptool);
    box(horizontalLayout_30, 10, 0, 2, 0, 0);
    NEW(QComboBox, comboBox_Rgbdepth_render, widget_render_toptool);
    addItems(comboBox_Rgbdepth_render, 2);
    fixedWidth(comboBox_Rgbdepth_render, 80);
    comboBox_Rgbdepth_render->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    horizontalLayout_30->addWidget(comboBox_Rgbdepth_render);
    NEW(QComboBox, comboBox_eyes_render, widget_render_toptool);
    addItems(comboBox_eyes_render, 3);
    fixedWidth(comboBox_eyes_render, 80);
    comboBox_eyes_render->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    horizontalLayout_30->addWidget(comboBox_eyes_render);
    horizontalLayout_30->addItem(stretch());
    gridLayoutRenderTop->addWidget(widget_render_toptool, 0, 0, 1, 1);
    gridLayoutRenderTop->addItem(spacer(326, 20), 0, 1, 1, 1);
    horizontalLayout_27->addLayout(gridLayoutRenderTop);
    verticalLayout_7->addWidget(widget_Render_top);
    NEW(QFrame, line_10, page_preview_render);
    fixedHeight(line_10, 1);
    makeLine(line_10, QFrame::HLine);
    verticalLayout_7->addWidget(line_10);
    // A row with no items in this file, below the top tools.
    NEW(QHBoxLayout, horizontalLayoutRenderPreview, nullptr);
    horizontalLayoutRenderPreview->setSpacing(6);
    verticalLayout_7->addLayout(horizontalLayoutRenderPreview);
    stackedWidget_rendermainpreview->addWidget(page_preview_render);
    horizontalLayout_11->addWidget(stackedWidget_rendermainpreview);
    verticalLayoutRenderConfig->addLayout(horizontalLayout_11);

    NEW(QFrame, line_9, pageRender);
    fixedHeight(line_9, 1);
    makeLine(line_9, QFrame::HLine);
    verticalLayoutRenderConfig->addWidget(line_9);

    NEW(QWidget, widget_Render_bottom, pageRender);
    // The output settings area is fixed at 200 px high.
    fixedHeight(widget_Render_bottom, 200);
    NEW(QHBoxLayout, horizontalLayout_19, widget_Render_bottom);
    box(horizontalLayout_19, 0, 0, 0, 0, 0);
    // Pages: empty (0), 360° video (1), 180° video (2), 360° photo (3), 180° photo (4); setupUi
    // starts on page 1. Click focus only, no Tab.
    NEW(QStackedWidget, stackedWidget_render_tool_bottom, widget_Render_bottom);
    stackedWidget_render_tool_bottom->setFocusPolicy(Qt::ClickFocus);

    NEW(QWidget, page_remder_edit_default, nullptr);
    NEW(QHBoxLayout, horizontalLayout_10, page_remder_edit_default);
    box(horizontalLayout_10, 0, 0, 0, 0, 0);
    NEW(QWidget, widget_20, page_remder_edit_default);
    horizontalLayout_10->addWidget(widget_20);
    stackedWidget_render_tool_bottom->addWidget(page_remder_edit_default);

    // 360° video output.
    NEW(QWidget, page_render_video360, nullptr);
    NEW(QLabel, render_lab_Resolution_2, page_render_video360);
    pageLabel(render_lab_Resolution_2, 20, 20, 91, 16);
    NEW(QLabel, render_lab_Format_2, page_render_video360);
    pageLabel(render_lab_Format_2, 320, 20, 51, 16);
    NEW(QLabel, render_lab_Bit_2, page_render_video360);
    pageLabel(render_lab_Bit_2, 480, 20, 91, 16);
    // Resolution row at y 45; only this row's preset box gets items here (two presets), the other
    // rows' boxes stay empty.
    RESOLUTION_ROW(page_render_video360, 45, comboBox_Resolution_video360, lineEdit_width_video360,
                   checkBox_lock_video360, lineEdit_height_video360);
    addItems(comboBox_Resolution_video360, 2);
    // Three formats and four quality levels, the last named "custom" in retranslateUi.
    NEW(QComboBox, comboBox_render_Format_video360, page_render_video360);
    addItems(comboBox_render_Format_video360, 3);
    comboBox_render_Format_video360->setGeometry(QRect(320, 45, 110, 25));
    NEW(QComboBox, comboBox_render_Format_video360_limit, page_render_video360);
    addItems(comboBox_render_Format_video360_limit, 4);
    comboBox_render_Format_video360_limit->setGeometry(QRect(480, 45, 81, 25));
    NEW(QSpinBoxControl, comboBox_render_video360_Bitrate, page_render_video360);
    comboBox_render_video360_Bitrate->setGeometry(QRect(570, 45, 50, 25));
    comboBox_render_video360_Bitrate->setMinimumWidth(50);
    // Bitrate in Mbps from 10 to 200, starting at 60; the 180° video page allows 1 to 200.
    comboBox_render_video360_Bitrate->setRange(10, 200);
    comboBox_render_video360_Bitrate->setValue(60);
    stackedWidget_render_tool_bottom->addWidget(page_render_video360);

    // 180° stereo video output.
    NEW(QWidget, page_render_video180, nullptr);
    NEW(QLabel, render_lab_Type, page_render_video180);
    pageLabel(render_lab_Type, 20, 20, 91, 16);
    NEW(QLabel, render_lab_Format, page_render_video180);
    pageLabel(render_lab_Format, 320, 20, 51, 16);
    NEW(QLabel, render_lab_Bit, page_render_video180);
    pageLabel(render_lab_Bit, 480, 20, 91, 16);
    NEW(QWidget, widget_15, page_render_video180);
    widget_15->setGeometry(QRect(20, 35, 300, 40));
    // The two radio buttons and the stereo box share widget_15, so Mono and Stereo exclude each
    // other; Mono is preselected.
    NEW(QRadioButton, radioButton_OutputMono_video180, widget_15);
    radioButton_OutputMono_video180->setGeometry(QRect(0, 13, 61, 21));
    radioButton_OutputMono_video180->setChecked(true);
    NEW(QRadioButton, radioButton_OutputStereo_video180, widget_15);
    radioButton_OutputStereo_video180->setGeometry(QRect(70, 13, 71, 21));
    NEW(QComboBox, comboBox_render_video180_stereo, widget_15);
    addItems(comboBox_render_video180_stereo, 3);
    comboBox_render_video180_stereo->setGeometry(QRect(160, 10, 60, 25));
    comboBox_render_video180_stereo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    comboBox_render_video180_stereo->setMaximumWidth(60);
    NEW(QComboBox, comboBox_render_Format_video180, page_render_video180);
    addItems(comboBox_render_Format_video180, 3);
    comboBox_render_Format_video180->setGeometry(QRect(320, 45, 110, 25));
    NEW(QComboBox, comboBox_render_Format_video180_limit, page_render_video180);
    addItems(comboBox_render_Format_video180_limit, 4);
    comboBox_render_Format_video180_limit->setGeometry(QRect(480, 45, 81, 25));
    NEW(QSpinBoxControl, comboBox_render_video180_Bitrate, page_render_video180);
    comboBox_render_video180_Bitrate->setGeometry(QRect(570, 45, 50, 25));
    comboBox_render_video180_Bitrate->setMinimumWidth(50);
    comboBox_render_video180_Bitrate->setRange(1, 200);
    comboBox_render_video180_Bitrate->setValue(60);
    NEW(QLabel, render_lab_Resolution, page_render_video180);
    pageLabel(render_lab_Resolution, 20, 90, 91, 16);
    RESOLUTION_ROW(page_render_video180, 120, comboBox_Resolution_video180, lineEdit_width_video180,
                   checkBox_lock_video180, lineEdit_height_video180);
    stackedWidget_render_tool_bottom->addWidget(page_render_video180);

    // 360° photo output.
    NEW(QWidget, page_render_image360, nullptr);
    NEW(QLabel, render_lab_Resolution_3, page_render_image360);
    pageLabel(render_lab_Resolution_3, 20, 20, 91, 16);
    NEW(QLabel, render_lab_Format_4, page_render_image360);
    pageLabel(render_lab_Format_4, 320, 20, 51, 16);
    RESOLUTION_ROW(page_render_image360, 45, comboBox_Resolution_image360, lineEdit_width_image360,
                   checkBox_lock_image360, lineEdit_height_image360);
    NEW(QComboBox, comboBox_render_Format_image360, page_render_image360);
    addItems(comboBox_render_Format_image360, 2);
    comboBox_render_Format_image360->setGeometry(QRect(320, 45, 110, 25));
    stackedWidget_render_tool_bottom->addWidget(page_render_image360);

    // 180° stereo photo output.
    NEW(QWidget, page_rebderimage180, nullptr);
    NEW(QLabel, render_lab_Type_2, page_rebderimage180);
    pageLabel(render_lab_Type_2, 20, 20, 91, 16);
    NEW(QLabel, render_lab_format, page_rebderimage180);
    pageLabel(render_lab_format, 320, 20, 91, 16);
    NEW(QWidget, widget_18, page_rebderimage180);
    widget_18->setGeometry(QRect(20, 35, 300, 40));
    NEW(QRadioButton, radioButton_OutputMono_image180, widget_18);
    radioButton_OutputMono_image180->setGeometry(QRect(0, 13, 61, 21));
    radioButton_OutputMono_image180->setChecked(true);
    NEW(QRadioButton, radioButton_OutputStereo_image180, widget_18);
    radioButton_OutputStereo_image180->setGeometry(QRect(70, 13, 71, 21));
    NEW(QComboBox, comboBox_render_image180_stereo, widget_18);
    addItems(comboBox_render_image180_stereo, 3);
    comboBox_render_image180_stereo->setGeometry(QRect(160, 10, 60, 25));
    comboBox_render_image180_stereo->setMinimumWidth(60);
    comboBox_render_image180_stereo->setMaximumWidth(65);
    NEW(QComboBox, comboBox_render_Format_image180, page_rebderimage180);
    addItems(comboBox_render_Format_image180, 3);
    comboBox_render_Format_image180->setGeometry(QRect(320, 45, 110, 25));
    NEW(QLabel, render_lab_Resolution_4, page_rebderimage180);
    pageLabel(render_lab_Resolution_4, 20, 90, 91, 16);
    NEW(QLabel, render_lab_Format_5, page_rebderimage180);
    pageLabel(render_lab_Format_5, 320, 90, 151, 16);
    RESOLUTION_ROW(page_rebderimage180, 120, comboBox_Resolution_image180, lineEdit_width_image180,
                   checkBox_lock_image180, lineEdit_height_image180);
    NEW(QWidget, widget_17, page_rebderimage180);
    widget_17->setGeometry(QRect(320, 118, 151, 31));
    // No and Yes share widget_17, apart from Mono and Stereo in widget_18, so the two choices are
    // independent; No is preselected.
    NEW(QRadioButton, radioButton_depthNo_image180, widget_17);
    radioButton_depthNo_image180->setGeometry(QRect(0, 0, 61, 21));
    radioButton_depthNo_image180->setChecked(true);
    NEW(QRadioButton, radioButton_depthYes_image180, widget_17);
    radioButton_depthYes_image180->setGeometry(QRect(70, 0, 59, 21));
    NEW(QLineEdit, lineEdit, page_rebderimage180);
    // Placed at x 1111111111, outside the page, so the field exists but is never in view.
    lineEdit->setGeometry(QRect(1111111111, 90, 113, 20));
    stackedWidget_render_tool_bottom->addWidget(page_rebderimage180);

    horizontalLayout_19->addWidget(stackedWidget_render_tool_bottom);
    verticalLayoutRenderConfig->addWidget(widget_Render_bottom);

    // The output strip: folder, and the two render buttons.
    NEW(QStackedWidget, stackedWidget_render_output, pageRender);
    fixedHeight(stackedWidget_render_output, 70);
    NEW(QWidget, page_render_bottom_default, nullptr);
    NEW(QHBoxLayout, horizontalLayout_29, page_render_bottom_default);
    box(horizontalLayout_29, 0, 0, 0, 0, 0);
    NEW(QWidget, widget_21, page_render_bottom_default);
    horizontalLayout_29->addWidget(widget_21);
    stackedWidget_render_output->addWidget(page_render_bottom_default);
    NEW(QWidget, page_render_all, nullptr);
    NEW(QHBoxLayout, horizontalLayout_20, page_render_all);
    box(horizontalLayout_20, 0, 20, 0, 20, 0);
    NEW(QWidget, widget_14, page_render_all);
    NEW(QVBoxLayout, verticalLayout_19, widget_14);
    box(verticalLayout_19, 0, 0, 0, 0, 5);
    // SetMinimumSize keeps widget_14 at least as large as its label and field need.
    verticalLayout_19->setSizeConstraint(QLayout::SetMinimumSize);
    NEW(QLabel, lab_render_Output, widget_14);
    fixedSize(lab_render_Output, 54, 20);
    verticalLayout_19->addWidget(lab_render_Output);
    NEW(QWidget, verticalWidget, widget_14);
    verticalWidget->setMinimumSize(100, 30);
    NEW(QVBoxLayout, verticalLayout_17, verticalWidget);
    box(verticalLayout_17, 0, 5, 0, 0, 0);
    NEW(LineEditUserControl, lineEdit_OutputFile, verticalWidget);
    lineEdit_OutputFile->setMinimumHeight(25);
    verticalLayout_17->addWidget(lineEdit_OutputFile);
    verticalLayout_19->addWidget(verticalWidget);
    horizontalLayout_20->addWidget(widget_14);
    NEW(QWidget, widget_19, page_render_all);
    fixedWidth(widget_19, 350);
    // widget_19, 350 px wide, has no layout: folder button at x 15, RENDER SELECTED at 58 and
    // RENDER ALL at 213, each render button 135 × 26.
    NEW(QToolButton, toolButton_OutputPath, widget_19);
    toolButton_OutputPath->setGeometry(QRect(15, 33, 20, 20));
    NEW(QPushButton, pushButton_RenderSelected, widget_19);
    pushButton_RenderSelected->setGeometry(QRect(58, 30, 135, 26));
    fixedSize(pushButton_RenderSelected, 135, 26);
    NEW(QPushButton, pushButton_RenderAll, widget_19);
    pushButton_RenderAll->setGeometry(QRect(213, 30, 135, 26));
    pushButton_RenderAll->setMinimumWidth(135);
    pushButton_RenderAll->setMaximumSize(135, 26);
    horizontalLayout_20->addWidget(widget_19);
    stackedWidget_render_output->addWidget(page_render_all);
    verticalLayoutRenderConfig->addWidget(stackedWidget_render_output);

    horizontalLayoutRender->addLayout(verticalLayoutRenderConfig);
    // Stretch 0, 0, 3 for queue column, rule and configuration column, so the configuration column
    // receives all extra width.
    horizontalLayoutRender->setStretch(0, 0);
    horizontalLayoutRender->setStretch(1, 0);
    horizontalLayoutRender->setStretch(2, 3);
    verticalLayout_2->addLayout(horizontalLayoutRender);
    stackedWidgetMain->addWidget(pageRender);
}

// The live page: a header with the way back home, and the container into
// which the live window is placed when live mode first opens.
void Ui_OrvicaStudioClass::setupLivePage()
{
    // page_Live becomes page 2 of Page_MainView, under a 40 px header with the back button, a rule
    // and the live caption.
    NEW(QWidget, page_Live, nullptr);
    NEW(QVBoxLayout, verticalLayout_13, page_Live);
    box(verticalLayout_13, 0, 0, 0, 0, 0);
    NEW(QWidget, widget_5, page_Live);
    NEW(QVBoxLayout, verticalLayout_11, widget_5);
    box(verticalLayout_11, 0, 0, 0, 0, 0);
    NEW(QWidget, widget_8, widget_5);
    fixedHeight(widget_8, 40);
    NEW(QHBoxLayout, horizontalLayout_24, widget_8);
    box(horizontalLayout_24, 0, 0, 0, 0, 0);
    NEW(QToolButton, toolButton_returntohomepage, widget_8);
    toolButton_returntohomepage->setMinimumSize(40, 38);
    horizontalLayout_24->addWidget(toolButton_returntohomepage);
    NEW(QFrame, line_5, widget_8);
    fixedWidth(line_5, 1);
    makeLine(line_5, QFrame::VLine);
    horizontalLayout_24->addWidget(line_5);
    NEW(QWidget, widget_9, widget_8);
    widget_9->setMinimumWidth(50);
    NEW(QLabel, label_7, widget_9);
    label_7->setGeometry(QRect(10, 0, 28, 40));
    label_7->setMinimumHeight(35);
    label_7->setAlignment(Qt::AlignCenter);
    horizontalLayout_24->addWidget(widget_9);
    horizontalLayout_24->addItem(spacer(891, 20));
    verticalLayout_11->addWidget(widget_8);
    NEW(QFrame, line_6, widget_5);
    fixedHeight(line_6, 1);
    makeLine(line_6, QFrame::HLine);
    verticalLayout_11->addWidget(line_6);
    verticalLayout_13->addWidget(widget_5);

    // Page 0 holds verticalLayout_live, which has no items here; page 1 (page_3) is empty, and
    // setupUi starts the stack on it.
    NEW(QStackedWidget, stackedWidget, page_Live);
    NEW(QWidget, page_live, nullptr);
    NEW(QVBoxLayout, verticalLayout_14, page_live);
    box(verticalLayout_14, 0, 0, 0, 0, 0);
    NEW(QVBoxLayout, verticalLayout_live, nullptr);
    verticalLayout_live->setSpacing(0);
    verticalLayout_14->addLayout(verticalLayout_live);
    stackedWidget->addWidget(page_live);
    NEW(QWidget, page_3, nullptr);
    stackedWidget->addWidget(page_3);
    verticalLayout_13->addWidget(stackedWidget);
    Page_MainView->addWidget(page_Live);
}

// Seven slider and label pairs, used only by setupUi's connection loop, so their order does not
// matter; a slider left out here has a label that never follows it.
QVector<QPair<QSlider*, QLabel*>> Ui_OrvicaStudioClass::sliderValueLabels() const
{
    return {{horizontalSliderYaw_image, labelYawValue_image},
            {horizontalSliderBlurWeight, label_BlurWeight},
            {horizontalSliderYaw, labelYawValue},
            {horizontalSliderRoll_image, labelRollValue_image},
            {horizontalSliderPitch_image, labelPitchValue_image},
            {horizontalSliderPitch, labelPitchValue},
            {horizontalSliderRoll, labelRollValue}};
}

// Sets every text again each time it runs; combo items must already exist, made by addItems, since
// setItemText only renames them by index.
void Ui_OrvicaStudioClass::retranslateUi(QMainWindow* OrvicaStudioClass)
{
    OrvicaStudioClass->setWindowTitle(tr("Orvica Studio"));
    actionAddFile->setText(tr("Add File"));
    actionAddFile->setShortcut(QKeySequence(tr("Ctrl+O")));
    actionExit->setText(tr("Exit"));
    actionAbout_Orvica->setText(tr("About Orvica"));
    actionAbout_Studio->setText(tr("About Studio"));
    // The language and help entries use Chinese source texts; where no catalogue is installed they
    // show as written here.
    actionLanguage_Chinese->setText(tr("中文"));
    actionLanguage_English->setText(tr("English"));
    actionUpdata->setText(tr("升级"));
    actionAbout->setText(tr("关于"));
    actionFeedback->setText(tr("反馈"));
    // Buttons with icons get empty texts.
    pushButton_editor->setText(QString());
    label_EDITOR->setText(tr("EDIT"));
    pushButton_Live->setText(QString());
    label_LIVE->setText(tr("LIVE"));
    LabelNavigatorEDIT->setText(tr("EDIT"));
    radioButton_NavigatorEditor->setText(tr("EDITOR"));
    radioButton_NavigatorRender->setText(tr("RENDER"));
    pushButton_AddFile->setText(tr("Add"));
    pushButton_Delete->setText(QString());
    label_4->setText(tr("Import Media"));
    comboBox_Rgbdepth->setItemText(0, tr("RGB"));
    comboBox_Rgbdepth->setItemText(1, tr("DEPTH"));
    comboBox_eyes_editor->setItemText(0, tr("LEFT"));
    comboBox_eyes_editor->setItemText(1, tr("RIGHT"));
    comboBox_eyes_editor->setItemText(2, tr("BOTH"));
    toolButtonSetStart->setText(QString());
    toolButtonSetEnd->setText(QString());
    toolButtonGo2Start->setText(QString());
    checkBoxPlay->setText(QString());
    toolButtonGo2End->setText(QString());
    checkBox_360preview->setText(QString());
    labelCurrentTime->setText(tr("00:00.00"));
    labelDurationTime->setText(tr("00:00"));
    checkBox_360preview_image->setText(QString());
    label->setText(tr("Select a media item to edit"));

    label_8->setText(tr("Adjustment"));
    toolButtonRefresh->setText(QString());
    labelYawTxt->setText(tr("Yaw"));
    // The "0" texts must match the sliders' start value: the sliders got their values before
    // setupUi connected them, so no valueChanged has written these labels yet.
    labelYawValue->setText(tr("0"));
    labelPitchTxt->setText(tr("Pitch"));
    labelPitchValue->setText(tr("0"));
    labelRollTxt->setText(tr("Roll"));
    labelRollValue->setText(tr("0"));
    label_10->setText(tr("Stabilization"));
    groupBox_5->setTitle(QString());
    radioButtonStabNone->setText(tr("None"));
    radioButtonStabAnti->setText(tr("Anti-Shake"));
    radioButtonStabFull->setText(tr("Full Stabilization"));
    label_19->setText(tr("Color Correction"));
    groupBox_3->setTitle(QString());
    radioButton_editor_360video_Colorcalibration_OFF->setText(tr("OFF"));
    radioButton_editor_360video_Colorcalibration_ON->setText(tr("ON"));
    // The off-screen pushButton_focus still gets its text.
    pushButton_focus->setText(tr("PushButton"));

    label_2->setText(tr("Refocus"));
    toolButtonRefreshBlurWeight->setText(QString());
    checkBoxrefocus_switch->setText(QString());
    checkBoxDefocus->setText(QString());
    label_BlurWeight->setText(tr("50"));
    label_11->setText(tr("Projection"));
    groupBox_7->setTitle(QString());
    radioButton_equirectangular_image->setText(tr("Equirectangular"));
    radioButton_cylindrical_image->setText(tr("Cylindrical"));
    radioButton_perspective_image->setText(tr("Perspective"));
    radioButton_fisheye_image->setText(tr("Fisheye"));
    label_12->setText(tr("Scale"));
    groupBox->setTitle(QString());
    radioButtonScale1_1->setText(tr("1:1"));
    radioButtonScale4_3->setText(tr("4:3"));
    radioButtonScale3_2->setText(tr("3:2"));
    radioButtonScale16_9->setText(tr("16:9"));
    radioButtonScale21_9->setText(tr("21:9"));
    label_18->setText(tr("Color Correction"));
    groupBox_2->setTitle(QString());
    radioButton_editor_180image_Colorcalibration_OFF->setText(tr("OFF"));
    radioButton_editor_180image_Colorcalibration_ON->setText(tr("ON"));

    label_13->setText(tr("Adjustment"));
    toolButtonRefresh_image->setText(QString());
    labelYawTxt_2->setText(tr("Yaw"));
    labelYawValue_image->setText(tr("0"));
    labelPitchTxt_2->setText(tr("Pitch"));
    labelPitchValue_image->setText(tr("0"));
    labelRollTxt_2->setText(tr("Roll"));
    labelRollValue_image->setText(tr("0"));
    label_21->setText(tr("Color Correction"));
    groupBox_6->setTitle(QString());
    radioButton_editor_360image_Colorcalibration_OFF->setText(tr("OFF"));
    radioButton_editor_360image_Colorcalibration_ON->setText(tr("ON"));

    label_15->setText(tr("Projection"));
    groupBox_8->setTitle(QString());
    radioButton_equirectangular_video->setText(tr("Equirectangular"));
    radioButton_cylindrical_video->setText(tr("Cylindrical"));
    radioButton_perspective_video->setText(tr("Perspective"));
    radioButton_fisheye_video->setText(tr("Fisheye"));
    label_14->setText(tr("Scale"));
    groupBox_9->setTitle(QString());
    radioButtonScale1_1_video->setText(tr("1:1"));
    radioButtonScale4_3_video->setText(tr("4:3"));
    radioButtonScale3_2_video->setText(tr("3:2"));
    radioButtonScale16_9_video->setText(tr("16:9"));
    radioButtonScale21_9_video->setText(tr("21:9"));
    label_16->setText(tr("Stabilization"));
    groupBox_10->setTitle(QString());
    radioButtonStabNone_180->setText(tr("None"));
    radioButtonStabAnti_180->setText(tr("Anti-Shake"));
    label_20->setText(tr("Color Correction"));
    groupBox_4->setTitle(QString());
    radioButton_editor_180video_Colorcalibration_OFF->setText(tr("OFF"));
    radioButton_editor_180video_Colorcalibration_ON->setText(tr("ON"));

    pushButton_AddToQueue->setText(tr("ADD TO QUEUE"));
    pushButton_Render->setText(tr("RENDER"));

    pushButton_render_rename->setText(tr("Rename"));
    pushButton_render_del->setText(QString());
    comboBox_Rgbdepth_render->setItemText(0, tr("RGB"));
    comboBox_Rgbdepth_render->setItemText(1, tr("DEPTH"));
    // setCurrentText selects the item whose text equals the translated "RGB", item 0; the same
    // pattern selects the first item of the other combo boxes below.
    comboBox_Rgbdepth_render->setCurrentText(tr("RGB"));
    comboBox_eyes_render->setItemText(0, tr("LEFT"));
    comboBox_eyes_render->setItemText(1, tr("RIGHT"));
    comboBox_eyes_render->setItemText(2, tr("BOTH"));
    comboBox_eyes_render->setCurrentText(tr("LEFT"));

    render_lab_Resolution_2->setText(tr("Resolution"));
    render_lab_Format_2->setText(tr("Format"));
    render_lab_Bit_2->setText(tr("Quality(Mbps)"));
    comboBox_Resolution_video360->setItemText(0, tr("3840x1920"));
    comboBox_Resolution_video360->setItemText(1, tr("2880x1440"));
    checkBox_lock_video360->setText(tr("CheckBox"));
    comboBox_render_Format_video360->setItemText(0, tr(".mp4(h264)"));
    comboBox_render_Format_video360->setItemText(1, tr(".mp4(h265)"));
    comboBox_render_Format_video360->setItemText(2, tr(".mov(ProRes)"));
    comboBox_render_Format_video360->setCurrentText(tr(".mp4(h264)"));
    comboBox_render_Format_video360_limit->setItemText(0, tr("高"));
    comboBox_render_Format_video360_limit->setItemText(1, tr("中"));
    comboBox_render_Format_video360_limit->setItemText(2, tr("低"));
    comboBox_render_Format_video360_limit->setItemText(3, tr("custom"));
    comboBox_render_Format_video360_limit->setCurrentText(tr("高"));

    render_lab_Type->setText(tr("Type"));
    render_lab_Format->setText(tr("Format"));
    render_lab_Bit->setText(tr("Bitrate(Mbps)"));
    radioButton_OutputMono_video180->setText(tr("Mono"));
    radioButton_OutputStereo_video180->setText(tr("Stereo"));
    comboBox_render_video180_stereo->setItemText(0, tr("3dh"));
    comboBox_render_video180_stereo->setItemText(1, tr("3dv"));
    comboBox_render_video180_stereo->setItemText(2, tr("3dtv"));
    comboBox_render_video180_stereo->setCurrentText(tr("3dh"));
    comboBox_render_Format_video180->setItemText(0, tr(".mp4(h264)"));
    comboBox_render_Format_video180->setItemText(1, tr(".mp4(h265)"));
    comboBox_render_Format_video180->setItemText(2, tr(".mov(ProRes)"));
    comboBox_render_Format_video180->setCurrentText(tr(".mp4(h264)"));
    comboBox_render_Format_video180_limit->setItemText(0, tr("高"));
    comboBox_render_Format_video180_limit->setItemText(1, tr("中"));
    comboBox_render_Format_video180_limit->setItemText(2, tr("低"));
    comboBox_render_Format_video180_limit->setItemText(3, tr("custom"));
    comboBox_render_Format_video180_limit->setCurrentText(tr("高"));
    render_lab_Resolution->setText(tr("Resolution"));
    checkBox_lock_video180->setText(tr("CheckBox"));

    render_lab_Resolution_3->setText(tr("Resolution"));
    render_lab_Format_4->setText(tr("Format"));
    checkBox_lock_image360->setText(tr("CheckBox"));
    comboBox_render_Format_image360->setItemText(0, tr(".jpg"));
    comboBox_render_Format_image360->setItemText(1, tr(".png"));
    comboBox_render_Format_image360->setCurrentText(tr(".jpg"));

    render_lab_Type_2->setText(tr("Type"));
    render_lab_format->setText(tr("Format"));
    radioButton_OutputMono_image180->setText(tr("Mono"));
    radioButton_OutputStereo_image180->setText(tr("Stereo"));
    comboBox_render_image180_stereo->setItemText(0, tr("3dh"));
    comboBox_render_image180_stereo->setItemText(1, tr("3dv"));
    comboBox_render_image180_stereo->setItemText(2, tr("3dtv"));
    comboBox_render_image180_stereo->setCurrentText(tr("3dh"));
    // This format box gets no setCurrentText, so it stays on index 0, the item that became current
    // when the box first got an item.
    comboBox_render_Format_image180->setItemText(0, tr(".jpg"));
    comboBox_render_Format_image180->setItemText(1, tr(".png"));
    comboBox_render_Format_image180->setItemText(2, tr(".exr"));
    render_lab_Resolution_4->setText(tr("Resolution"));
    // Caption above the No/Yes depth pair, at x 320, y 90.
    render_lab_Format_5->setText(tr("Output With Depth"));
    lineEdit_width_image180->setText(QString());
    checkBox_lock_image180->setText(tr("CheckBox"));
    radioButton_depthNo_image180->setText(tr("No"));
    radioButton_depthYes_image180->setText(tr("Yes"));

    lab_render_Output->setText(tr("Output:"));
    toolButton_OutputPath->setText(QString());
    pushButton_RenderSelected->setText(tr("RENDER SELECTED"));
    pushButton_RenderAll->setText(tr("RENDER ALL"));

    toolButton_returntohomepage->setText(QString());
    label_7->setText(tr("Live"));

    // Titles of the two menus; menu123 is the language menu.
    menu123->setTitle(tr("语言"));
    menu->setTitle(tr("帮助"));
}
