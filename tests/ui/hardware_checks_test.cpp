// The editor's and live mode's hardware checks with their prompts, run by a
// probe program under drivers that Mesa makes offer older OpenGL: a driver
// below 3.3 keeps both pages shut with the OpenGL prompt, and live mode then
// does not go on to ask for a device.

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

class HardwareChecksTest : public QObject {
    Q_OBJECT

private slots:
    void pagesOpenOnlyOnAUsableDriver()
    {
        const QString noOpenGL =
            QStringLiteral("Your graphic card doesn't support OpenGL 3.3. Unable to use this feature.");
        struct Case {
            const char* override;  // MESA_GL_VERSION_OVERRIDE, null: the driver's own
            const char* page;
            QString line;
        };
        const Case cases[] = {
            {nullptr, "editor", QStringLiteral("page editor opens 1 prompts 0: ")},
            {nullptr, "live", QStringLiteral("page live opens 1 prompts 0: ")},
            {"2.1", "editor", QStringLiteral("page editor opens 0 prompts 1: ") + noOpenGL},
            {"2.1", "live", QStringLiteral("page live opens 0 prompts 1: ") + noOpenGL},
            {"3.3", "live", QStringLiteral("page live opens 1 prompts 0: ")},
        };
        for (const Case& c : cases) {
            const QByteArray name = QByteArray(c.override ? c.override : "driver's own") + " " + c.page;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove(QStringLiteral("MESA_GL_VERSION_OVERRIDE"));
            if (c.override)
                env.insert(QStringLiteral("MESA_GL_VERSION_OVERRIDE"), QLatin1String(c.override));
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            // No catalogue beside the probe is installed: the prompt speaks the source texts.
            QProcess probe;
            probe.setProcessEnvironment(env);
            probe.start(QStringLiteral(HARDWARE_CHECK_PROBE), {QLatin1String(c.page)});
            QVERIFY2(probe.waitForFinished(120000), name.constData());
            const QByteArray log = probe.readAllStandardError();
            QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0,
                     (name + "\n" + log).constData());
            const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'));
            QVERIFY2(lines.contains(c.line), (name + ": " + lines.join(QLatin1Char('|')).toUtf8()).constData());
            // The device is asked for only by live mode, and only after OpenGL passed.
            const bool askedForDevice = log.contains("Detected CUDA Capable device(s):");
            QVERIFY2(askedForDevice == (qstrcmp(c.page, "live") == 0 && c.line.contains(QLatin1String("opens 1"))),
                     (name + "\n" + log).constData());
        }
    }
};

QTEST_GUILESS_MAIN(HardwareChecksTest)
#include "hardware_checks_test.moc"
