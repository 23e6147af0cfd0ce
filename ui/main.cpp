// The editor program as far as it is built: the window's form with its
// look, its catalogues and its pages. The services, the sources and the
// export join the window in its own class; until then this entry shows the
// form and lets the user walk through its pages.

#include "ui/OrvicaStudioForm.h"
#include "widgets/FramelessHelper.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLocale>
#include <QSettings>
#include <QTranslator>

int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("OrvicaStudio"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tarsin"));

    const QString here = QCoreApplication::applicationDirPath();
    const int font = QFontDatabase::addApplicationFont(here + QStringLiteral("/SourceHanSansCN-Regular.ttf"));
    if (font >= 0)
        QApplication::setFont(QFont(QFontDatabase::applicationFontFamilies(font).value(0)));

    // "Language" as the menu stores it; without one, the system's language.
    const QString stored = QSettings().value(QStringLiteral("Language")).toString().toUpper();
    bool chinese = QLocale::system().language() == QLocale::Chinese;
    if (stored == QLatin1String("ENGLISH"))
        chinese = false;
    else if (stored == QLatin1String("CHINESE"))
        chinese = true;
    const QString language = chinese ? QStringLiteral("zh") : QStringLiteral("en");
    QTranslator form;
    QTranslator widgets;
    if (form.load(here + QStringLiteral("/orvicastudio_") + language + QStringLiteral(".qm")))
        QCoreApplication::installTranslator(&form);
    if (widgets.load(here + QStringLiteral("/widgets_") + language + QStringLiteral(".qm")))
        QCoreApplication::installTranslator(&widgets);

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
