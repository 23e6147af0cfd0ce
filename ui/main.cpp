// The editor program as far as it is built: the window's form with its
// look, its catalogues and its pages. The services, the sources and the
// export join the window in its own class; until then this entry shows the
// form and lets the user walk through its pages.

#include "ui/InterfaceLanguage.h"
#include "ui/OrvicaStudioForm.h"
#include "widgets/FramelessHelper.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("OrvicaStudio"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tarsin"));

    setApplicationFont();
    // The stored choice, or the system's language when none is stored.
    InterfaceLanguageSwitch language;
    language.restore();

    QMainWindow window;
    Ui::OrvicaStudioClass ui;
    ui.setupUi(&window);

    // The title bar is the form's own: no system frame, moved by its bar.
    auto* frameless = new FramelessHelper(&window);
    frameless->addDragWidget(ui.widgetTopMenu);
    frameless->setMinimizeButton(ui.toolButtonWinMin, false);
    window.setWindowFlags(Qt::FramelessWindowHint);

    // Page changes only; what each page does comes with the window's class.
    ui.Page_MainView->setCurrentWidget(ui.page_welcome);
    ui.pushButton_Live->setEnabled(true);
    ui.pushButton_focus->hide();
    QObject::connect(ui.pushButton_editor, &QPushButton::clicked,
                     [&ui] { ui.Page_MainView->setCurrentWidget(ui.page_main); });
    QObject::connect(ui.pushButton_Live, &QPushButton::clicked,
                     [&ui] { ui.Page_MainView->setCurrentWidget(ui.page_Live); });
    for (QToolButton* back : {ui.toolButton_return, ui.toolButton_returntohomepage})
        QObject::connect(back, &QToolButton::clicked,
                         [&ui] { ui.Page_MainView->setCurrentWidget(ui.page_welcome); });
    QObject::connect(ui.radioButton_NavigatorEditor, &QPushButton::toggled, [&ui](bool on) {
        if (on)
            ui.stackedWidgetMain->setCurrentWidget(ui.pageEdit);
    });
    QObject::connect(ui.radioButton_NavigatorRender, &QPushButton::toggled, [&ui](bool on) {
        if (on)
            ui.stackedWidgetMain->setCurrentWidget(ui.pageRender);
    });

    window.show();
    return app.exec();
}
