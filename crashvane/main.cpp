// Crashvane, OrvicaStudio's feedback reporter. OrvicaStudio's Feedback action
// starts it with eight positional arguments and goes on without waiting.

#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QNetworkProxyFactory>
#include <QSettings>
#include <QTranslator>

#include "crashvane/DumpSender.h"
#include "crashvane/MainWidget.h"
#include "widgets/WindowPlacement.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);

    const QStringList arguments = QCoreApplication::arguments();
    for (const QString& argument : arguments)
        qDebug() << argument;
    if (arguments.size() < 2)
        qWarning() << "no dumpPath specified";
    else if (!QFileInfo::exists(arguments.at(1)))
        qWarning() << "dumpPath not exist";

    QNetworkProxyFactory::setUseSystemConfiguration(true);
    // No host is looked up here: the result would not be used, and a blocking
    // look-up on a machine without network only delays the window. The upload
    // resolves its own host when the user confirms.

    auto* sender = new DumpSender;
    auto* window = new MainWidget;
    QObject::connect(window, &MainWidget::restartCrashedApplication, sender, &DumpSender::restartCrashedApplication,
                     Qt::DirectConnection);
    QObject::connect(window, &MainWidget::restartCrashedApplicationAndSendDump, sender,
                     &DumpSender::restartCrashedApplicationAndSendDump, Qt::DirectConnection);
    QObject::connect(window, &MainWidget::sendDump, sender, &DumpSender::sendDump, Qt::DirectConnection);
    QObject::connect(window, &MainWidget::commentChanged, sender, &DumpSender::setCommentText, Qt::DirectConnection);
    QObject::connect(window, &MainWidget::emailAdressChanged, sender, &DumpSender::setEmailAddress,
                     Qt::DirectConnection);
    QObject::connect(sender, &DumpSender::uploadProgress, window, &MainWidget::updateProgress, Qt::DirectConnection);
    QObject::connect(sender, &DumpSender::uploadFailed, window, &MainWidget::showUploadFailed, Qt::DirectConnection);
    QObject::connect(sender, &DumpSender::logUnreadable, window, &MainWidget::showLogUnreadable, Qt::DirectConnection);
    QObject::connect(sender, &DumpSender::logEmpty, window, &MainWidget::showLogEmpty, Qt::DirectConnection);

    // OrvicaStudio's own settings; this program only reads them.
    QString language;
    {
        const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Tarsin"),
                                 QStringLiteral("OrvicaStudio"));
        language = settings.value(QStringLiteral("Language")).toString();
    }

    auto* chinese = new QTranslator;
    auto* english = new QTranslator;
    const QString dir = QCoreApplication::applicationDirPath();
    chinese->load(dir + "/crashvane_zh.qm");
    english->load(dir + "/crashvane_en.qm");

    // Started on its own, it has no window of the editor to open over.
    window_placement::centreOn(window, nullptr);
    window->show();
    // Installed after show: the language-change notification makes the window
    // apply the catalogue's texts.
    QCoreApplication::installTranslator(language == QLatin1String("CHINESE") ? chinese : english);

    const int status = app.exec();

    delete chinese;
    delete english;
    delete window;
    delete sender;
    return status;
}
