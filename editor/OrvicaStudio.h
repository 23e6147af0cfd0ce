#pragma once
// The editor main window. It shows the pipeline's preview view (render
// engine) and output view (writer), whose services EditorPipeline joins to
// the source reader it runs on its own thread; it holds the editor's sources
// and the render queue, and turns what the user does into preview and export
// jobs (built by SourceList), which it hands to the services as signals. It
// follows each service's work mode to know when an export may start and when
// it is over.
//
// The implementation is split by concern: OrvicaStudio.cpp (lifetime and
// window chrome), OrvicaStudioServices.cpp (the window's connections to the
// services and the work-mode handshake), OrvicaStudioSources.cpp (adding,
// opening, selecting, removing sources), OrvicaStudioDispatch.cpp (asking for
// and dispatching jobs, view drags), OrvicaStudioExport.cpp (adding to the
// render queue and export run control), OrvicaStudioQueue.cpp (editing the
// render queue), OrvicaStudioPanels.cpp (pages, panels, seek bar and time
// labels), OrvicaStudioOutput.cpp (the render page's output panels of a queue
// row) and OrvicaStudioViewControls.cpp (the editor's tool panels, view and
// refocus controls, transport buttons).

#include "app/OutputInfo.h"
#include "app/RenderJob.h"
#include "app/SourceInfo.h"
#include "app/State.h"
#include "editor/OutputSettings.h"
#include "editor/RenderQueue.h"
#include "editor/SourceList.h"
#include "ui/InterfaceLanguage.h"
#include "ui/OrvicaStudioForm.h"
#include "widgets/QTextWindow.h"

#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QModelIndex>
#include <QMutex>
#include <QPoint>
#include <QSharedPointer>
#include <QSize>
#include <QSurfaceFormat>
#include <QVector>

#include <opencv2/core.hpp>

#include <memory>
#include <vector>

class About;
class AspectRatioSingleItemLayout;
class EditorPipeline;
class FlowLayout;
class OrvicaLive;
class ProgressDialog;
class ProgressDialogBatchRender;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QIntValidator;
class QLabel;
class QLineEdit;
class QSpinBox;
class QRadioButton;
class QStandardItem;
class QStandardItemModel;
class RenderEngine;
class SourceReader;
class UpdateCheck;
class WriterWidget;

class OrvicaStudio : public QMainWindow {
    Q_OBJECT
public:
    explicit OrvicaStudio(QWidget* parent = nullptr);
    ~OrvicaStudio() override;

    // The window's form and services, for the tests that drive the window.
    Ui::OrvicaStudioClass& form() { return ui; }
    RenderEngine* renderEngine() const { return m_renderEngine; }
    WriterWidget* writerWidget() const { return m_writerWidget; }
    SourceReader* sourceReader() const;
    ProgressDialog* progressDialog() const { return m_progressDialog; }
    ProgressDialogBatchRender* batchProgressDialog() const { return m_batchProgressDialog; }
    WorkMode workMode() const { return m_state.workMode(); }
    const SourceList& sources() const { return m_sources; }
    const SourceList& renderList() const { return m_renderList; }
    int currentSourceIndex() const { return m_currentSourceIdx; }
    // Made on the first entry into live mode, then kept; null before.
    OrvicaLive* liveWindow() const { return m_liveWindow; }
    int currentRenderIndex() const { return m_currentRenderIdx; }
    bool addingSources() const { return m_addingSources; }
    int language() const { return m_language.language(); }
    UpdateCheck* updateCheck() const { return m_updateCheck; }
    About* aboutDialog() const { return m_aboutDialog; }

    // Opens a batch of files as the Add File dialog and a drop do.
    void openSourceFiles(const QStringList& files);

    // The output settings of queue row `row` (OrvicaStudioOutput.cpp), for
    // copying them to other rows, and their paste into row `row`, which then
    // shows them in its panel when it is the current row. Folder and name
    // of the row stay its own.
    CopiedRenderSettings copyOutputSettings(int row) const;
    void pasteOutputSettings(const CopiedRenderSettings& settings, int row);

signals:
    void sourceFileAdded(QStringList filenames, int source_idx, bool is_video);
    void previewFrame(QSharedPointer<RenderJob>);
    void previewAt(int source_idx, QSharedPointer<RenderJob> render_config);
    void prepareToStitch(int source_idx, QSharedPointer<RenderJob> render_config, OutputInfo output_info);
    void cancelStitching();
    void cancelContinuousPreview();
    void changeContinuousPreviewState(bool continuous_previewing);
    void startStitching(int, QSharedPointer<RenderJob>);
    void startContinuousPreview(int, QSharedPointer<RenderJob>);
    void changeContinuousPreviewSettings(int index, RenderConfig config);
    void allowGLWidgetMouse();
    void blockGLWidgetMouse();
    void clearGLColor();
    void clearWriterColor();
    void updateOutputResolution(int width, int height);
    void renderEngineStop(bool);

public slots:
    // Service reports (OrvicaStudioServices.cpp).
    void depthCalcStarted();
    void depthCalcStopped();
    void serviceError(ServiceName service_name, QString error_msg);
    void RenderOutputResized(double ratio);
    void WriterOutputResized(double ratio);
    void readyToStitch(ServiceName service_name);
    void continuousPreviewStopped(ServiceName service_name);

    // Sources (OrvicaStudioSources.cpp).
    void fileOpenFailure(QString filename, int source_idx);
    void fileOpenSuccess(SourceInfo opened_info, int source_idx);
    void fileNonOrvica(int source_idx);
    // The source opens, but the reader set something the user placed aside.
    void fileOpenWarning(QString text, int source_idx);
    void saveMetadata(tarsin::OrvicaMetadata metadata, int source_idx);
    void selectSourceIndex(int source_idx);
    void selectchange(QRadioButton* radiobtn);
    void shiftselect(QRadioButton* radiobtn);
    void selectallitem();
    void on_actionAddFile_triggered();
    void on_pushButton_Delete_clicked();

    // Previews and view drags (OrvicaStudioDispatch.cpp).
    void previewUpdated(int index, cv::Mat frame);
    void outputPreviewStale();
    void mainViewDragged(double roll, double pitch, double yaw);
    void mainViewDragged180(double pitch, double yaw);
    void VRDisplayDragged(double pitch, double yaw);
    void fovChanged180(double fov_diff);
    void fovChangedVRDisplay(double fov_diff);
    void mouseReleased180();
    void colorcalibration_checked(bool value);

    // Render queue and export run control (OrvicaStudioExport.cpp).
    void stitchingUpdated(long start, long end, long cur);
    void stitchingCanceled();
    void stitchingStopped(ServiceName service_name);
    void writerJobQueueTooMuch(bool);
    void changeRenderIndex(QModelIndex current, QModelIndex previous);
    void on_pushButton_Render_clicked();
    void on_pushButton_AddToQueue_clicked();
    void on_pushButton_RenderSelected_clicked();
    void on_pushButton_RenderAll_clicked();
    void on_lineEdit_OutputFile_editingFinished();
    void on_toolButton_OutputPath_clicked();

    // Editing the render queue (OrvicaStudioQueue.cpp).
    void on_pushButton_render_del_clicked();
    void on_pushButton_render_rename_clicked();
    void renderListRename(QStandardItem* in_item);
    void swapRenderIndex(int from, int to);
    void tableContextMenu(QPoint qpoint);
    void tabselectcopy();
    void tabselectpaste();
    // The output of the selected editor source, not of a queue row.
    void updateOutputBitrate(int bitrate);
    void updateOutputCodec(std::string codec_v);
    void updateOutputStereoType(RenderConfig::Stereo180Mode stereo_type);

    // Pages, panels, seek bar (OrvicaStudioPanels.cpp).
    void sliderMiddleHandleReleased();
    void updateSeekBarPosition(long frame);
    void updateRefocusTarget(int source, float disparity, bool restore);
    void updateMainViewAngle(float roll, float pitch, float yaw);
    void on_slider_SeekBar_middleValueChanged();
    void on_slider_SeekBar_lowerValueChanged();
    void on_slider_SeekBar_upperValueChanged();
    void on_pushButton_editor_clicked();
    void on_pushButton_Live_clicked();
    void on_toolButton_return_clicked();
    void on_toolButton_returntohomepage_clicked();
    void on_radioButton_NavigatorEditor_toggled(bool checked);
    void on_radioButton_NavigatorRender_toggled(bool checked);

    // Output panels of the render page (OrvicaStudioOutput.cpp).
    void on_comboBox_Resolution_video360_currentIndexChanged(int index);
    void on_comboBox_Resolution_video180_currentIndexChanged(int index);
    void on_comboBox_Resolution_image360_currentIndexChanged(int index);
    void on_comboBox_Resolution_image180_currentIndexChanged(int index);
    void on_lineEdit_width_video360_textChanged(const QString&);
    void on_lineEdit_height_video360_textChanged(const QString&);
    void on_lineEdit_width_video180_textChanged(const QString&);
    void on_lineEdit_height_video180_textChanged(const QString&);
    void on_lineEdit_width_image360_textChanged(const QString&);
    void on_lineEdit_height_image360_textChanged(const QString&);
    void on_lineEdit_width_image180_textChanged(const QString&);
    void on_lineEdit_height_image180_textChanged(const QString&);
    void on_lineEdit_width_video360_editingFinished();
    void on_lineEdit_height_video360_editingFinished();
    void on_lineEdit_width_video180_editingFinished();
    void on_lineEdit_height_video180_editingFinished();
    void on_lineEdit_width_image360_editingFinished();
    void on_lineEdit_height_image360_editingFinished();
    void on_lineEdit_width_image180_editingFinished();
    void on_lineEdit_height_image180_editingFinished();
    void on_checkBox_lock_video360_toggled(bool checked);
    void on_checkBox_lock_video180_toggled(bool checked);
    void on_checkBox_lock_image360_toggled(bool checked);
    void on_checkBox_lock_image180_toggled(bool checked);
    void on_comboBox_render_Format_video360_currentIndexChanged(int index);
    void on_comboBox_render_Format_video180_currentIndexChanged(int index);
    void on_comboBox_render_Format_image360_currentIndexChanged(int index);
    void on_comboBox_render_Format_image180_currentIndexChanged(int index);
    void on_comboBox_render_Format_video360_limit_currentIndexChanged(int);
    void on_comboBox_render_Format_video180_limit_currentIndexChanged(int);
    void on_comboBox_render_video360_Bitrate_valueChanged(int value);
    void on_comboBox_render_video180_Bitrate_valueChanged(int value);
    void on_radioButton_OutputMono_video180_toggled(bool checked);
    void on_radioButton_OutputStereo_video180_toggled(bool checked);
    void on_radioButton_OutputMono_image180_toggled(bool checked);
    void on_radioButton_OutputStereo_image180_toggled(bool checked);
    void on_comboBox_render_video180_stereo_currentIndexChanged(int index);
    void on_comboBox_render_image180_stereo_currentIndexChanged(int index);
    void on_radioButton_depthNo_image180_toggled(bool checked);
    void on_radioButton_depthYes_image180_toggled(bool checked);

    // Help and Language menus (OrvicaStudio.cpp).
    void on_actionLanguage_Chinese_triggered();
    void on_actionLanguage_English_triggered();
    void on_actionUpdata_triggered();
    void on_actionAbout_triggered();
    void on_actionFeedback_triggered();

    // Tool panels, view, refocus and transport controls of the editor page
    // (OrvicaStudioViewControls.cpp).
    void on_radioButtonStabNone_toggled(bool checked);
    void on_radioButtonStabNone_180_toggled(bool checked);
    void on_radioButtonStabAnti_toggled(bool checked);
    void on_radioButtonStabAnti_180_toggled(bool checked);
    void on_radioButtonStabFull_toggled(bool checked);
    void on_radioButton_equirectangular_image_toggled(bool checked);
    void on_radioButton_equirectangular_video_toggled(bool checked);
    void on_radioButton_fisheye_image_toggled(bool checked);
    void on_radioButton_fisheye_video_toggled(bool checked);
    void on_radioButton_cylindrical_image_toggled(bool checked);
    void on_radioButton_cylindrical_video_toggled(bool checked);
    void on_radioButton_perspective_image_toggled(bool checked);
    void on_radioButton_perspective_video_toggled(bool checked);
    void on_radioButtonScale1_1_toggled(bool checked);
    void on_radioButtonScale4_3_toggled(bool checked);
    void on_radioButtonScale3_2_toggled(bool checked);
    void on_radioButtonScale16_9_toggled(bool checked);
    void on_radioButtonScale21_9_toggled(bool checked);
    void on_radioButtonScale1_1_video_toggled(bool checked);
    void on_radioButtonScale4_3_video_toggled(bool checked);
    void on_radioButtonScale3_2_video_toggled(bool checked);
    void on_radioButtonScale16_9_video_toggled(bool checked);
    void on_radioButtonScale21_9_video_toggled(bool checked);
    void on_checkBoxPlay_stateChanged();
    void on_toolButtonGo2Start_clicked();
    void on_toolButtonGo2End_clicked();
    void on_toolButtonSetStart_clicked();
    void on_toolButtonSetEnd_clicked();
    void on_horizontalSliderYaw_valueChanged(int yaw);
    void on_horizontalSliderPitch_valueChanged(int pitch);
    void on_horizontalSliderRoll_valueChanged(int roll);
    void on_horizontalSliderYaw_image_valueChanged(int yaw);
    void on_horizontalSliderPitch_image_valueChanged(int pitch);
    void on_horizontalSliderRoll_image_valueChanged(int roll);
    void on_toolButtonRefresh_clicked();
    void on_toolButtonRefresh_image_clicked();
    void on_checkBox_360preview_stateChanged();
    void on_checkBox_360preview_image_stateChanged();
    void on_comboBox_eyes_editor_currentIndexChanged(int index);
    void on_comboBox_Rgbdepth_currentIndexChanged(int idx);
    void on_comboBox_Rgbdepth_render_currentIndexChanged(int currentindex);
    void on_checkBoxrefocus_switch_stateChanged();
    void on_checkBoxDefocus_stateChanged();
    void on_horizontalSliderBlurWeight_valueChanged(int weight);
    void on_toolButtonRefreshBlurWeight_clicked();
    void on_splitter_splitterMoved(int start, int end);

    // Window chrome (OrvicaStudio.cpp).
    void on_toolButtonWinMaxNor_clicked();
    void on_toolButtonWinMin_clicked();
    void enterDown();
    void lineEdit_OutputFilelostfocus();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // OrvicaStudio.cpp
    // Every text of the window and of its open dialogs in the language in
    // force, keeping what the user typed or chose.
    void applyLanguage();
    QRect titleBarRect() const;
    void updateWindowButtonStyle();

    // OrvicaStudioServices.cpp
    void setupServices();
    void logWorkModeChange(WorkMode mode);

    // OrvicaStudioSources.cpp
    void addSourceFile(const QString& file);
    void addSourceFiles(const QStringList& files);
    int addImageFile(const QStringList& files);
    int addVideoFile(const QStringList& files);
    int addMediaFile(const QStringList& files, bool isVideo);
    int registerSource(SourceList& list, const QString& file, const QStringList& files, FileIcon* icon);
    void sourceAddingFinished(int index, bool drop);
    void removeSource(int index);
    void showPrompt(int type, const QString& text);

    // OrvicaStudioDispatch.cpp
    void appendPreviewJob(int type, int index, float position, bool viewOnly, bool keepInQueue);
    void appendStitchJob(int type, int row, float position);
    void takePendingJob();
    // Hands the next pending job to the services. `index` is what the job's
    // signal names: the editor source of a preview (a queue row's preview
    // passes sourceIndices.at(row)), the queue row of a stitching job, whose
    // source and output the row gives.
    void dispatchPendingJob(int index);
    // A new preview of the selected source after a settings change:
    // handed to a running playback when `continuous` allows, else a job.
    void previewAfterSettingsChange(bool continuous, bool viewOnly);
    void previewSourceAt(int index, float position, bool renderQueue, bool viewOnly, bool keep);
    void startContinuousPreviewAt(int index, float position);

    // OrvicaStudioExport.cpp
    void setupRenderList();
    void startStitchingAt(int row);
    void prepareStitchAt(int row);
    bool batchRunning() const { return m_batchAll || m_batchSelected; }
    // `name`, else `name` + "_(n)" with the first n that no row other than
    // `exceptRow` holds (compared without surrounding blanks).
    QString uniqueQueueName(const QString& name, int exceptRow = -1) const;
    void applyDefaultOutputSize(int row);

    // OrvicaStudioOutput.cpp: the four output panels, pages 1 (video 360°),
    // 2 (video 180°), 3 (photo 360°) and 4 (photo 180°) of the render page's
    // tool stack. A control a panel lacks is null.
    struct OutputPanel {
        int page = 0;
        QComboBox* sizes = nullptr;
        QLineEdit* width = nullptr;
        QLineEdit* height = nullptr;
        QCheckBox* lock = nullptr;
        QComboBox* format = nullptr;
        QComboBox* quality = nullptr;
        QSpinBox* bitRate = nullptr;
        QRadioButton* mono = nullptr;
        QRadioButton* stereo = nullptr;
        QComboBox* stereoList = nullptr;
    };
    OutputPanel outputPanel(int page);
    void setupOutputPanels();
    void refreshRenderPanels();
    void updateResolutionCombo(QComboBox* combo, int kind, bool restore);
    void fillResolutionItems(int kind, QComboBox* combo, int row);
    void runResolutionHandler(QComboBox* combo);
    void resolutionChosen(int page, int index);
    void setCustomSizeEnabled(QComboBox* combo, QLineEdit* width, QLineEdit* height, QWidget* lock);
    void customSizeTyped(int page, bool heightChanged);
    void applyCustomSizeEdit(QLineEdit* width, QLineEdit* height, bool heightChanged);
    void customSizeLeft(int page, bool heightEdit);
    void aspectLockToggled(int page, bool checked);
    void enableCustomSize(int page);
    void videoFormatChosen(int page);
    void qualityChosen(int page);
    void monoChosen(int page);
    void stereoChosen(int page);
    void stereoListChosen(int page, int index);
    void fillStereoTypeList(QComboBox* list);
    void setComboItemSizeHint(QComboBox* combo);
    void setupComboItemSizes();
    void previewRenderRow();

    // OrvicaStudioViewControls.cpp
    // Settings of editor source `index`, previewed again when it is the
    // selected one.
    void setStabilization(int index, int value);
    void setProjection(int index, int value);
    void setScaleType(int index, int value);
    void stabilizationChosen(bool checked, int value);
    void projectionChosen(bool checked, int panel, int projection);
    void scaleChosen(bool checked, int scale);
    void goToSpanEnd(bool start);
    void viewAngleChanged(float RenderConfig::*angle, int degrees, bool video);
    void resetViewAngles(bool video);
    void lookAroundChanged(bool video);
    void setRefocusCursor();

    // OrvicaStudioPanels.cpp
    void showSourcePanels(const SourceInfo& info);
    void loadSourceSettings();
    void updateSourceIcon(const SourceInfo& info);
    // "Loading" on the tile of source `index` until it is opened, then
    // "Previewing"; a tile that shows its first picture keeps it.
    void showIconStatus(int index);
    void formatTime(float ratio, bool current);
    void refreshRenderPage();
    void showOutputPanel(const SourceInfo& info);
    void setCheckedQuietly(QAbstractButton* button, bool checked);
    // Panel 0 the 180° photo panel's scale buttons, 1 the 180° video
    // panel's: all enabled (only = -1), or only button `only`, checked, with
    // the selected source's scale back to 1:1.
    void restrictScaleChoice(int panel, int only);

    // Members in the order of the window's design; see the constructor for
    // their start values.
    QSurfaceFormat m_surfaceFormat;
    Ui::OrvicaStudioClass ui;
    QStandardItemModel* m_renderListModel = nullptr;
    FlowLayout* m_iconLayout = nullptr;
    AspectRatioSingleItemLayout* m_previewLayout = nullptr;
    AspectRatioSingleItemLayout* m_writerLayout = nullptr;
    State m_state;
    int m_batchIndex = 0;
    bool m_batchAll = false;
    bool m_batchSelected = false;
    bool m_batchCanceled = false;
    QList<pRenderJob> m_pendingJobs;
    pRenderJob m_currentJob;
    QMutex m_jobMutex;
    SourceList m_sources;
    SourceList m_renderList;
    int m_currentSourceIdx = -1;
    // The queue row the page shows and edits: the queue view's current row.
    int m_currentRenderIdx = -1;
    // The queue row an export run prepares or writes; -1 between runs. A run
    // never moves the current row: the user's row stays shown and edited.
    int m_stitchRow = -1;
    int m_progress = 0;                          // progress reports of the running export item
    double m_measuredFps = 0;                    // smoothed export rate, frames per second
    QElapsedTimer m_fpsTimer;                    // times each block of 30 progress reports
    QString m_runError;                          // the first service error of the running export, shown at its end
    QVector<QRadioButton*> m_imageScaleButtons;  // 1:1, 4:3, 3:2, 16:9, 21:9
    QVector<QRadioButton*> m_videoScaleButtons;
    RenderEngine* m_renderEngine = nullptr;
    WriterWidget* m_writerWidget = nullptr;
    ProgressDialog* m_progressDialog = nullptr;
    ProgressDialogBatchRender* m_batchProgressDialog = nullptr;
    QTextWindow m_depthToast;
    QTextWindow m_queueToast;
    int m_windowState = 0;  // 2 while maximised by the window's own button
    QSize m_normalSize;
    QPoint m_pressPos;
    bool m_mousePressed = false;
    bool m_titleDragging = false;
    QLabel* m_editorOverlay = nullptr;
    QLabel* m_renderOverlay = nullptr;
    bool m_iconBlocked = false;
    QIntValidator* m_sizeValidator = nullptr;  // custom output sizes: 1 .. 4320
    int m_maxOutputSize = 4320;                // the bounds the aspect lock clamps a size to
    int m_minOutputSize = 640;
    InterfaceLanguageSwitch m_language;
    UpdateCheck* m_updateCheck = nullptr;
    About* m_aboutDialog = nullptr;      // made on first use, then kept
    OrvicaLive* m_liveWindow = nullptr;  // owned by the live page once made
    QList<QModelIndex> m_batchRows;
    bool m_queueToastOff = false;
    CopiedRenderSettings m_copiedSettings;
    bool m_settingsCopied = false;
    bool m_addingSources = false;
    int m_addingBase = 0;
    std::vector<bool> m_addingDone;
    // The source reader and its thread, joined to the views' services; it
    // ends (the reader stopped on its thread) before the views go.
    std::unique_ptr<EditorPipeline> m_pipeline;
};
