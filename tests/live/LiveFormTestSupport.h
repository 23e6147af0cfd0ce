#pragma once
// Shared by the live form's tests: the form on a bare main window.

#include "live/OrvicaLiveForm.h"
#include "tests/widgets/widgets_test_support.h"

namespace live_test {

struct Window {
    QMainWindow window;
    Ui::OrvicaLiveClass ui;
    Window() { ui.setupUi(&window); }

    // What the live window's constructor hides before anything is connected.
    void asTheWindowShowsIt()
    {
        ui.navigator_main->hide();
        ui.widget_live_angle360->hide();
        ui.widget_livepreviewbottom->hide();
        setStatusVisible(false);
    }

    QList<QToolButton*> streamButtons() const
    {
        return {ui.toolButton_livedefault, ui.toolButton_livewait, ui.toolButton_livestop,
                ui.toolButton_livestopwait};
    }

    // The labels the window shows only while a stream runs.
    QList<QLabel*> statusLabels() const
    {
        return {ui.lab_lossframes, ui.lablostframes, ui.lab_framerate, ui.labfps,
                ui.label_bitrate,  ui.labbitrate,    ui.label_livetext, ui.labLiveTime};
    }

    void setStatusVisible(bool visible)
    {
        for (QLabel* l : statusLabels())
            l->setVisible(visible);
    }

    // The stream button of one streaming state, the others hidden.
    void showOnly(QToolButton* button)
    {
        for (QToolButton* b : streamButtons())
            b->setVisible(b == button);
    }
};

} // namespace live_test
