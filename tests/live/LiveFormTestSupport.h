#pragma once
// Shared by the live form's tests: the form on a bare main window, its
// catalogues, and the texts a user can read on it.

#include "live/OrvicaLiveForm.h"
#include "tests/widgets/widgets_test_support.h"

#include <QLineEdit>

#include <memory>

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
        return {ui.toolButton_livedefault, ui.toolButton_livewait, ui.toolButton_livestop, ui.toolButton_livestopwait};
    }

    // The labels the window shows only while a stream runs.
    QList<QLabel*> statusLabels() const
    {
        return {ui.lab_lossframes, ui.lablostframes, ui.lab_framerate,  ui.labfps,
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

// Installs bin/orvicalive_<language>.qm ("en" or "zh") for the object's life.
class Catalogue {
public:
    explicit Catalogue(const QString& language)
    {
        m_loaded = m_translator.load(QCoreApplication::applicationDirPath() + QStringLiteral("/orvicalive_") +
                                     language + QStringLiteral(".qm")) &&
                   QCoreApplication::installTranslator(&m_translator);
    }
    ~Catalogue() { QCoreApplication::removeTranslator(&m_translator); }
    bool loaded() const { return m_loaded; }

private:
    QTranslator m_translator;
    bool m_loaded = false;
};

// Every text the form shows or offers: the window title, labels, buttons,
// combo items, actions and what the line edits display.
inline QStringList visibleTexts(QMainWindow& window)
{
    QStringList texts{window.windowTitle()};
    for (QLabel* l : window.findChildren<QLabel*>())
        texts << l->text();
    for (QAbstractButton* b : window.findChildren<QAbstractButton*>())
        texts << b->text();
    for (QComboBox* c : window.findChildren<QComboBox*>())
        for (int i = 0; i < c->count(); ++i)
            texts << c->itemText(i);
    for (QAction* a : window.findChildren<QAction*>())
        texts << a->text();
    for (QLineEdit* e : window.findChildren<QLineEdit*>())
        texts << e->displayText();
    texts.removeAll(QString());
    return texts;
}

}  // namespace live_test
