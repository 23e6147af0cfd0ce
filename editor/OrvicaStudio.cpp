#include "editor/OrvicaStudio.h"

#include "app/UpdateCheck.h"
#include "editor/EditorPipeline.h"
#include "ShapeEngine/Engine.h"
#include "qtbreakpad/feedback_utils.h"
#include "live/OrvicaLive.h"
#include "ui/UpdateNotices.h"
#include "views/RenderEngine.h"
#include "views/WriterWidget.h"
#include "widgets/About.h"
#include "widgets/AspectRatioSingleItemLayout.h"
#include "widgets/FileIcon.h"
#include "widgets/FlowLayout.h"
#include "widgets/FramelessHelper.h"
#include "widgets/ProgressDialog.h"
#include "widgets/ProgressDialogBatchRender.h"
#include "widgets/PromptWindow.h"
#include "widgets/WindowPlacement.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QUrl>

#include <glog/logging.h>

#include <cmath>
#include <iterator>

namespace {

// The maximise button's look in each window state.
const char kMaximisedButtonSheet[] =
    "QPushButton{outline:none; border-image: url(:/OrvicaStudio/ImageResource/top_btn_enlarge_nor.png);}"
    "QPushButton:hover{border-image: url(:/OrvicaStudio/ImageResource/top_btn_enlarge_hover.png);}"
    "QPushButton:pressed{border-image: url(:/OrvicaStudio/ImageResource/top_btn_enlarge_press.png);}";
const char kNormalButtonSheet[] =
    "QPushButton{outline: none;border-image: url(:/OrvicaStudio/ImageResource/top_btn_enlarge2_nor.png);}"
    "QPushButton:hover{border-image: url(:/OrvicaStudio/ImageResource/top_btn_enlarge2_hover.png);}"
    "QPushButton:pressed{border-image: url(:/OrvicaStudio/ImageResource/top_btn_enlarge2_press.png);}";

// The file types a drop offers to open; the file dialog also takes BMP and TIFF.
bool droppable(const QUrl& url)
{
    const QString text = url.toString().toUpper();
    for (const char* type : {".JPG", ".MP4", ".MOV", ".PNG"})
        if (text.contains(QLatin1String(type)))
            return true;
    return false;
}

}  // namespace

OrvicaStudio::OrvicaStudio(QWidget* parent) : QMainWindow(parent), m_depthToast(this), m_queueToast(this)
{
    // Before any GL widget exists, so the preview and output views get it.
    m_surfaceFormat = engineSurfaceFormat();
    QSurfaceFormat::setDefaultFormat(m_surfaceFormat);

    // The services exist before the form, which does not hold them.
    setupServices();
    ui.setupUi(this);
    setApplicationFont();
    // The catalogues go in now, so that every text made below comes out in
    // the stored language; applyLanguage at the end puts the form's in it.
    m_language.restore();
    setAcceptDrops(true);

    ui.stackedWidget_mainpreview->setCurrentIndex(0);
    ui.stackedWidget_rendermainpreview->setCurrentIndex(0);
    ui.page_render_left_default->setCurrentIndex(0);
    ui.stackedWidget_editor_left->setCurrentIndex(0);
    ui.stackedWidgetViewConfig->setCurrentIndex(0);
    setupRenderList();

    // The selected source's and queue row's names, centred over the views.
    m_editorOverlay = new QLabel;
    m_editorOverlay->setAlignment(Qt::AlignCenter);
    ui.gridLayoutEditTop->addWidget(m_editorOverlay, 0, 0, 1, 3);
    ui.widget_editor_toptool->raise();
    ui.widget_editor_toptool->setWindowFlags(Qt::WindowStaysOnTopHint);
    m_renderOverlay = new QLabel;
    m_renderOverlay->setAlignment(Qt::AlignCenter);
    ui.gridLayoutRenderTop->addWidget(m_renderOverlay, 0, 0, 1, 3);
    ui.widget_render_toptool->raise();
    ui.widget_render_toptool->setWindowFlags(Qt::WindowStaysOnTopHint);

    new FramelessHelper(this);
    setWindowFlags(Qt::FramelessWindowHint);

    ui.Page_MainView->setCurrentIndex(0);
    ui.slider_SeekBar->setLowerValue(0);
    ui.slider_SeekBar->setUpperValue(100);
    ui.checkBoxDefocus->installEventFilter(this);

    connect(ui.pushButton_AddFile, &QPushButton::pressed, this, &OrvicaStudio::on_actionAddFile_triggered);
    for (LineEditUserControl* edit :
         {ui.lineEdit_width_video360, ui.lineEdit_height_video360, ui.lineEdit_width_video180,
          ui.lineEdit_height_video180, ui.lineEdit_width_image360, ui.lineEdit_height_image360,
          ui.lineEdit_width_image180, ui.lineEdit_height_image180, ui.lineEdit_OutputFile})
        connect(edit, &LineEditUserControl::enterDown, this, qOverload<>(&OrvicaStudio::enterDown));
    for (QRadioButton* on :
         {ui.radioButton_editor_180image_Colorcalibration_ON, ui.radioButton_editor_360image_Colorcalibration_ON,
          ui.radioButton_editor_180video_Colorcalibration_ON, ui.radioButton_editor_360video_Colorcalibration_ON})
        connect(on, &QRadioButton::toggled, this, &OrvicaStudio::colorcalibration_checked);

    m_iconLayout = new FlowLayout(ui.scrollAreaWidgetContents, -1, -1, -1);

    m_renderEngine->setMinimumSize(200, 100);
    m_renderEngine->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    m_previewLayout = new AspectRatioSingleItemLayout;
    m_previewLayout->setAspectRatio(2.0);
    m_previewLayout->addWidget(m_renderEngine);
    ui.horizontalLayoutPreview->addLayout(m_previewLayout, 0, 0, 1, 2);

    ui.slider_SeekBar->setMaximum(100000);
    connect(ui.slider_SeekBar, &QxtSpanSlider::sliderMiddleHandleReleased, this,
            &OrvicaStudio::sliderMiddleHandleReleased);

    m_writerWidget->setMinimumSize(200, 100);
    m_writerWidget->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    m_writerLayout = new AspectRatioSingleItemLayout;
    m_writerLayout->setAspectRatio(2.0);
    m_writerLayout->addWidget(m_writerWidget);
    ui.horizontalLayoutRenderPreview->insertLayout(1, m_writerLayout, 0);

    m_progressDialog = new ProgressDialog(this);
    m_batchProgressDialog = new ProgressDialogBatchRender(this);
    connect(m_progressDialog, &ProgressDialog::canceled, this, &OrvicaStudio::stitchingCanceled);
    connect(m_batchProgressDialog, &ProgressDialogBatchRender::canceled, this, &OrvicaStudio::stitchingCanceled);

    ui.widget_video_angle360->setAngle(0);
    ui.widget_image_angle360->setAngle(0);
    updateWindowButtonStyle();
    m_imageScaleButtons = {ui.radioButtonScale1_1, ui.radioButtonScale4_3, ui.radioButtonScale3_2,
                           ui.radioButtonScale16_9, ui.radioButtonScale21_9};
    m_videoScaleButtons = {ui.radioButtonScale1_1_video, ui.radioButtonScale4_3_video, ui.radioButtonScale3_2_video,
                           ui.radioButtonScale16_9_video, ui.radioButtonScale21_9_video};

    ui.pushButton_Live->setEnabled(true);
    ui.widget_video_angle360->hide();
    ui.widget_image_angle360->hide();
    ui.pushButton_focus->hide();
    ui.pushButton_render_rename->setEnabled(false);
    ui.pushButton_render_del->setEnabled(false);
    setupOutputPanels();
    applyLanguage();

    m_updateCheck = new UpdateCheck(this);
    connect(m_updateCheck, &UpdateCheck::answered, this,
            [this](const UpdateAnswer& answer) { showUpdateNotice(this, *m_updateCheck, answer); });
    // Silent unless the server offers a newer version the user has not
    // chosen to ignore.
    m_updateCheck->postUpdateCheck(m_language.language(), UpdateCheck::Mode::Automatic);
}

// The pipeline member ends the reader and its thread before the views it
// feeds go with the window's children.
OrvicaStudio::~OrvicaStudio() = default;

// --- language and Help menu ------------------------------------------------------

void OrvicaStudio::applyLanguage()
{
    ui.tableView->translateLanguage();

    // retranslateUi puts the form's own entries back into these lists and
    // selects their first: the signals stay blocked so that no setting
    // changes, and each list gets back the entry that was chosen.
    QComboBox* const lists[] = {
        ui.comboBox_render_Format_video360, ui.comboBox_render_Format_video360_limit,
        ui.comboBox_Resolution_video360,    ui.comboBox_Resolution_video180,
        ui.comboBox_render_Format_video180, ui.comboBox_render_Format_video180_limit,
        ui.comboBox_render_video180_stereo, ui.comboBox_render_Format_image360,
        ui.comboBox_Resolution_image360,    ui.comboBox_Resolution_image180,
        ui.comboBox_render_image180_stereo, ui.comboBox_render_Format_image180,
    };
    int chosen[std::size(lists)];
    for (size_t i = 0; i < std::size(lists); ++i) {
        chosen[i] = lists[i]->currentIndex();
        lists[i]->blockSignals(true);
    }
    // retranslateUi also writes the form's texts into the labels that show
    // the sliders' values and the play times, and empties the width edit of
    // the 180° photo panel: what they showed is put back.
    QVector<QLabel*> shown = {ui.labelCurrentTime, ui.labelDurationTime};
    for (const auto& valueLabel : ui.sliderValueLabels())
        shown << valueLabel.second;
    QStringList shownTexts;
    for (const QLabel* label : shown)
        shownTexts << label->text();
    const QString typedWidth = ui.lineEdit_width_image180->text();
    ui.retranslateUi(this);
    ui.lineEdit_width_image180->setText(typedWidth);
    for (int i = 0; i < shown.size(); ++i)
        shown[i]->setText(shownTexts.at(i));
    // The size lists hold the queue row's sizes, not the form's entries.
    if (m_renderListModel->rowCount() > 0 && m_renderList.contains(m_currentRenderIdx)) {
        const QString outputFolder = ui.lineEdit_OutputFile->text();
        showOutputPanel(m_renderList.sources.at(m_currentRenderIdx));
        ui.lineEdit_OutputFile->setText(outputFolder);
    }
    for (size_t i = 0; i < std::size(lists); ++i) {
        lists[i]->setCurrentIndex(chosen[i]);
        lists[i]->blockSignals(false);
    }

    // The texts the window sets itself.
    for (int index = 0; index < m_sources.count; ++index)
        showIconStatus(index);
    m_depthToast.retranslate();
    m_queueToast.retranslate();
    m_progressDialog->retranslate();
    m_batchProgressDialog->retranslate(m_language.language());
    if (m_aboutDialog)
        m_aboutDialog->changeLanguage(m_language.language());
    ui.tableView->translateLanguage();  // the queue's context menu
    if (m_liveWindow)
        m_liveWindow->retranslate();
}

void OrvicaStudio::on_actionLanguage_Chinese_triggered()
{
    if (m_language.choose(LanguageChinese))
        applyLanguage();
}

void OrvicaStudio::on_actionLanguage_English_triggered()
{
    if (m_language.choose(LanguageEnglish))
        applyLanguage();
}

void OrvicaStudio::on_actionUpdata_triggered()
{
    m_updateCheck->postUpdateCheck(m_language.language(), UpdateCheck::Mode::Manual);
}

void OrvicaStudio::on_actionAbout_triggered()
{
    if (!m_aboutDialog)
        m_aboutDialog = new About(this);
    // The box is a plain widget, which Qt does not place as it places the
    // window's dialogs.
    window_placement::centreOn(m_aboutDialog, this);
    m_aboutDialog->show();
}

void OrvicaStudio::on_actionFeedback_triggered()
{
    // The reporter runs on its own; the window stays usable meanwhile. A log
    // that cannot be read leaves it nothing to send: the user is told why no
    // report window opens; the prompt has room for two lines, not the path.
    if (reportCurrentLog() == FeedbackLaunch::LogUnreadable)
        showPrompt(PromptText, tr("The log file could not be read, so no report can be sent."));
}

// --- window chrome -------------------------------------------------------------

QRect OrvicaStudio::titleBarRect() const
{
    return QRect(ui.widgetTopMenu->pos() + ui.centralWidget->pos(), ui.widgetTopMenu->size());
}

void OrvicaStudio::updateWindowButtonStyle()
{
    ui.toolButtonWinMaxNor->setStyleSheet(QLatin1String(isMaximized() ? kMaximisedButtonSheet : kNormalButtonSheet));
}

void OrvicaStudio::on_toolButtonWinMaxNor_clicked()
{
    if (windowState() & Qt::WindowMaximized) {
        m_windowState = 0;
        setWindowState(Qt::WindowActive);
    } else {
        m_normalSize = size();
        m_windowState = 2;
        setWindowState(Qt::WindowMaximized | Qt::WindowActive);
    }
    updateWindowButtonStyle();
}

void OrvicaStudio::on_toolButtonWinMin_clicked()
{
    // showEvent gives the pixel back when the window returns.
    resize(width() - 1, height());
    setWindowState(Qt::WindowMinimized | Qt::WindowActive);
    updateWindowButtonStyle();
}

void OrvicaStudio::showEvent(QShowEvent* event)
{
    // Resizing forces a layout of the frameless window when it comes back.
    if (m_windowState == 2)
        resize(m_normalSize);
    else
        resize(width() + 1, height());
    setWindowState(static_cast<Qt::WindowStates>(m_windowState) | Qt::WindowActive);
    updateWindowButtonStyle();
    event->accept();
}

void OrvicaStudio::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    for (QSpinBoxControl* bitRate : {ui.comboBox_render_video180_Bitrate, ui.comboBox_render_video360_Bitrate})
        if (bitRate->value() < 10)
            bitRate->setValue(10);
    m_mousePressed = true;
    m_pressPos = event->pos();
    // An open line edit loses the focus and so finishes its edit.
    ui.pushButton_focus->setFocus(Qt::OtherFocusReason);
    if (titleBarRect().adjusted(0, 3, 0, 0).contains(event->pos()))
        m_titleDragging = true;
    const QModelIndex current = ui.tableView->currentIndex();
    if (current.isValid())
        ui.tableView->closePersistentEditor(current);
}

void OrvicaStudio::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_titleDragging)
        return;
    if (isMaximized()) {
        // The cursor keeps its relative place across the narrower window.
        const QPoint g = event->globalPos();
        const float normalWidth = static_cast<float>(m_normalSize.width());
        const float maximisedWidth = static_cast<float>(width());
        m_pressPos =
            QPoint(g.x() - static_cast<int>(normalWidth * (g.x() / normalWidth - g.x() / maximisedWidth)), g.y());
        on_toolButtonWinMaxNor_clicked();
    } else if (m_mousePressed) {
        move(event->globalPos() - m_pressPos);
    }
}

void OrvicaStudio::mouseReleaseEvent(QMouseEvent*)
{
    m_titleDragging = false;
    m_mousePressed = false;
}

void OrvicaStudio::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (titleBarRect().contains(event->pos()))
        on_toolButtonWinMaxNor_clicked();
}

bool OrvicaStudio::eventFilter(QObject* watched, QEvent* event)
{
    // Escape ends the pick of a refocus point.
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape ||
        !ui.checkBoxDefocus->isChecked())
        return QMainWindow::eventFilter(watched, event);
    if (!m_sources.contains(m_currentSourceIdx))
        return false;
    {
        const QSignalBlocker blocker(ui.checkBoxDefocus);
        ui.checkBoxDefocus->setChecked(false);
    }
    m_renderEngine->setCursor(Qt::ArrowCursor);
    RenderConfig& config = m_sources.configs[m_currentSourceIdx];
    config.blur_weight = ui.horizontalSliderBlurWeight->value() * 0.05f;
    config.refocus_pick = ui.checkBoxDefocus->isChecked();
    if (!m_addingSources) {
        appendPreviewJob(State::PREVIEW, m_currentSourceIdx, -1.0f, false, false);
        dispatchPendingJob(m_currentSourceIdx);
    }
    // The key still reaches the check box.
    return false;
}

void OrvicaStudio::dragEnterEvent(QDragEnterEvent* event)
{
    if (m_state.workMode() == State::STITCHING || ui.radioButton_NavigatorRender->isChecked())
        return;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (droppable(url)) {
            event->acceptProposedAction();
            return;
        }
    }
}

void OrvicaStudio::dropEvent(QDropEvent* event)
{
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls()) {
        // A local file's path by its bytes: toLocalFile() turns a name that is
        // not UTF-8 (from another system) into one naming no file.
        files << (url.isLocalFile()
                      ? fileNameFromLocal8Bit(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()))
                      : url.toLocalFile());
    }
    openSourceFiles(files);
}

void OrvicaStudio::enterDown()
{
    ui.radioButton_NavigatorRender->setFocus(Qt::OtherFocusReason);
}

void OrvicaStudio::lineEdit_OutputFilelostfocus()
{
    if (ui.lineEdit_OutputFile->hasFocus())
        ui.lineEdit->setFocus(Qt::OtherFocusReason);
}
